#include "machine/vga.h"

#include <algorithm>
#include <limits>

#include "machine/default_palettes.h"
#include "vga_font.h"

namespace retrace::machine {
namespace {

// Attribute controller palette registers after a mode-3 set: text colour c shows DAC entry
// kAttributePalette[c], so brown (6) is entry 14h and the bright colours are entries 38h-3Fh.
constexpr std::array<std::uint8_t, 16> kAttributePalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Character codes C0h-DFh are line graphics: the 9th dot column repeats the 8th.
constexpr std::uint8_t kLineGraphicsFirst = 0xC0, kLineGraphicsLast = 0xDF;
// The cursor changes phase every 8 frames, blinking characters every 16.
constexpr std::uint64_t kCursorBlinkFrames = 8;
constexpr std::uint64_t kCharBlinkFrames = 16;
constexpr int kCellWidth = 9;
constexpr std::uint16_t kTextCellMask = kTextMemorySize / 2 - 1;  // the CRTC wraps in 16 K cells
constexpr std::uint8_t kDacComponentMask = 0x3F;
// Mode-3 cursor after a mode set: the BIOS's lines 6-7 scaled to the 16-line cell.
constexpr std::uint8_t kDefaultCursorStart = 13, kDefaultCursorEnd = 14;

std::uint32_t ToRgb(const DacEntry& e) {
    auto scale = [](std::uint8_t v) -> std::uint32_t { return (v * 255u + 31u) / 63u; };
    return scale(e.red) << 16 | scale(e.green) << 8 | scale(e.blue);
}

const CrtTiming& TimingOf(std::uint8_t mode) {
    return mode == kModeGraphics ? kGraphicsTiming : kTextTiming;
}

}  // namespace

Vga::Vga(bool compose) : compose_(compose), text_(kTextMemorySize), graphics_(kGraphicsWindowSize) {
    SetMode(kModeText);
    timing_ = next_timing_;
    frame_mode_ = mode_;
    blank_rest_ = false;
    StartFrame();
}

// Within a frame both products stay below 2^63: 404,100 dots * 10^12 and 14.3 ms * 28.3 MHz.
static_assert(static_cast<std::int64_t>(kLinesPerFrame) * 900 * kSecond / kSecond == 404'100);

Time Vga::DotTime(std::int64_t dot) const {
    // The first picosecond at which the beam has reached the dot.
    return frame_start_ + (dot * kSecond + timing_.dot_clock_hz - 1) / timing_.dot_clock_hz;
}

std::int64_t Vga::DotAt(Time t) const {
    return (t - frame_start_) * timing_.dot_clock_hz / kSecond;
}

Time Vga::LineStart(int line) const {
    return DotTime(static_cast<std::int64_t>(line) * timing_.dots_per_line);
}

Time Vga::FramePeriod() const {
    return LineStart(kLinesPerFrame) - frame_start_;
}

Time Vga::NextFrameComplete() const {
    if (!delivered_) return LineStart(kDisplayedLines);
    const Time next_start = LineStart(kLinesPerFrame);
    const Wide dots = static_cast<Wide>(kDisplayedLines) * next_timing_.dots_per_line * kSecond;
    return next_start +
           static_cast<Time>((dots + next_timing_.dot_clock_hz - 1) / next_timing_.dot_clock_hz);
}

void Vga::StartFrame() {
    lines_drawn_ = 0;
    start_latched_ = false;
    delivered_ = false;
    blank_rest_ = false;
    const std::uint8_t rowscan = crtc_[kCrtcPresetRowScan] & 0x1F;
    if (rowscan != latched_rowscan_ || latched_start_ != frame_start_address_) ++generation_;
    latched_rowscan_ = rowscan;
    frame_start_address_ = latched_start_;
    frame_banked_start_ = latched_banked_start_;
    frame_changed_ = false;
    if (frame_mode_ != mode_ || pixels_.empty()) {
        frame_mode_ = mode_;
        frame_banked_ = banked_;
        ++generation_;
        if (compose_) pixels_.assign(static_cast<std::size_t>(FrameWidth()) * FrameHeight(), 0);
    }
}

void Vga::ComputeWake() {
    // Without pixels nothing happens on the displayed lines: the first event is the latch.
    if (lines_drawn_ < kDisplayedLines)
        wake_ = LineStart(compose_ ? lines_drawn_ : kDisplayedLines);
    else if (!start_latched_)
        wake_ = LineStart(kRetraceFirstLine);
    else if (delivered_)
        wake_ = LineStart(kLinesPerFrame);
    else
        wake_ = std::numeric_limits<Time>::max();
}

void Vga::CatchUpSlow(Time t) {
    struct Rewake {
        Vga& vga;
        ~Rewake() { vga.ComputeWake(); }
    } rewake{*this};
    for (;;) {
        if (!compose_ && lines_drawn_ < kDisplayedLines) {
            const std::int64_t started = DotAt(t) / timing_.dots_per_line + 1;
            lines_drawn_ = static_cast<int>(std::min<std::int64_t>(started, kDisplayedLines));
        }
        while (lines_drawn_ < kDisplayedLines && LineStart(lines_drawn_) <= t) {
            DrawLine(lines_drawn_);
            ++lines_drawn_;
        }
        if (lines_drawn_ < kDisplayedLines) return;
        if (!start_latched_) {
            if (LineStart(kRetraceFirstLine) > t) return;
            latched_start_ =
                static_cast<std::uint16_t>(crtc_[kCrtcStartHigh] << 8 | crtc_[kCrtcStartLow]);
            latched_banked_start_ = banked_start_;
            start_latched_ = true;
        }
        const Time next_frame = LineStart(kLinesPerFrame);
        if (next_frame > t || !delivered_) return;
        frame_start_ = next_frame;
        ++frame_index_;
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
    Frame f;
    f.index = frame_index_;
    f.completed = now;
    f.mode = frame_mode_;
    f.start = frame_start_address_;
    f.rowscan = latched_rowscan_;
    f.dac_writes = dac_writes_;
    f.opl_writes = opl_writes_;
    f.width = FrameWidth();
    f.height = FrameHeight();
    f.changed = frame_changed_;
    if (compose_) f.pixels = pixels_;
    if (frame_mode_ == kModeText && mode_ == kModeText) f.text = text_;
    dac_writes_ = 0;
    opl_writes_ = 0;
    delivered_ = true;
    ComputeWake();
    return f;
}

void Vga::DrawLine(int line) {
    if (!compose_) return;
    const bool blank = blank_rest_ || mode_ != frame_mode_;
    std::uint64_t key = generation_ << 3 | (blank ? 4 : 0);
    if (frame_mode_ == kModeText) {
        // The blink phases matter only to a line that shows a blinking cell or the cursor.
        if (line_blinks_[line]) key |= ((frame_index_ / kCharBlinkFrames) % 2) << 1;
        if (!(crtc_[kCrtcCursorStart] & kCrtcCursorDisable)) {
            const int row_cell =
                frame_start_address_ + (line + latched_rowscan_) / kTextCellHeight * kTextColumns;
            const int cursor_cell =
                (crtc_[kCrtcCursorHigh] << 8 | crtc_[kCrtcCursorLow]) & kTextCellMask;
            const int offset = (cursor_cell - row_cell) & kTextCellMask;
            if (offset < kTextColumns) key |= (frame_index_ / kCursorBlinkFrames) % 2;
        }
    }
    if (line_key_[line] == key) return;
    line_key_[line] = key;
    frame_changed_ = true;
    if (frame_mode_ >= kFirstVesaMode) return DrawBankedLine(line, blank);
    const int width = frame_mode_ == kModeGraphics ? 640 : kTextColumns * kCellWidth;
    std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(line) * width;
    if (blank_rest_ || mode_ != frame_mode_) {
        std::fill(out, out + width, 0u);
    } else if (frame_mode_ == kModeGraphics) {
        DrawGraphicsLine(line, out);
    } else {
        DrawTextLine(line, out);
    }
}

void Vga::DrawTextLine(int line, std::uint32_t* out) {
    const int scan = line + latched_rowscan_;
    const int row = scan / kTextCellHeight;
    const int glyph_line = scan % kTextCellHeight;
    const bool cursor_phase = (frame_index_ / kCursorBlinkFrames) % 2 == 0;
    const bool blink_phase = (frame_index_ / kCharBlinkFrames) % 2 == 0;
    const std::uint8_t cursor_start = crtc_[kCrtcCursorStart];
    const bool cursor_line = cursor_phase && !(cursor_start & kCrtcCursorDisable) &&
                             glyph_line >= (cursor_start & 0x1F) &&
                             glyph_line <= (crtc_[kCrtcCursorEnd] & 0x1F);
    const std::uint16_t cursor_cell =
        static_cast<std::uint16_t>(crtc_[kCrtcCursorHigh] << 8 | crtc_[kCrtcCursorLow]) &
        kTextCellMask;
    const std::uint16_t row_cell =
        static_cast<std::uint16_t>(frame_start_address_ + row * kTextColumns);
    bool blinks = false;
    for (int col = 0; col < kTextColumns; ++col) {
        const std::uint16_t cell = static_cast<std::uint16_t>(row_cell + col) & kTextCellMask;
        const std::uint8_t ch = text_[cell * 2u];
        const std::uint8_t attr = text_[cell * 2u + 1];
        blinks |= (attr & kAttrBlink) != 0;
        const std::uint32_t fg = rgb_[kAttributePalette[attr & kAttrForeground]];
        const std::uint32_t bg = rgb_[kAttributePalette[(attr & kAttrBackground) >> kAttrBackgroundShift]];
        unsigned bits = vgafont::Glyph(ch)[glyph_line];
        if ((attr & kAttrBlink) && !blink_phase) bits = 0;
        if (cursor_line && cell == cursor_cell) bits = 0xFF;
        bits <<= 1;
        if (ch >= kLineGraphicsFirst && ch <= kLineGraphicsLast) bits |= (bits >> 1) & 1;
        for (int dot = 0; dot < kCellWidth; ++dot) {
            *out++ = (bits & (0x100u >> dot)) ? fg : bg;
        }
    }
    line_blinks_[line] = blinks;
}

void Vga::DrawGraphicsLine(int line, std::uint32_t* out) {
    // In mode 13h the CRTC counts doublewords: start address S shows byte 4S first.
    const std::size_t first = (static_cast<std::size_t>(frame_start_address_) * 4 +
                               static_cast<std::size_t>(line / 2) * 320) %
                              kGraphicsWindowSize;
    for (int x = 0; x < 320; ++x) {
        const std::uint32_t c = rgb_[graphics_[(first + x) % kGraphicsWindowSize]];
        *out++ = c;
        *out++ = c;
    }
}

void Vga::WriteCrtcData(std::uint8_t v) {
    ++generation_;
    if (crtc_index_ < kCrtcRegisterCount) crtc_[crtc_index_] = v;
}

std::uint8_t Vga::ReadCrtcData() const {
    return crtc_index_ < kCrtcRegisterCount ? crtc_[crtc_index_] : 0xFF;
}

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
    ++dac_writes_;
    dac_pending_[dac_write_step_] = v & kDacComponentMask;
    if (++dac_write_step_ < 3) return;
    dac_write_step_ = 0;
    dac_[dac_write_index_] = DacEntry{dac_pending_[0], dac_pending_[1], dac_pending_[2]};
    ++generation_;
    UpdateRgb(dac_write_index_);
    ++dac_write_index_;
}

std::uint8_t Vga::ReadDacData() {
    const DacEntry& e = dac_[dac_read_index_];
    const std::uint8_t v = dac_read_step_ == 0 ? e.red : dac_read_step_ == 1 ? e.green : e.blue;
    if (++dac_read_step_ == 3) {
        dac_read_step_ = 0;
        ++dac_read_index_;
    }
    return v;
}

void Vga::UpdateRgb(int entry) {
    rgb_[entry] = ToRgb(dac_[entry]);
}

void Vga::LoadDefaultDac(std::uint8_t mode) {
    for (int i = 0; i < 256; ++i) {
        if (mode == kModeGraphics) {
            const auto& c = kMode13hPalette[i];
            dac_[i] = DacEntry{c[0], c[1], c[2]};
        } else if (i < 64) {
            // Index bits r g b R G B (bit 5 down to bit 0): capitals add 42, small letters 21.
            auto component = [i](int high_bit, int low_bit) {
                return static_cast<std::uint8_t>(((i >> high_bit) & 1) * 42 +
                                                 ((i >> low_bit) & 1) * 21);
            };
            dac_[i] = DacEntry{component(2, 5), component(1, 4), component(0, 3)};
        } else {
            dac_[i] = DacEntry{};
        }
        UpdateRgb(i);
    }
    dac_write_index_ = dac_write_step_ = dac_read_index_ = dac_read_step_ = 0;
}

void Vga::SetMode(std::uint8_t mode) {
    mode_ = mode;
    ++generation_;
    if (mode == kModeGraphics) {
        std::fill(graphics_.begin(), graphics_.end(), 0);
    } else {
        for (std::size_t i = 0; i < text_.size(); i += 2) {
            text_[i] = ' ';
            text_[i + 1] = 0x07;
        }
    }
    crtc_.fill(0);
    crtc_[kCrtcCursorStart] = kDefaultCursorStart;
    crtc_[kCrtcCursorEnd] = kDefaultCursorEnd;
    LoadDefaultDac(mode);
    next_timing_ = TimingOf(mode);
    blank_rest_ = true;
}

// ---- banked modes ------------------------------------------------------------------------------

int Vga::FrameWidth() const {
    if (frame_mode_ >= kFirstVesaMode) return frame_banked_.width;
    return frame_mode_ == kModeGraphics ? 640 : kTextColumns * kCellWidth;
}

int Vga::FrameHeight() const {
    return frame_mode_ >= kFirstVesaMode ? frame_banked_.height : kDisplayedLines;
}

void Vga::SetBankedMode(const BankedMode& banked, bool clear_memory) {
    if (video_memory_.empty()) {
        video_memory_.assign(kVesaMemorySize, 0);
    } else if (clear_memory) {
        std::fill(video_memory_.begin(), video_memory_.end(), 0);
    }
    mode_ = banked.number;
    banked_ = banked;
    window_base_ = 0;
    banked_start_ = 0;
    ++generation_;
    crtc_.fill(0);
    crtc_[kCrtcCursorStart] = kDefaultCursorStart;
    crtc_[kCrtcCursorEnd] = kDefaultCursorEnd;
    LoadDefaultDac(kModeGraphics);
    next_timing_ = kGraphicsTiming;
    blank_rest_ = true;
}

std::uint8_t* Vga::GraphicsWindowByte(std::uint16_t offset) {
    if (!banked()) return &graphics_[offset];
    const std::size_t at = static_cast<std::size_t>(window_base_) + offset;
    return at < video_memory_.size() ? &video_memory_[at] : nullptr;
}

// The picture wraps at the end of the adapter's memory.
void Vga::DrawBankedLine(int line, bool blank) {
    const int width = frame_banked_.width;
    const int first = line * frame_banked_.height / kDisplayedLines;
    const int end = (line + 1) * frame_banked_.height / kDisplayedLines;
    const std::size_t size = video_memory_.size();
    for (int row = first; row < end; ++row) {
        std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(row) * width;
        if (blank || size == 0) {
            std::fill(out, out + width, 0u);
            continue;
        }
        std::size_t at =
            (frame_banked_start_ + static_cast<std::size_t>(row) * frame_banked_.bytes_per_line) %
            size;
        for (int x = 0; x < width; ++x) {
            *out++ = rgb_[video_memory_[at]];
            if (++at == size) at = 0;
        }
    }
}

}  // namespace retrace::machine
