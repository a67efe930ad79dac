#include "machine/vga.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "formats/vga_font.h"
#include "machine/default_palettes.h"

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

constexpr int kTextLineBytes = kTextColumns * 2;
constexpr int kGraphicsLineBytes = 320;

// Each glyph row byte as the masks of its eight dots (all ones where the dot is on), so that a
// cell's first eight dots are bg ^ ((fg ^ bg) & mask), a whole row of them without a branch.
struct DotMasks {
    std::array<std::array<std::uint32_t, 8>, 256> of{};
};
constexpr DotMasks MakeDotMasks() {
    DotMasks m;
    for (int bits = 0; bits < 256; ++bits) {
        for (int dot = 0; dot < 8; ++dot) m.of[bits][dot] = (bits & (0x80 >> dot)) ? ~0u : 0u;
    }
    return m;
}
constexpr DotMasks kDotMasks = MakeDotMasks();

bool IsLineGraphics(std::uint8_t ch) {
    return ch >= kLineGraphicsFirst && ch <= kLineGraphicsLast;
}

// Graphics lines note the DAC entries they use by groups of four neighbours, a bit per group:
// a register's worth, and a change of any entry of a group redraws the lines that use the group.
constexpr int kEntryGroupShift = 2;
std::uint64_t EntryGroup(std::uint8_t entry) {
    return std::uint64_t{1} << (entry >> kEntryGroupShift);
}

// A signed distance on a ring of `size` positions, in [-size/2, size/2).
int RingDelta(int to, int from, int size) {
    int d = (to - from) & (size - 1);
    return d >= size / 2 ? d - size : d;
}

}  // namespace

Vga::Vga(bool compose, bool draw_every_line)
    : compose_(compose),
      text_(kTextMemorySize),
      graphics_(kGraphicsWindowSize),
      draw_every_line_(draw_every_line) {
    if (compose_) {
        lines_.resize(kDisplayedLines);
        saved_.resize(kSavedLines);
        for (int ch = 0; ch < 256; ++ch) {
            std::copy_n(vgafont::Glyph(static_cast<std::uint8_t>(ch)), kTextCellHeight,
                        font_.begin() + ch * kTextCellHeight);
        }
    }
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
    const std::uint16_t previous_start = frame_start_address_;
    const std::uint8_t previous_rowscan = latched_rowscan_;
    const std::uint32_t previous_banked_start = frame_banked_start_;
    latched_rowscan_ = crtc_[kCrtcPresetRowScan] & 0x1F;
    frame_start_address_ = latched_start_;
    frame_banked_start_ = latched_banked_start_;
    // What lines read from the frame: start, row scan, the blink phases, the blank after a mode
    // set. When one of them moves, every line must look again.
    if (frame_start_address_ != previous_start || latched_rowscan_ != previous_rowscan ||
        frame_banked_start_ != previous_banked_start || frame_index_ % kCursorBlinkFrames == 0 ||
        blank_rest_ || frame_mode_ != mode_) {
        ++epoch_;
    }
    blank_rest_ = false;
    frame_changed_ = false;
    scroll_ = 0;
    if (frame_mode_ != mode_ || pixels_.empty()) {
        frame_mode_ = mode_;
        frame_banked_ = banked_;
        if (compose_) {
            const int height = FrameHeight();
            pixels_.assign(static_cast<std::size_t>(FrameWidth()) * height, 0);
            std::fill(lines_.begin(), lines_.end(), LineSource{});
            row_ids_.assign(static_cast<std::size_t>(height), 0);
            row_changed_.assign(static_cast<std::size_t>(height), 0);
            if (banked()) banked_shown_.assign(pixels_.size(), 0);
        }
    } else {
        scroll_ = ScrollSince(previous_start, previous_rowscan);
    }
    if (!compose_) return;
    if (changed_end_ > changed_first_) {
        std::fill(row_changed_.begin() + changed_first_, row_changed_.begin() + changed_end_, 0);
    }
    changed_first_ = changed_end_ = 0;
    save_lines_ = scroll_ < 0 && -scroll_ <= kSavedLines;
}

