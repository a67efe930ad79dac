// The VGA adapter in text mode 3 and mode 13h (and the VESA BIOS's banked modes): video memory,
// CRTC, DAC and a beam. The beam hands each displayed line, as its first dot is scanned, to the
// composer (machine/vga_composer.h), which draws it from the state in force then.
//
// Timing (both modes): 449 scan lines per frame, 400 displayed; vertical retrace on lines 412 and
// 413; the display is disabled in the horizontal blank of every line and on every line from 400.
// The CRTC start address is latched at the start of vertical retrace and used from the next
// frame's first line; the preset row scan is taken at a frame's first displayed line. A line is
// drawn at the moment its first dot is scanned, so a DAC change during a line or its blank shows
// from the next line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "machine/facts.h"
#include "machine/row_changes.h"
#include "machine/time.h"
#include "machine/vga_composer.h"
#include "machine/vga_state.h"

namespace retrace::machine {

struct CrtTiming {
    std::int64_t dot_clock_hz;
    int dots_per_line;
    int displayed_dots;
};
// 28.322 MHz / 900 dots and 25.175 MHz / 800 dots both give 31.469 kHz lines.
inline constexpr CrtTiming kTextTiming{28'322'000, 900, 720};
inline constexpr CrtTiming kGraphicsTiming{25'175'000, 800, 640};
inline constexpr int kLinesPerFrame = 449;
inline constexpr int kRetraceFirstLine = 412;
inline constexpr int kRetraceEndLine = 414;  // first line after the retrace

// Input status register 1 (port 3DAh).
inline constexpr std::uint8_t kStatusDisplayDisabled = 0x01;  // bit 0: horizontal or vertical blank
inline constexpr std::uint8_t kStatusVerticalRetrace = 0x08;  // bit 3

// One displayed frame as the host receives it.
struct Frame {
    std::uint64_t index = 0;
    Time completed = 0;  // when its last displayed line had been drawn (line 400 begins)
    std::uint16_t mode = kModeText;  // BIOS mode, or the VESA mode number of a banked frame
    std::uint16_t start = 0;         // start address the frame was drawn from
    std::uint8_t rowscan = 0;        // preset row scan the frame was drawn with
    // The writes to the DAC and the chip since the previous frame completed
    // (machine/port_writes.h).
    std::uint32_t dac_writes = 0;  // to 3C9h
    std::uint32_t opl_writes = 0;  // to 389h
    std::uint32_t dac_digest = 0;  // of every byte written to 3C8h and 3C9h, in order
    std::uint32_t opl_digest = 0;  // of every byte written to 388h and 389h, in order
    int width = 720;
    int height = 400;
    // 0x00RRGGBB, row-major, valid during the host's FrameDone; empty when composing is off.
    std::span<const std::uint32_t> pixels;
    // The rows that differ from the previous frame and the rows' ids, valid during the host's
    // FrameDone; no rows and no ids when composing is off.
    RowChanges changes;
    // Text memory as the frame's end left it (character, attribute per cell), valid during the
    // host's FrameDone, composing or not; empty for a frame of a graphics mode.
    std::span<const std::uint8_t> text;
};

class Vga {
  public:
    // compose = false keeps every timing, status bit and latch but draws no pixels;
    // draw_every_line draws each line afresh in every frame (to prove the comparisons right).
    explicit Vga(bool compose, bool draw_every_line = false);

    // Draws every line whose time has come by t and takes the latches that fall due.
    void CatchUp(Time t) {
        if (t >= wake_) CatchUpSlow(t);
    }
    // Input status register 1 at time t (call CatchUp(t) first).
    std::uint8_t InputStatus(Time t) const;
    // The first moment after t at which the input status bits may change.
    Time NextStatusChange(Time t) const;
    // When the current frame's displayed part ends and the frame is complete; once it has been
    // taken, when the next frame's will.
    Time NextFrameComplete() const;
    // Hands the completed frame over (after CatchUp to FrameCompleteTime()).
    Frame TakeFrame(Time now);
    Time FramePeriod() const;

