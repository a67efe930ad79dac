// Shared pieces of the graphics tests: font sets built in the test, a machine with the library
// initialised on it, and video memory seen and filled as one linear frame buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace retrace::graphics::testing {

struct StrokePoint {
    std::uint8_t x = 0, y = 0, flag = 0, reserved = 0;
};

// A 64-byte header with the signature, a name, the type and the code range.
std::vector<std::uint8_t> FontHeader(std::string_view name, std::uint8_t type, std::uint16_t first,
                                     std::uint16_t last);
// A bitmap set for first..last; glyph row r of code c is (c * 7 + r) & FFh.
std::vector<std::uint8_t> BitmapFontSet(std::uint16_t first = 0, std::uint16_t last = 255);
// A stroke set with one record per code from first on, as given.
std::vector<std::uint8_t> StrokeFontSet(std::uint16_t first, std::uint16_t last,
                                        const std::vector<std::vector<StrokePoint>>& records);
// A small valid stroke set: codes 33-40, code c with (c - 30) points.
std::vector<std::uint8_t> SmallStrokeSet();

machine::MachineConfig Config(bool vesa, std::size_t heap_bytes = 256 * 1024);

// One machine with the library on it, built from the given font sets.
struct Rig {
    std::vector<std::uint8_t> system_font;
    std::vector<std::uint8_t> small_font;
    machine::Machine pc;
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    Graphics graphics;

    explicit Rig(bool vesa = true, std::vector<std::uint8_t> system = BitmapFontSet(),
                 std::vector<std::uint8_t> small = SmallStrokeSet(),
                 std::size_t heap_bytes = 256 * 1024);
};

// The whole frame buffer of the current mode as the CPU addresses it linearly: the adapter's
// memory in a banked mode, the 64 KB window in mode 13h.
std::span<const std::uint8_t> FrameMemory(const machine::Machine& pc);
// Fills the frame buffer through the window (bank by bank with VESA 4F05h in a banked mode)
// with value(linear offset), leaving the window at bank 0.
void FillFrameMemory(machine::Machine& pc, std::size_t bytes,
                     const std::function<std::uint8_t(std::size_t)>& value);

// The DAC as 768 bytes: red, green, blue of entries 0 to 255.
std::vector<std::uint8_t> DacBytes(const machine::Machine& pc);

// Where the k-th bank boundary falls in a screen of the given width: its row and column.
struct Boundary {
    int row;
    int column;
};
Boundary BankBoundary(int width, int k);

}  // namespace retrace::graphics::testing