int Vga::ScrollSince(std::uint16_t start, std::uint8_t rowscan) const {
    if (frame_mode_ == kModeText) {
        const int cells = RingDelta(frame_start_address_, start, kTextCellMask + 1);
        if (cells % kTextColumns != 0) return 0;
        return cells / kTextColumns * kTextCellHeight + latched_rowscan_ - rowscan;
    }
    if (frame_mode_ == kModeGraphics) {
        const int bytes = RingDelta(frame_start_address_ * 4, start * 4, kGraphicsWindowSize);
        if (bytes % kGraphicsLineBytes != 0) return 0;
        return bytes / kGraphicsLineBytes * 2;
    }
    return 0;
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
    f.width = FrameWidth();
    f.height = FrameHeight();
    f.changed = frame_changed_;
    f.changed_first = changed_first_;
    f.changed_end = changed_end_;
    if (compose_) {
        f.pixels = pixels_;
        f.row_ids = row_ids_;
    }
    if (frame_mode_ == kModeText && mode_ == kModeText) f.text = text_;
    delivered_ = true;
    ComputeWake();
    return f;
}

void Vga::DrawLine(int line) {
    if (!compose_) return;
    LineSource& source = lines_[line];
    if (source.verified == epoch_ && source.memory_generation == memory_generation_ &&
        !draw_every_line_) {
        return;
    }
    const bool blank = blank_rest_ || mode_ != frame_mode_;
    if (frame_mode_ >= kFirstVesaMode) {
        if (!draw_every_line_ && BankedLineShown(line, source, blank)) {
            source.verified = epoch_;
            return;
        }
        DrawBankedLine(line, source, blank);
        source.verified = epoch_;
        return;
    }
    const int width = FrameWidth();
    std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(line) * width;
    // Mode 13h shows each row on two lines: when nothing has changed since the first was drawn
    // or looked at, the second shows the same.
    const LineSource& above = lines_[line - 1 < 0 ? 0 : line - 1];
    if (frame_mode_ == kModeGraphics && line % 2 == 1 && above.verified == epoch_ &&
        above.memory_generation == memory_generation_ && !draw_every_line_) {
        if (row_ids_[line] != row_ids_[line - 1]) {
            if (save_lines_) SaveLine(line);
            std::copy_n(out - width, width, out);
            source = above;
            row_ids_[line] = row_ids_[line - 1];
            MarkRows(line, line + 1);
        }
        source.verified = epoch_;
        return;
    }
    LineWant want = WantFor(line);
    if (blank) want = LineWant{LineKind::Blank};
    if (!draw_every_line_ && Shows(source, want)) {
        // The cells now read are those it shows, wherever they now are.
        source.first = want.first;
        source.memory_generation = memory_generation_;
        source.verified = epoch_;
        return;
    }
    if (save_lines_) SaveLine(line);
    if (draw_every_line_ || !ReuseLine(line, want, out)) {
        if (want.kind == LineKind::Blank) {
            std::fill(out, out + width, 0u);
            source = LineSource{};
            source.kind = LineKind::Blank;
        } else if (want.kind == LineKind::Graphics) {
            DrawGraphicsLine(want, source, out);
        } else {
            DrawTextLine(want, source, out);
        }
        row_ids_[line] = ++next_row_id_;
    }
    source.verified = epoch_;
    MarkRows(line, line + 1);
}

void Vga::MarkRows(int first, int end) {
    frame_changed_ = true;
    if (first >= end) return;
    std::fill(row_changed_.begin() + first, row_changed_.begin() + end, 1);
    if (changed_end_ == changed_first_) changed_first_ = first;
    changed_end_ = end;
}