    // Ports.
    void WriteCrtcIndex(std::uint8_t v) { crtc_index_ = v; }
    std::uint8_t crtc_index() const { return crtc_index_; }
    void WriteCrtcData(std::uint8_t v);
    std::uint8_t ReadCrtcData() const;
    void WriteDacWriteIndex(std::uint8_t v);
    void WriteDacReadIndex(std::uint8_t v);
    void WriteDacData(std::uint8_t v);
    std::uint8_t ReadDacData();

    // The BIOS mode set: clears the mode's memory, resets CRTC, cursor and DAC. The rest of the
    // frame being drawn is blank; the new timing starts with the next frame.
    void SetMode(std::uint8_t mode);
    // The BIOS mode, or the VESA mode number while a banked mode is on.
    std::uint16_t mode() const { return state_.mode; }

    // ---- banked modes (set through the VESA BIOS) ----
    // Clears the adapter's memory unless told not to; window and display start go to 0, the DAC
    // takes the 256-colour default palette. The rest of the frame being drawn is blank.
    void SetBankedMode(const BankedMode& banked, bool clear_memory);
    bool banked() const { return state_.mode >= kFirstVesaMode; }
    const BankedMode& banked_mode() const { return state_.banked; }
    // The first byte of adapter memory that the A000h window shows.
    void SetWindowBase(std::uint32_t byte) { window_base_ = byte; }
    std::uint32_t window_base() const { return window_base_; }
    // The byte of adapter memory shown at the top left, taken at the start of vertical retrace
    // and used from the next frame's first line.
    void SetBankedStart(std::uint32_t byte) { banked_start_ = byte; }
    std::uint32_t banked_start() const { return banked_start_; }
    std::span<const std::uint8_t> video_memory() const { return state_.video_memory; }
    // The byte at A000:offset as the CPU sees it: the mode-13h window, or in a banked mode the
    // adapter's memory at the window base; nullptr where the window lies past the memory's end.
    std::uint8_t* GraphicsWindowByte(std::uint16_t offset);

    std::span<std::uint8_t> text_memory() { return state_.text; }
    std::span<std::uint8_t> graphics_window() { return state_.graphics; }
    std::span<const std::uint8_t> text_memory() const { return state_.text; }
    std::span<const std::uint8_t> graphics_window() const { return state_.graphics; }
    const std::array<DacEntry, 256>& dac() const { return state_.dac; }
    std::uint8_t crtc(int index) const { return state_.crtc[index]; }
    std::uint16_t latched_start() const { return latched_start_; }
    std::uint8_t latched_rowscan() const { return state_.frame.rowscan; }
    std::uint64_t frame_index() const { return state_.frame.index; }
    // Video memory is written through the spans above; the writer says so here.
    void Touch() { ++state_.memory_generation; }

  private:
    void CatchUpSlow(Time t);
    // The next moment at which CatchUp has something to do.
    void ComputeWake();
    Time LineStart(int line) const;
    Time DotTime(std::int64_t dot) const;
    std::int64_t DotAt(Time t) const;
    void StartFrame();
    void LoadDefaultDac(std::uint8_t mode);
    void UpdateDac(int entry, const DacEntry& e);

    VgaState state_;
    std::uint8_t crtc_index_ = 0;
    std::uint8_t dac_write_index_ = 0, dac_write_step_ = 0;
    std::uint8_t dac_read_index_ = 0, dac_read_step_ = 0;
    std::array<std::uint8_t, 3> dac_pending_{};
    // Banked modes: the window, and the display start as set (the frame's is in state_.frame).
    std::uint32_t window_base_ = 0;
    std::uint32_t banked_start_ = 0;

    // Looked at on every video memory write: when CatchUp has work next.
    Time wake_ = 0;

    // The beam in the frame being scanned.
    CrtTiming timing_ = kTextTiming;
    CrtTiming next_timing_ = kTextTiming;
    Time frame_start_ = 0;
    int lines_drawn_ = 0;
    bool start_latched_ = false;
    bool delivered_ = false;
    // Taken at the start of vertical retrace, for the next frame.
    std::uint16_t latched_start_ = 0;
    std::uint32_t latched_banked_start_ = 0;

    // Absent when composing is off.
    std::optional<VgaComposer> composer_;
};

}  // namespace retrace::machine
