/*
 * Keeps the adapter's state and follows the beam through one frame at a time, with scan position
 * worked out from virtual time rather than stored. CatchUp brings the beam up to a moment: it
 * draws the lines begun by then, latches the start address at retrace, and moves to the next frame
 * only once TakeFrame has handed over the current one. Because lines are drawn from the state as
 * it stands when they are caught up, CatchUp has to run before a port or memory write changes that
 * state. Mode sets change the state at once but leave new timing in next_timing_ until the frame
 * boundary.
 */
#include "machine/vga.h"

#include <algorithm>
#include <limits>

#include "machine/default_palettes.h"

namespace retrace::machine {
namespace {

constexpr std::uint8_t kDacComponentMask = 0x3F;
// Mode-3 cursor after a mode set: the BIOS's lines 6-7 scaled to the 16-line cell.
constexpr std::uint8_t kDefaultCursorStart = 13, kDefaultCursorEnd = 14;

// Scales 6-bit components to 8 bits, rounded to nearest by the added 31: 21 gives (5355 + 31) / 63
// = 85, and 63 gives exactly 255.
std::uint32_t ToRgb(const DacEntry& e) {
    auto scale = [](std::uint8_t v) -> std::uint32_t { return (v * 255u + 31u) / 63u; };
    return scale(e.red) << 16 | scale(e.green) << 8 | scale(e.blue);
}

const CrtTiming& TimingOf(std::uint8_t mode) {
    return mode == kModeGraphics ? kGraphicsTiming : kTextTiming;
}

}  // namespace

// SetMode only fills next_timing_, so it is copied by hand here: no earlier frame exists whose end
// would do it. The composer must exist before StartFrame, which passes it the state.
Vga::Vga(bool compose, bool draw_every_line) {
    if (compose) composer_.emplace(draw_every_line);
    SetMode(kModeText);
    timing_ = next_timing_;
    StartFrame();
}

// Within a frame both products stay below 2^63: 404,100 dots * 10^12 and 14.3 ms * 28.3 MHz.
static_assert(static_cast<std::int64_t>(kLinesPerFrame) * 900 * kSecond / kSecond == 404'100);

Time Vga::DotTime(std::int64_t dot) const {
    // The first picosecond at which the beam has reached the dot.
    return frame_start_ + (dot * kSecond + timing_.dot_clock_hz - 1) / timing_.dot_clock_hz;
}

// Rounds down where DotTime rounds up, so DotAt(DotTime(d)) gives d again; rounding both down
// could place a line's start on the dot before it.
std::int64_t Vga::DotAt(Time t) const {
    return (t - frame_start_) * timing_.dot_clock_hz / kSecond;
}

Time Vga::LineStart(int line) const {
    return DotTime(static_cast<std::int64_t>(line) * timing_.dots_per_line);
}

Time Vga::FramePeriod() const {
    return LineStart(kLinesPerFrame) - frame_start_;
}

// After delivery the answer lies in the following frame: this frame's end in the old timing, plus
// 400 lines in next_timing_. A mode set in between can therefore move it.
Time Vga::NextFrameComplete() const {
    if (!delivered_) return LineStart(kDisplayedLines);
    const Time next_start = LineStart(kLinesPerFrame);
    const Wide dots = static_cast<Wide>(kDisplayedLines) * next_timing_.dots_per_line * kSecond;
    return next_start +
           static_cast<Time>((dots + next_timing_.dot_clock_hz - 1) / next_timing_.dot_clock_hz);
}

// The start addresses come from the latches taken in the previous frame's retrace, while the row
// scan is read from the CRTC now.
void Vga::StartFrame() {
    lines_drawn_ = 0;
    start_latched_ = false;
    delivered_ = false;
    ScannedFrame& frame = state_.frame;
    frame.mode = state_.mode;
    frame.banked = state_.banked;
    frame.rowscan = state_.crtc[kCrtcPresetRowScan] & kCrtcScanLineMask;
    frame.start = latched_start_;
    frame.banked_start = latched_banked_start_;
    if (composer_) composer_->StartFrame(state_);
}

// Once the latch is taken but the frame not yet delivered, there is nothing to wake for; TakeFrame
// calls this again, which arms the frame's end.
void Vga::ComputeWake() {
    // Without pixels nothing happens on the displayed lines: the first event is the latch.
    if (lines_drawn_ < kDisplayedLines)
        wake_ = LineStart(composer_ ? lines_drawn_ : kDisplayedLines);
    else if (!start_latched_)
        wake_ = LineStart(kRetraceFirstLine);
    else if (delivered_)
        wake_ = LineStart(kLinesPerFrame);
    else
        wake_ = std::numeric_limits<Time>::max();
}

void Vga::CatchUpSlow(Time t) {
    // The destructor recomputes wake_ on every return path below, so the inline test in CatchUp
    // cannot work from a stale time.
    struct Rewake {
        Vga& vga;
        ~Rewake() { vga.ComputeWake(); }
    } rewake{*this};
    for (;;) {
        if (!composer_ && lines_drawn_ < kDisplayedLines) {
            const std::int64_t started = DotAt(t) / timing_.dots_per_line + 1;
            lines_drawn_ = static_cast<int>(std::min<std::int64_t>(started, kDisplayedLines));
        }
        while (lines_drawn_ < kDisplayedLines && LineStart(lines_drawn_) <= t) {
            if (composer_) composer_->DrawLine(state_, lines_drawn_);
            ++lines_drawn_;
        }
        if (lines_drawn_ < kDisplayedLines) return;
        if (!start_latched_) {
            if (LineStart(kRetraceFirstLine) > t) return;
            latched_start_ = static_cast<std::uint16_t>(state_.crtc[kCrtcStartHigh] << 8 |
                                                        state_.crtc[kCrtcStartLow]);
            latched_banked_start_ = banked_start_;
            start_latched_ = true;
        }
        const Time next_frame = LineStart(kLinesPerFrame);
        // An undelivered frame holds the beam here. StartFrame clears delivered_, so one call
        // crosses at most one frame boundary.
        if (next_frame > t || !delivered_) return;
        // next_frame was computed with the old timing, so timing_ may be replaced only after it.
        // The loop then goes round again, as t may already lie some lines into the new frame.
        frame_start_ = next_frame;
        ++state_.frame.index;
        timing_ = next_timing_;
        StartFrame();
    }
}

std::uint8_t Vga::InputStatus(Time t) const {
    const std::int64_t dot = DotAt(t);
    const std::int64_t line = dot / timing_.dots_per_line;
    const std::int64_t x = dot % timing_.dots_per_line;
    std::uint8_t status = 0;
    if (line >= kDisplayedLines || x >= timing_.displayed_dots) status |= kStatusDisplayDisabled;
    if (line >= kRetraceFirstLine && line < kRetraceEndLine) status |= kStatusVerticalRetrace;
    return status;
}

Time Vga::NextStatusChange(Time t) const {
    const std::int64_t dot = DotAt(t);
    const std::int64_t dpl = timing_.dots_per_line;
    const std::int64_t line = dot / dpl;
    const std::int64_t x = dot % dpl;
    std::int64_t next;
    if (line < kDisplayedLines) {
        next = x < timing_.displayed_dots ? line * dpl + timing_.displayed_dots : (line + 1) * dpl;
        if (line + 1 == kDisplayedLines && x >= timing_.displayed_dots) {
            next = static_cast<std::int64_t>(kRetraceFirstLine) * dpl;
        }
    } else if (line < kRetraceFirstLine) {
        next = static_cast<std::int64_t>(kRetraceFirstLine) * dpl;
    } else if (line < kRetraceEndLine) {
        next = static_cast<std::int64_t>(kRetraceEndLine) * dpl;
    } else {
        // The next frame's first line; its timing may differ after a mode set, but its first
        // line starts where this frame ends.
        next = static_cast<std::int64_t>(kLinesPerFrame) * dpl;
    }
    return DotTime(next);
}

Frame Vga::TakeFrame(Time now) {
    const ScannedFrame& frame = state_.frame;
    Frame f;
    f.index = frame.index;
    f.completed = now;
    f.mode = frame.mode;
    f.start = frame.start;
    f.rowscan = frame.rowscan;
    f.width = frame.width();
    f.height = frame.height();
    if (composer_) {
        f.pixels = composer_->pixels();
        f.changes = composer_->changes();
    }
    // A mode set during the frame may have replaced the text, so both the scanned and the current
    // mode must be text.
    if (frame.mode == kModeText && state_.mode == kModeText) f.text = state_.text;
    // Lets CatchUpSlow pass the frame's end; wake_ must be recomputed, since it may stand at the
    // maximum while delivery is pending.
    delivered_ = true;
    ComputeWake();
    return f;
}

void Vga::WriteCrtcData(std::uint8_t v) {
    // Counts every data write, even one that repeats a value or goes to an index outside the
    // register array.
    ++state_.register_changes;
    if (crtc_index_ < kCrtcRegisterCount) state_.crtc[crtc_index_] = v;
}

std::uint8_t Vga::ReadCrtcData() const {
    return crtc_index_ < kCrtcRegisterCount ? state_.crtc[crtc_index_] : 0xFF;
}

// Resetting the step drops a half-written colour: the next data byte is taken as red.
void Vga::WriteDacWriteIndex(std::uint8_t v) {
    dac_write_index_ = v;
    dac_write_step_ = 0;
}

void Vga::WriteDacReadIndex(std::uint8_t v) {
    dac_read_index_ = v;
    dac_read_step_ = 0;
}

// The DAC takes 6-bit components and changes an entry once its third component has arrived.
void Vga::WriteDacData(std::uint8_t v) {
    dac_pending_[dac_write_step_] = v & kDacComponentMask;
    if (++dac_write_step_ < 3) return;
    dac_write_step_ = 0;
    UpdateDac(dac_write_index_, DacEntry{dac_pending_[0], dac_pending_[1], dac_pending_[2]});
    // The 8-bit index wraps from 255 to 0, so a long run of data bytes carries on at the first
    // entry.
    ++dac_write_index_;
}

std::uint8_t Vga::ReadDacData() {
    const DacEntry& e = state_.dac[dac_read_index_];
    const std::uint8_t v = dac_read_step_ == 0 ? e.red : dac_read_step_ == 1 ? e.green : e.blue;
    if (++dac_read_step_ == 3) {
        dac_read_step_ = 0;
        ++dac_read_index_;
    }
    return v;
}

// Only a change of the colour counts: writing an entry its own value changes no line.
void Vga::UpdateDac(int entry, const DacEntry& e) {
    state_.dac[entry] = e;
    const std::uint32_t rgb = ToRgb(e);
    if (rgb == state_.rgb[entry]) return;
    state_.rgb[entry] = rgb;
    // Each real change gets a higher stamp than the one before, so stamps order the changes across
    // entries.
    state_.dac_changed[entry] = ++state_.dac_clock;
    ++state_.register_changes;
}

void Vga::LoadDefaultDac(std::uint8_t mode) {
    for (int i = 0; i < 256; ++i) {
        if (mode == kModeGraphics) {
            const auto& c = kMode13hPalette[i];
            UpdateDac(i, DacEntry{c[0], c[1], c[2]});
        } else if (i < 64) {
            // Index bits r g b R G B (bit 5 down to bit 0): capitals add 42, small letters 21.
            auto component = [i](int high_bit, int low_bit) {
                // Entry 20 is 010100 in binary: bit 2 gives red 42, bit 4 gives green 21, and blue
                // stays 0, which is brown.
                return static_cast<std::uint8_t>(((i >> high_bit) & 1) * 42 +
                                                 ((i >> low_bit) & 1) * 21);
            };
            UpdateDac(i, DacEntry{component(2, 5), component(1, 4), component(0, 3)});
        } else {
            UpdateDac(i, DacEntry{});
        }
    }
    dac_write_index_ = dac_write_step_ = dac_read_index_ = dac_read_step_ = 0;
}

void Vga::SetMode(std::uint8_t mode) {
    state_.mode = mode;
    Touch();
    if (mode == kModeGraphics) {
        std::fill(state_.graphics.begin(), state_.graphics.end(), 0);
    } else {
        for (std::size_t i = 0; i < state_.text.size(); i += 2) {
            state_.text[i] = ' ';
            state_.text[i + 1] = 0x07;
        }
    }
    // Zeroes the start address and row scan too, but latched_start_ keeps its value until the next
    // retrace.
    state_.crtc.fill(0);
    state_.crtc[kCrtcCursorStart] = kDefaultCursorStart;
    state_.crtc[kCrtcCursorEnd] = kDefaultCursorEnd;
    LoadDefaultDac(mode);
    next_timing_ = TimingOf(mode);
    ++state_.mode_sets;
}

// ---- banked modes ------------------------------------------------------------------------------

void Vga::SetBankedMode(const BankedMode& banked, bool clear_memory) {
    std::vector<std::uint8_t>& memory = state_.video_memory;
    // The memory is allocated at the first banked mode set and starts zeroed, so clear_memory
    // matters only from the second one on.
    if (memory.empty()) {
        memory.assign(kVesaMemorySize, 0);
    } else if (clear_memory) {
        std::fill(memory.begin(), memory.end(), 0);
    }
    state_.mode = banked.number;
    state_.banked = banked;
    window_base_ = 0;
    banked_start_ = 0;
    Touch();
    state_.crtc.fill(0);
    state_.crtc[kCrtcCursorStart] = kDefaultCursorStart;
    state_.crtc[kCrtcCursorEnd] = kDefaultCursorEnd;
    LoadDefaultDac(kModeGraphics);
    // Every banked mode runs on the mode 13h timing, whatever its resolution.
    next_timing_ = kGraphicsTiming;
    ++state_.mode_sets;
}

std::uint8_t* Vga::GraphicsWindowByte(std::uint16_t offset) {
    if (!banked()) return &state_.graphics[offset];
    // Base and offset are added in size_t, so the sum does not wrap at 64 KB: base 30000h with
    // offset 1234h reaches byte 31234h. Callers must check for nullptr.
    const std::size_t at = static_cast<std::size_t>(window_base_) + offset;
    return at < state_.video_memory.size() ? &state_.video_memory[at] : nullptr;
}

}  // namespace retrace::machine