Vga::LineWant Vga::WantFor(int line) const {
    LineWant want;
    if (frame_mode_ == kModeGraphics) {
        // In mode 13h the CRTC counts doublewords: start address S shows byte 4S first.
        want.kind = LineKind::Graphics;
        want.first =
            static_cast<std::uint32_t>((static_cast<std::size_t>(frame_start_address_) * 4 +
                                        static_cast<std::size_t>(line / 2) * kGraphicsLineBytes) %
                                       kGraphicsWindowSize);
        return want;
    }
    want.kind = LineKind::Text;
    const int scan = line + latched_rowscan_;
    const int row_cell = (frame_start_address_ + scan / kTextCellHeight * kTextColumns);
    want.first = static_cast<std::uint32_t>(row_cell & kTextCellMask);
    want.glyph_line = static_cast<std::uint8_t>(scan % kTextCellHeight);
    want.blink_on = (frame_index_ / kCharBlinkFrames) % 2 == 0;
    const std::uint8_t cursor_start = crtc_[kCrtcCursorStart];
    const bool cursor_phase = (frame_index_ / kCursorBlinkFrames) % 2 == 0;
    if (cursor_phase && !(cursor_start & kCrtcCursorDisable) &&
        want.glyph_line >= (cursor_start & 0x1F) &&
        want.glyph_line <= (crtc_[kCrtcCursorEnd] & 0x1F)) {
        const int cursor_cell =
            (crtc_[kCrtcCursorHigh] << 8 | crtc_[kCrtcCursorLow]) & kTextCellMask;
        const int offset = (cursor_cell - row_cell) & kTextCellMask;
        if (offset < kTextColumns) want.cursor_column = static_cast<std::int16_t>(offset);
    }
    return want;
}

bool Vga::Shows(LineSource& source, const LineWant& want) {
    if (source.kind != want.kind || source.glyph_line != want.glyph_line ||
        source.cursor_column != want.cursor_column) {
        return false;
    }
    if (want.kind == LineKind::Blank) {
        source.memory_generation = memory_generation_;
        return true;
    }
    if (source.first != want.first || source.memory_generation != memory_generation_) {
        if (!SameBytes(source, want)) return false;
        if (source.first == want.first) source.memory_generation = memory_generation_;
    }
    if (source.blinks && source.blink_on != want.blink_on) return false;
    if (source.dac_clock != dac_clock_) {
        if (!SameColours(source)) return false;
        source.dac_clock = dac_clock_;
    }
    return true;
}

// The bytes a line reads, wrapping at the end of the memory the CRTC addresses.
void Vga::GatherBytes(const LineWant& want, std::uint8_t* bytes, std::size_t count) const {
    const bool text = want.kind == LineKind::Text;
    const std::uint8_t* memory = text ? text_.data() : graphics_.data();
    const std::size_t size = text ? kTextMemorySize : kGraphicsWindowSize;
    const std::size_t at = text ? want.first * 2u : want.first;
    const std::size_t before_end = std::min(count, size - at);
    std::copy_n(memory + at, before_end, bytes);
    std::copy_n(memory, count - before_end, bytes + before_end);
}

bool Vga::SameBytes(const LineSource& source, const LineWant& want) const {
    const bool text = want.kind == LineKind::Text;
    const std::size_t count = text ? kTextLineBytes : kGraphicsLineBytes;
    const std::size_t at = text ? want.first * 2u : want.first;
    const std::size_t size = text ? kTextMemorySize : kGraphicsWindowSize;
    if (at + count <= size) {
        const std::uint8_t* memory = text ? text_.data() : graphics_.data();
        return std::equal(source.bytes.begin(), source.bytes.begin() + count, memory + at);
    }
    std::array<std::uint8_t, kGraphicsLineBytes> now;
    GatherBytes(want, now.data(), count);
    return std::equal(now.begin(), now.begin() + count, source.bytes.begin());
}

bool Vga::SameColours(const LineSource& source) const {
    if (source.kind == LineKind::Text) {
        for (unsigned used = source.colours_used; used; used &= used - 1) {
            const int c = std::countr_zero(used);
            if (rgb_[kAttributePalette[c]] != source.colours[c]) return false;
        }
        return true;
    }
    for (std::uint64_t used = source.entry_groups; used; used &= used - 1) {
        const int first = std::countr_zero(used) << kEntryGroupShift;
        for (int e = first; e < first + (1 << kEntryGroupShift); ++e) {
            if (dac_changed_[e] > source.dac_clock) return false;
        }
    }
    return true;
}

