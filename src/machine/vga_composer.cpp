#include "machine/vga_composer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "formats/vga_font.h"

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
constexpr std::uint16_t kTextCellMask = kTextMemorySize / 2 - 1;  // the CRTC wraps in 16 K cells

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

// The bytes a line reads, wrapping at the end of the memory the CRTC addresses.
void GatherBytes(const VgaState& vga, bool text, std::uint32_t first, std::uint8_t* bytes,
                 std::size_t count) {
    const std::uint8_t* memory = text ? vga.text.data() : vga.graphics.data();
    const std::size_t size = text ? kTextMemorySize : kGraphicsWindowSize;
    const std::size_t at = text ? first * 2u : first;
    const std::size_t before_end = std::min(count, size - at);
    std::copy_n(memory + at, before_end, bytes);
    std::copy_n(memory, count - before_end, bytes + before_end);
}

}  // namespace

VgaComposer::VgaComposer(bool draw_every_line)
    : draw_every_line_(draw_every_line), lines_(kDisplayedLines), saved_(kSavedLines) {
    for (int ch = 0; ch < 256; ++ch) {
        std::copy_n(vgafont::Glyph(static_cast<std::uint8_t>(ch)), kTextCellHeight,
                    font_.begin() + ch * kTextCellHeight);
    }
}

void VgaComposer::StartFrame(const VgaState& vga) {
    const ScannedFrame& frame = vga.frame;
    // What lines read from the frame: start, row scan, the blink phases, the blank after a mode
    // set. When one of them moves, every line must look again.
    const bool mode_set = vga.mode_sets != mode_sets_;
    if (frame.start != drawn_.start || frame.rowscan != drawn_.rowscan ||
        frame.banked_start != drawn_.banked_start || frame.index % kCursorBlinkFrames == 0 ||
        mode_set || frame.mode != drawn_.mode) {
        ++epoch_;
    }
    mode_sets_ = vga.mode_sets;
    scroll_ = 0;
    if (frame.mode != drawn_.mode || !shaped_) {
        shaped_ = true;
        const int height = frame.height();
        pixels_.assign(static_cast<std::size_t>(frame.width()) * height, 0);
        std::fill(lines_.begin(), lines_.end(), LineSource{});
        row_ids_.assign(static_cast<std::size_t>(height), 0);
        row_changed_.assign(static_cast<std::size_t>(height), 0);
        if (frame.mode >= kFirstVesaMode) banked_shown_.assign(pixels_.size(), 0);
    } else {
        scroll_ = ScrollSince(frame);
    }
    drawn_ = frame;
    if (changed_end_ > changed_first_) {
        std::fill(row_changed_.begin() + changed_first_, row_changed_.begin() + changed_end_, 0);
    }
    changed_first_ = changed_end_ = 0;
    save_lines_ = scroll_ < 0 && -scroll_ <= kSavedLines;
}

int VgaComposer::ScrollSince(const ScannedFrame& frame) const {
    if (frame.mode == kModeText) {
        const int cells = RingDelta(frame.start, drawn_.start, kTextCellMask + 1);
        if (cells % kTextColumns != 0) return 0;
        return cells / kTextColumns * kTextCellHeight + frame.rowscan - drawn_.rowscan;
    }
    if (frame.mode == kModeGraphics) {
        const int bytes = RingDelta(frame.start * 4, drawn_.start * 4, kGraphicsWindowSize);
        if (bytes % kGraphicsLineBytes != 0) return 0;
        return bytes / kGraphicsLineBytes * 2;
    }
    return 0;
}

