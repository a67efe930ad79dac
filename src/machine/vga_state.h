// The VGA's memory and register files as plain data: what the adapter holds, what its beam
// latched for the frame being scanned, and counts that move on whenever any of it changes. The
// VGA (machine/vga.h) keeps it; the composer (machine/vga_composer.h) draws from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/facts.h"

namespace retrace::machine {

// Mode numbers from here up are VESA modes; the VGA model knows them as banked 256-colour modes.
inline constexpr std::uint16_t kFirstVesaMode = 0x100;

inline constexpr int kDisplayedLines = 400;

// CRTC registers (index at 3D4h, data at 3D5h).
inline constexpr std::uint8_t kCrtcPresetRowScan = 0x08;  // bits 0-4 row scan, 5-6 byte panning
inline constexpr std::uint8_t kCrtcCursorStart = 0x0A;    // bits 0-4 start line, bit 5 cursor off
inline constexpr std::uint8_t kCrtcCursorEnd = 0x0B;      // bits 0-4 end line
inline constexpr std::uint8_t kCrtcStartHigh = 0x0C;
inline constexpr std::uint8_t kCrtcStartLow = 0x0D;
inline constexpr std::uint8_t kCrtcCursorHigh = 0x0E;
inline constexpr std::uint8_t kCrtcCursorLow = 0x0F;
inline constexpr std::uint8_t kCrtcCursorDisable = kCursorOff;
inline constexpr std::uint8_t kCrtcScanLineMask = 0x1F;  // a scan line in a cell: bits 0-4
inline constexpr int kCrtcRegisterCount = 0x19;

inline constexpr std::size_t kTextMemorySize = 32 * 1024;      // B800:0000-7FFF
inline constexpr std::size_t kGraphicsWindowSize = 64 * 1024;  // A000:0000-FFFF
// A text cell is nine dots wide: the glyph's eight and a ninth column.
inline constexpr int kTextCellWidth = 9;

// A VESA banked 256-colour mode: one byte per pixel in the adapter's own memory, which the CPU
// sees through the 64 KB window at A000h. Frames are composed at the mode's size; the beam keeps
// the 449-line timing of the 400-line modes (70 Hz, retrace on lines 412 and 413), and beam line
// l draws the mode's rows l * height / 400 up to (l + 1) * height / 400.
struct BankedMode {
    std::uint16_t number = 0;  // VESA mode number, 100h and up
    int width = 0;
    int height = 0;
    std::uint32_t bytes_per_line = 0;
};
// The adapter's memory in the banked modes: 2 MB, enough for one 1600x1200 page.
inline constexpr std::size_t kVesaMemorySize = 2 * 1024 * 1024;

struct DacEntry {
    std::uint8_t red = 0, green = 0, blue = 0;  // 6 bits each
};

// The frame being scanned, as the beam took it at its start: the mode in force then, the display
// start latched at the previous retrace, the preset row scan taken at the first line.
struct ScannedFrame {
    std::uint64_t index = 0;
    std::uint16_t mode = kModeText;
    BankedMode banked;               // when mode is a VESA mode
    std::uint16_t start = 0;         // CRTC start address
    std::uint8_t rowscan = 0;        // preset row scan
    std::uint32_t banked_start = 0;  // banked modes: the byte of adapter memory shown top left

    // The frame's picture: 720x400 in text mode, 640x400 in mode 13h (each pixel doubled both
    // ways), a banked mode's own size.
    int width() const {
        if (mode >= kFirstVesaMode) return banked.width;
        return mode == kModeGraphics ? 640 : kTextColumns * kTextCellWidth;
    }
    int height() const { return mode >= kFirstVesaMode ? banked.height : kDisplayedLines; }
};

struct VgaState {
    std::uint16_t mode = kModeText;  // the BIOS mode, or the VESA mode number of a banked mode
    BankedMode banked;               // the banked mode on
    std::vector<std::uint8_t> text = std::vector<std::uint8_t>(kTextMemorySize);
    std::vector<std::uint8_t> graphics = std::vector<std::uint8_t>(kGraphicsWindowSize);
    // Banked modes: the adapter's memory, allocated by the first banked mode set.
    std::vector<std::uint8_t> video_memory;
    std::array<std::uint8_t, kCrtcRegisterCount> crtc{};
    std::array<DacEntry, 256> dac{};
    std::array<std::uint32_t, 256> rgb{};  // the DAC's colours as 0x00RRGGBB, 8 bits each
    ScannedFrame frame;

    // Every write to video memory moves the memory generation on; every CRTC write and every
    // change of a DAC colour (writing an entry its own value is none) the register changes. A
    // DAC colour change also moves the DAC clock, and each entry keeps the clock of its last
    // change. A mode set, which writes the memory too, is counted apart as well: it blanks the
    // rest of the frame it falls in.
    std::uint64_t memory_generation = 1;
    std::uint64_t register_changes = 1;
    std::uint64_t dac_clock = 1;
    std::array<std::uint64_t, 256> dac_changed{};
    std::uint64_t mode_sets = 0;
};

}  // namespace retrace::machine