bool Vga::ReuseLine(int line, const LineWant& want, std::uint32_t* out) {
    if (want.kind == LineKind::Blank) return false;
    const std::size_t width = static_cast<std::size_t>(FrameWidth());
    auto take = [&](LineSource& from, const std::uint32_t* pixels, std::uint64_t id) {
        if (!Shows(from, want)) return false;
        std::copy_n(pixels, width, out);
        lines_[line] = from;
        lines_[line].first = want.first;
        lines_[line].memory_generation = memory_generation_;
        row_ids_[line] = id;
        return true;
    };
    auto row = [&](int l) { return pixels_.data() + static_cast<std::size_t>(l) * width; };
    // Mode 13h shows each row on two lines.
    if (want.kind == LineKind::Graphics && line % 2 == 1 &&
        take(lines_[line - 1], row(line - 1), row_ids_[line - 1])) {
        return true;
    }
    const int old = line + scroll_;
    if (scroll_ != 0 && old >= 0 && old < kDisplayedLines) {
        if (old > line || !row_changed_[old]) {
            if (take(lines_[old], row(old), row_ids_[old])) return true;
        } else {
            SavedLine& saved = saved_[old % kSavedLines];
            if (saved.line == old && saved.frame == frame_index_ &&
                take(saved.source, saved.pixels.data(), saved.row_id)) {
                return true;
            }
        }
    }
    // The same row of glyphs in the text row above, when both rows hold the same cells.
    if (want.kind == LineKind::Text && line >= kTextCellHeight) {
        const int above = line - kTextCellHeight;
        if (take(lines_[above], row(above), row_ids_[above])) return true;
    }
    return false;
}

void Vga::SaveLine(int line) {
    SavedLine& saved = saved_[line % kSavedLines];
    const std::size_t width = static_cast<std::size_t>(FrameWidth());
    saved.line = line;
    saved.frame = frame_index_;
    saved.row_id = row_ids_[line];
    saved.source = lines_[line];
    std::copy_n(pixels_.data() + line * width, width, saved.pixels.data());
}

void Vga::DrawTextLine(const LineWant& want, LineSource& source, std::uint32_t* out) {
    source.kind = LineKind::Text;
    source.first = want.first;
    source.glyph_line = want.glyph_line;
    source.cursor_column = want.cursor_column;
    source.blink_on = want.blink_on;
    source.memory_generation = memory_generation_;
    source.dac_clock = dac_clock_;
    GatherBytes(want, source.bytes.data(), kTextLineBytes);
    std::array<std::uint32_t, 16> colours;
    for (int c = 0; c < 16; ++c) colours[c] = rgb_[kAttributePalette[c]];
    unsigned used = 0;
    std::uint8_t blink_attributes = 0;
    const std::uint8_t* cells = source.bytes.data();
    for (int col = 0; col < kTextColumns; ++col, cells += 2, out += kCellWidth) {
        const std::uint8_t ch = cells[0];
        const std::uint8_t attr = cells[1];
        const int fg_index = attr & kAttrForeground;
        const int bg_index = (attr & kAttrBackground) >> kAttrBackgroundShift;
        used |= 1u << fg_index | 1u << bg_index;
        blink_attributes |= attr;
        unsigned bits = font_[ch * kTextCellHeight + want.glyph_line];
        if ((attr & kAttrBlink) && !want.blink_on) bits = 0;
        if (col == want.cursor_column) bits = 0xFF;
        const std::uint32_t fg = colours[fg_index];
        const std::uint32_t bg = colours[bg_index];
        const std::uint32_t differ = fg ^ bg;
        const std::uint32_t* masks = kDotMasks.of[bits].data();
        for (int dot = 0; dot < 8; ++dot) out[dot] = bg ^ (differ & masks[dot]);
        out[8] = IsLineGraphics(ch) && (bits & 1) ? fg : bg;
    }
    source.blinks = (blink_attributes & kAttrBlink) != 0;
    source.colours_used = static_cast<std::uint16_t>(used);
    for (int c = 0; c < 16; ++c) source.colours[c] = (used >> c & 1) ? colours[c] : 0;
}

void Vga::DrawGraphicsLine(const LineWant& want, LineSource& source, std::uint32_t* out) {
    source.kind = LineKind::Graphics;
    source.glyph_line = 0;
    source.cursor_column = -1;
    source.blinks = false;
    source.first = want.first;
    source.memory_generation = memory_generation_;
    source.dac_clock = dac_clock_;
    GatherBytes(want, source.bytes.data(), kGraphicsLineBytes);
    std::uint64_t groups = 0;
    for (const std::uint8_t b : std::span(source.bytes.data(), kGraphicsLineBytes)) {
        groups |= EntryGroup(b);
        // The pixel twice, in one store (the two halves are equal in either byte order).
        const std::uint64_t twice = rgb_[b] * std::uint64_t{0x1'0000'0001};
        std::memcpy(out, &twice, sizeof twice);
        out += 2;
    }
    source.entry_groups = groups;
}