void VgaComposer::LookAgain(const VgaState& vga, int line) {
    LineSource& source = lines_[line];
    const ScannedFrame& frame = vga.frame;
    const bool blank = vga.mode_sets != mode_sets_;
    if (frame.mode >= kFirstVesaMode) {
        if (!draw_every_line_ && BankedLineShown(vga, line, source, blank)) {
            source.verified = epoch_;
            return;
        }
        DrawBankedLine(vga, line, source, blank);
        source.verified = epoch_;
        return;
    }
    const int width = frame.width();
    std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(line) * width;
    // Mode 13h shows each row on two lines: when nothing has changed since the first was drawn
    // or looked at, the second shows the same.
    const LineSource& above = lines_[line - 1 < 0 ? 0 : line - 1];
    if (frame.mode == kModeGraphics && line % 2 == 1 && above.verified == epoch_ &&
        above.memory_generation == vga.memory_generation && !draw_every_line_) {
        if (row_ids_[line] != row_ids_[line - 1]) {
            if (save_lines_) SaveLine(vga, line);
            std::copy_n(out - width, width, out);
            source = above;
            row_ids_[line] = row_ids_[line - 1];
            MarkRows(line, line + 1);
        }
        source.verified = epoch_;
        return;
    }
    LineWant want = WantFor(vga, line);
    if (blank) want = LineWant{LineKind::Blank};
    if (!draw_every_line_ && Shows(vga, source, want)) {
        // The cells now read are those it shows, wherever they now are.
        source.first = want.first;
        source.memory_generation = vga.memory_generation;
        source.verified = epoch_;
        return;
    }
    if (save_lines_) SaveLine(vga, line);
    if (draw_every_line_ || !ReuseLine(vga, line, want, out)) {
        if (want.kind == LineKind::Blank) {
            std::fill(out, out + width, 0u);
            source = LineSource{};
            source.kind = LineKind::Blank;
        } else if (want.kind == LineKind::Graphics) {
            DrawGraphicsLine(vga, want, source, out);
        } else {
            DrawTextLine(vga, want, source, out);
        }
        row_ids_[line] = ++next_row_id_;
    }
    source.verified = epoch_;
    MarkRows(line, line + 1);
}

void VgaComposer::MarkRows(int first, int end) {
    if (first >= end) return;
    std::fill(row_changed_.begin() + first, row_changed_.begin() + end, 1);
    if (changed_end_ == changed_first_) changed_first_ = first;
    changed_end_ = end;
}

VgaComposer::LineWant VgaComposer::WantFor(const VgaState& vga, int line) const {
    const ScannedFrame& frame = vga.frame;
    LineWant want;
    if (frame.mode == kModeGraphics) {
        // In mode 13h the CRTC counts doublewords: start address S shows byte 4S first.
        want.kind = LineKind::Graphics;
        want.first =
            static_cast<std::uint32_t>((static_cast<std::size_t>(frame.start) * 4 +
                                        static_cast<std::size_t>(line / 2) * kGraphicsLineBytes) %
                                       kGraphicsWindowSize);
        return want;
    }
    want.kind = LineKind::Text;
    const int scan = line + frame.rowscan;
    const int row_cell = (frame.start + scan / kTextCellHeight * kTextColumns);
    want.first = static_cast<std::uint32_t>(row_cell & kTextCellMask);
    want.glyph_line = static_cast<std::uint8_t>(scan % kTextCellHeight);
    want.blink_on = (frame.index / kCharBlinkFrames) % 2 == 0;
    const std::uint8_t cursor_start = vga.crtc[kCrtcCursorStart];
    const bool cursor_phase = (frame.index / kCursorBlinkFrames) % 2 == 0;
    if (cursor_phase && !(cursor_start & kCrtcCursorDisable) &&
        want.glyph_line >= (cursor_start & kCrtcScanLineMask) &&
        want.glyph_line <= (vga.crtc[kCrtcCursorEnd] & kCrtcScanLineMask)) {
        const int cursor_cell =
            (vga.crtc[kCrtcCursorHigh] << 8 | vga.crtc[kCrtcCursorLow]) & kTextCellMask;
        const int offset = (cursor_cell - row_cell) & kTextCellMask;
        if (offset < kTextColumns) want.cursor_column = static_cast<std::int16_t>(offset);
    }
    return want;
}