void Vga::WriteCrtcData(std::uint8_t v) {
    ++epoch_;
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
    dac_pending_[dac_write_step_] = v & kDacComponentMask;
    if (++dac_write_step_ < 3) return;
    dac_write_step_ = 0;
    UpdateDac(dac_write_index_, DacEntry{dac_pending_[0], dac_pending_[1], dac_pending_[2]});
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

// Only a change of the colour counts: writing an entry its own value changes no line.
void Vga::UpdateDac(int entry, const DacEntry& e) {
    dac_[entry] = e;
    const std::uint32_t rgb = ToRgb(e);
    if (rgb == rgb_[entry]) return;
    rgb_[entry] = rgb;
    dac_changed_[entry] = ++dac_clock_;
    ++epoch_;
}

void Vga::LoadDefaultDac(std::uint8_t mode) {
    for (int i = 0; i < 256; ++i) {
        if (mode == kModeGraphics) {
            const auto& c = kMode13hPalette[i];
            UpdateDac(i, DacEntry{c[0], c[1], c[2]});
        } else if (i < 64) {
            // Index bits r g b R G B (bit 5 down to bit 0): capitals add 42, small letters 21.
            auto component = [i](int high_bit, int low_bit) {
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
    mode_ = mode;
    Touch();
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
    Touch();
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

bool Vga::BankedLineShown(int line, LineSource& source, bool blank) {
    const LineKind kind = blank ? LineKind::Blank : LineKind::Banked;
    if (source.kind != kind) return false;
    if (blank) {
        source.memory_generation = memory_generation_;
        return true;
    }
    if (source.first != frame_banked_start_) return false;
    if (source.memory_generation != memory_generation_) {
        const std::size_t width = static_cast<std::size_t>(frame_banked_.width);
        const std::size_t size = video_memory_.size();
        const int first = line * frame_banked_.height / kDisplayedLines;
        const int end = (line + 1) * frame_banked_.height / kDisplayedLines;
        for (int row = first; row < end; ++row) {
            const std::uint8_t* shown = banked_shown_.data() + row * width;
            std::size_t at = (frame_banked_start_ +
                              static_cast<std::size_t>(row) * frame_banked_.bytes_per_line) %
                             size;
            for (std::size_t x = 0; x < width; ++x) {
                if (shown[x] != video_memory_[at]) return false;
                if (++at == size) at = 0;
            }
        }
        source.memory_generation = memory_generation_;
    }
    if (source.dac_clock != dac_clock_) {
        if (!SameColours(source)) return false;
        source.dac_clock = dac_clock_;
    }
    return true;
}

// The picture wraps at the end of the adapter's memory.
void Vga::DrawBankedLine(int line, LineSource& source, bool blank) {
    const int width = frame_banked_.width;
    const int first = line * frame_banked_.height / kDisplayedLines;
    const int end = (line + 1) * frame_banked_.height / kDisplayedLines;
    const std::size_t size = video_memory_.size();
    source = LineSource{};
    source.kind = blank ? LineKind::Blank : LineKind::Banked;
    source.first = frame_banked_start_;
    source.memory_generation = memory_generation_;
    source.dac_clock = dac_clock_;
    for (int row = first; row < end; ++row) {
        std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(row) * width;
        std::uint8_t* shown = banked_shown_.data() + static_cast<std::size_t>(row) * width;
        row_ids_[row] = ++next_row_id_;
        if (blank || size == 0) {
            std::fill(out, out + width, 0u);
            continue;
        }
        std::size_t at =
            (frame_banked_start_ + static_cast<std::size_t>(row) * frame_banked_.bytes_per_line) %
            size;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t b = video_memory_[at];
            source.entry_groups |= EntryGroup(b);
            *shown++ = b;
            *out++ = rgb_[b];
            if (++at == size) at = 0;
        }
    }
    MarkRows(first, end);
}

}  // namespace retrace::machine