bool VgaComposer::Shows(const VgaState& vga, LineSource& source, const LineWant& want) const {
    if (source.kind != want.kind || source.glyph_line != want.glyph_line ||
        source.cursor_column != want.cursor_column) {
        return false;
    }
    if (want.kind == LineKind::Blank) {
        source.memory_generation = vga.memory_generation;
        return true;
    }
    if (source.first != want.first || source.memory_generation != vga.memory_generation) {
        if (!SameBytes(vga, source, want)) return false;
        if (source.first == want.first) source.memory_generation = vga.memory_generation;
    }
    if (source.blinks && source.blink_on != want.blink_on) return false;
    if (source.dac_clock != vga.dac_clock) {
        if (!SameColours(vga, source)) return false;
        source.dac_clock = vga.dac_clock;
    }
    return true;
}

bool VgaComposer::SameBytes(const VgaState& vga, const LineSource& source,
                            const LineWant& want) const {
    const bool text = want.kind == LineKind::Text;
    const std::size_t count = text ? kTextLineBytes : kGraphicsLineBytes;
    const std::size_t at = text ? want.first * 2u : want.first;
    const std::size_t size = text ? kTextMemorySize : kGraphicsWindowSize;
    if (at + count <= size) {
        const std::uint8_t* memory = text ? vga.text.data() : vga.graphics.data();
        return std::equal(source.bytes.begin(), source.bytes.begin() + count, memory + at);
    }
    std::array<std::uint8_t, kGraphicsLineBytes> now;
    GatherBytes(vga, text, want.first, now.data(), count);
    return std::equal(now.begin(), now.begin() + count, source.bytes.begin());
}

bool VgaComposer::SameColours(const VgaState& vga, const LineSource& source) const {
    if (source.kind == LineKind::Text) {
        for (unsigned used = source.colours_used; used; used &= used - 1) {
            const int c = std::countr_zero(used);
            if (vga.rgb[kAttributePalette[c]] != source.colours[c]) return false;
        }
        return true;
    }
    for (std::uint64_t used = source.entry_groups; used; used &= used - 1) {
        const int first = std::countr_zero(used) << kEntryGroupShift;
        for (int e = first; e < first + (1 << kEntryGroupShift); ++e) {
            if (vga.dac_changed[e] > source.dac_clock) return false;
        }
    }
    return true;
}

bool VgaComposer::ReuseLine(const VgaState& vga, int line, const LineWant& want,
                            std::uint32_t* out) {
    if (want.kind == LineKind::Blank) return false;
    const std::size_t width = static_cast<std::size_t>(vga.frame.width());
    auto take = [&](LineSource& from, const std::uint32_t* pixels, std::uint64_t id) {
        if (!Shows(vga, from, want)) return false;
        std::copy_n(pixels, width, out);
        lines_[line] = from;
        lines_[line].first = want.first;
        lines_[line].memory_generation = vga.memory_generation;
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
            if (saved.line == old && saved.frame == vga.frame.index &&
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

void VgaComposer::SaveLine(const VgaState& vga, int line) {
    SavedLine& saved = saved_[line % kSavedLines];
    const std::size_t width = static_cast<std::size_t>(vga.frame.width());
    saved.line = line;
    saved.frame = vga.frame.index;
    saved.row_id = row_ids_[line];
    saved.source = lines_[line];
    std::copy_n(pixels_.data() + line * width, width, saved.pixels.data());
}

void VgaComposer::DrawTextLine(const VgaState& vga, const LineWant& want, LineSource& source,
                               std::uint32_t* out) {
    source.kind = LineKind::Text;
    source.first = want.first;
    source.glyph_line = want.glyph_line;
    source.cursor_column = want.cursor_column;
    source.blink_on = want.blink_on;
    source.memory_generation = vga.memory_generation;
    source.dac_clock = vga.dac_clock;
    GatherBytes(vga, true, want.first, source.bytes.data(), kTextLineBytes);
    std::array<std::uint32_t, 16> colours;
    for (int c = 0; c < 16; ++c) colours[c] = vga.rgb[kAttributePalette[c]];
    unsigned used = 0;
    std::uint8_t blink_attributes = 0;
    const std::uint8_t* cells = source.bytes.data();
    for (int col = 0; col < kTextColumns; ++col, cells += 2, out += kTextCellWidth) {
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

void VgaComposer::DrawGraphicsLine(const VgaState& vga, const LineWant& want, LineSource& source,
                                   std::uint32_t* out) {
    source.kind = LineKind::Graphics;
    source.glyph_line = 0;
    source.cursor_column = -1;
    source.blinks = false;
    source.first = want.first;
    source.memory_generation = vga.memory_generation;
    source.dac_clock = vga.dac_clock;
    GatherBytes(vga, false, want.first, source.bytes.data(), kGraphicsLineBytes);
    std::uint64_t groups = 0;
    for (const std::uint8_t b : std::span(source.bytes.data(), kGraphicsLineBytes)) {
        groups |= EntryGroup(b);
        // The pixel twice, in one store (the two halves are equal in either byte order).
        const std::uint64_t twice = vga.rgb[b] * std::uint64_t{0x1'0000'0001};
        std::memcpy(out, &twice, sizeof twice);
        out += 2;
    }
    source.entry_groups = groups;
}

// ---- banked modes ------------------------------------------------------------------------------

bool VgaComposer::BankedLineShown(const VgaState& vga, int line, LineSource& source,
                                  bool blank) const {
    const LineKind kind = blank ? LineKind::Blank : LineKind::Banked;
    if (source.kind != kind) return false;
    if (blank) {
        source.memory_generation = vga.memory_generation;
        return true;
    }
    const ScannedFrame& frame = vga.frame;
    if (source.first != frame.banked_start) return false;
    if (source.memory_generation != vga.memory_generation) {
        const std::size_t width = static_cast<std::size_t>(frame.banked.width);
        const std::size_t size = vga.video_memory.size();
        const int first = line * frame.banked.height / kDisplayedLines;
        const int end = (line + 1) * frame.banked.height / kDisplayedLines;
        for (int row = first; row < end; ++row) {
            const std::uint8_t* shown = banked_shown_.data() + row * width;
            std::size_t at =
                (frame.banked_start + static_cast<std::size_t>(row) * frame.banked.bytes_per_line) %
                size;
            for (std::size_t x = 0; x < width; ++x) {
                if (shown[x] != vga.video_memory[at]) return false;
                if (++at == size) at = 0;
            }
        }
        source.memory_generation = vga.memory_generation;
    }
    if (source.dac_clock != vga.dac_clock) {
        if (!SameColours(vga, source)) return false;
        source.dac_clock = vga.dac_clock;
    }
    return true;
}

// The picture wraps at the end of the adapter's memory.
void VgaComposer::DrawBankedLine(const VgaState& vga, int line, LineSource& source, bool blank) {
    const ScannedFrame& frame = vga.frame;
    const int width = frame.banked.width;
    const int first = line * frame.banked.height / kDisplayedLines;
    const int end = (line + 1) * frame.banked.height / kDisplayedLines;
    const std::size_t size = vga.video_memory.size();
    source = LineSource{};
    source.kind = blank ? LineKind::Blank : LineKind::Banked;
    source.first = frame.banked_start;
    source.memory_generation = vga.memory_generation;
    source.dac_clock = vga.dac_clock;
    for (int row = first; row < end; ++row) {
        std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(row) * width;
        std::uint8_t* shown = banked_shown_.data() + static_cast<std::size_t>(row) * width;
        row_ids_[row] = ++next_row_id_;
        if (blank || size == 0) {
            std::fill(out, out + width, 0u);
            continue;
        }
        std::size_t at =
            (frame.banked_start + static_cast<std::size_t>(row) * frame.banked.bytes_per_line) %
            size;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t b = vga.video_memory[at];
            source.entry_groups |= EntryGroup(b);
            *shown++ = b;
            *out++ = vga.rgb[b];
            if (++at == size) at = 0;
        }
    }
    MarkRows(first, end);
}

}  // namespace retrace::machine
