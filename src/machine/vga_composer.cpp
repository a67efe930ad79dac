#include "machine/vga_composer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "formats/vga_font.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RETRACE_TEXT_VECTORS 1
#include <immintrin.h>
#endif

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

// A text line's cells as drawn: each cell's nine dots, dot 0 (the leftmost) in the highest bit
// and the ninth dot in bit 0, with its foreground and background colours; and what the line
// used: a bit for each attribute colour, every attribute bit that any cell has.
constexpr unsigned kNinthDot = 1;
constexpr int kGlyphDots = 8;
constexpr unsigned kCursorDots = 0xFFu << 1;  // a glyph's eight dots; line graphics add the ninth
struct TextCells {
    std::array<std::uint16_t, kTextColumns> dots;
    std::array<std::uint32_t, kTextColumns> fg, bg;
    unsigned colours_used = 0;
    std::uint8_t attributes = 0;
};

// The cells' dots and colours from the line's bytes, `glyph_dots` the dots of each code at the
// line's row of the glyphs; cells with an attribute bit of `hidden` show no dots.
void DecodeCells(const std::uint8_t* bytes, const std::uint16_t* glyph_dots,
                 const std::array<std::uint32_t, 16>& colours, unsigned hidden, TextCells& cells) {
    unsigned used = 0, attributes = 0;
    for (int col = 0; col < kTextColumns; ++col, bytes += 2) {
        const std::uint8_t ch = bytes[0];
        const std::uint8_t attr = bytes[1];
        const int fg_index = attr & kAttrForeground;
        const int bg_index = (attr & kAttrBackground) >> kAttrBackgroundShift;
        used |= 1u << fg_index | 1u << bg_index;
        attributes |= attr;
        cells.dots[col] = (attr & hidden) ? 0 : glyph_dots[ch];
        cells.fg[col] = colours[fg_index];
        cells.bg[col] = colours[bg_index];
    }
    cells.colours_used = used;
    cells.attributes = static_cast<std::uint8_t>(attributes);
}

// Each glyph row byte as the masks of its eight dots (all ones where the dot is on), so that a
// cell's first eight dots are bg ^ ((fg ^ bg) & mask), a whole row of them without a branch.
struct DotMasks {
    std::array<std::array<std::uint32_t, kGlyphDots>, 256> of{};
};
constexpr DotMasks MakeDotMasks() {
    DotMasks m;
    for (int bits = 0; bits < 256; ++bits) {
        for (int dot = 0; dot < kGlyphDots; ++dot)
            m.of[bits][dot] = (bits & (0x80 >> dot)) ? ~0u : 0u;
    }
    return m;
}
constexpr DotMasks kDotMasks = MakeDotMasks();

void PaintCells(const TextCells& cells, std::uint32_t* out) {
    for (int col = 0; col < kTextColumns; ++col, out += kTextCellWidth) {
        const unsigned dots = cells.dots[col];
        const std::uint32_t fg = cells.fg[col], bg = cells.bg[col];
        const std::uint32_t differ = fg ^ bg;
        const std::uint32_t* masks = kDotMasks.of[dots >> 1].data();
        for (int dot = 0; dot < kGlyphDots; ++dot) out[dot] = bg ^ (differ & masks[dot]);
        out[kGlyphDots] = dots & kNinthDot ? fg : bg;
    }
}

#ifdef RETRACE_TEXT_VECTORS
// A dot's bit in a cell's dots.
constexpr unsigned DotBit(int dot) {
    return 1u << (kTextCellWidth - 1 - dot);
}

// GCC 12 takes the intrinsics' own undefined registers for values used uninitialized.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The first eight dots of a cell in one register, a lane each, chosen between the two colours
// by the lane's dot bit; the ninth apart.
__attribute__((target("avx2"))) void PaintCellsAvx2(const TextCells& cells, std::uint32_t* out) {
    const __m256i dot_bits = _mm256_setr_epi32(DotBit(0), DotBit(1), DotBit(2), DotBit(3),
                                               DotBit(4), DotBit(5), DotBit(6), DotBit(7));
    for (int col = 0; col < kTextColumns; ++col, out += kTextCellWidth) {
        const unsigned dots = cells.dots[col];
        const std::uint32_t fg = cells.fg[col], bg = cells.bg[col];
        const __m256i lit = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(dots)), dot_bits), dot_bits);
        const __m256i eight = _mm256_blendv_epi8(_mm256_set1_epi32(static_cast<int>(bg)),
                                                 _mm256_set1_epi32(static_cast<int>(fg)), lit);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), eight);
        out[kGlyphDots] = dots & kNinthDot ? fg : bg;
    }
}

// All nine dots of a cell in one register, its lanes chosen by a mask of the dot bits; the
// seven lanes beyond are stored only under the next cell, which overwrites them, so the last
// cell of the line stores its nine lanes alone.
__attribute__((target("avx512f"))) void PaintCellsAvx512(const TextCells& cells,
                                                         std::uint32_t* out) {
    constexpr __mmask16 kCellLanes = (1u << kTextCellWidth) - 1;
    const __m512i dot_bits =
        _mm512_setr_epi32(DotBit(0), DotBit(1), DotBit(2), DotBit(3), DotBit(4), DotBit(5),
                          DotBit(6), DotBit(7), DotBit(8), 0, 0, 0, 0, 0, 0, 0);
    for (int col = 0; col < kTextColumns; ++col, out += kTextCellWidth) {
        const __mmask16 lit = _mm512_test_epi32_mask(_mm512_set1_epi32(cells.dots[col]), dot_bits);
        const __m512i nine =
            _mm512_mask_blend_epi32(lit, _mm512_set1_epi32(static_cast<int>(cells.bg[col])),
                                    _mm512_set1_epi32(static_cast<int>(cells.fg[col])));
        if (col + 1 < kTextColumns) {
            _mm512_storeu_si512(out, nine);
        } else {
            _mm512_mask_storeu_epi32(out, kCellLanes, nine);
        }
    }
}

// Sixteen cells at a time: the glyphs' dots gathered by code, the colours picked from the
// sixteen of the palette held in one register.
__attribute__((target("avx512f"))) void DecodeCellsAvx512(
    const std::uint8_t* bytes, const std::uint16_t* glyph_dots,
    const std::array<std::uint32_t, 16>& colours, unsigned hidden, TextCells& cells) {
    constexpr int kLanes = 16;
    static_assert(kTextColumns % kLanes == 0);
    const __m512i palette = _mm512_loadu_si512(colours.data());
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i hide = _mm512_set1_epi32(static_cast<int>(hidden));
    __m512i used = _mm512_setzero_si512(), attributes = _mm512_setzero_si512();
    for (int col = 0; col < kTextColumns; col += kLanes) {
        const __m512i cell = _mm512_cvtepu16_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * col)));
        const __m512i ch = _mm512_and_si512(cell, _mm512_set1_epi32(0xFF));
        const __m512i attr = _mm512_srli_epi32(cell, 8);
        const __m512i fg_index = _mm512_and_si512(attr, _mm512_set1_epi32(kAttrForeground));
        const __m512i bg_index = _mm512_srli_epi32(
            _mm512_and_si512(attr, _mm512_set1_epi32(kAttrBackground)), kAttrBackgroundShift);
        used = _mm512_or_si512(used, _mm512_or_si512(_mm512_sllv_epi32(one, fg_index),
                                                     _mm512_sllv_epi32(one, bg_index)));
        attributes = _mm512_or_si512(attributes, attr);
        // Each lane reads its code's dots and the next code's; the table holds one entry more.
        const __m512i dots = _mm512_i32gather_epi32(ch, glyph_dots, sizeof *glyph_dots);
        const __mmask16 shown = _mm512_testn_epi32_mask(attr, hide);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells.dots.data() + col),
                            _mm512_cvtepi32_epi16(_mm512_maskz_mov_epi32(shown, dots)));
        _mm512_storeu_si512(cells.fg.data() + col, _mm512_permutexvar_epi32(fg_index, palette));
        _mm512_storeu_si512(cells.bg.data() + col, _mm512_permutexvar_epi32(bg_index, palette));
    }
    cells.colours_used = static_cast<unsigned>(_mm512_reduce_or_epi32(used));
    cells.attributes = static_cast<std::uint8_t>(_mm512_reduce_or_epi32(attributes));
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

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

VgaComposer::VgaComposer(bool draw_every_line, [[maybe_unused]] TextVectors vectors)
    : draw_every_line_(draw_every_line), lines_(kDisplayedLines), saved_(kSavedLines) {
#ifdef RETRACE_TEXT_VECTORS
    if (vectors != TextVectors::None && __builtin_cpu_supports("avx2"))
        text_vectors_ = TextVectors::Avx2;
    if (vectors == TextVectors::Widest && __builtin_cpu_supports("avx512f"))
        text_vectors_ = TextVectors::Widest;
#endif
    for (int ch = 0; ch < 256; ++ch) {
        const std::uint8_t* glyph = vgafont::Glyph(static_cast<std::uint8_t>(ch));
        const bool ninth_repeats = IsLineGraphics(static_cast<std::uint8_t>(ch));
        for (int row = 0; row < kTextCellHeight; ++row) {
            const unsigned bits = glyph[row];
            glyph_dots_[row * 256 + ch] = static_cast<std::uint16_t>(
                bits << 1 | (ninth_repeats && (bits & 1) ? kNinthDot : 0));
        }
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
    const unsigned hidden = want.blink_on ? 0 : kAttrBlink;
    const std::uint16_t* glyph_dots = glyph_dots_.data() + want.glyph_line * 256;
    TextCells drawn;
#ifdef RETRACE_TEXT_VECTORS
    if (text_vectors_ == TextVectors::Widest) {
        DecodeCellsAvx512(source.bytes.data(), glyph_dots, colours, hidden, drawn);
    } else
#endif
    {
        DecodeCells(source.bytes.data(), glyph_dots, colours, hidden, drawn);
    }
    if (want.cursor_column >= 0) {
        const std::uint8_t ch = source.bytes[static_cast<std::size_t>(want.cursor_column) * 2];
        drawn.dots[want.cursor_column] =
            static_cast<std::uint16_t>(kCursorDots | (IsLineGraphics(ch) ? kNinthDot : 0));
    }
    switch (text_vectors_) {
#ifdef RETRACE_TEXT_VECTORS
        case TextVectors::Widest:
            PaintCellsAvx512(drawn, out);
            break;
        case TextVectors::Avx2:
            PaintCellsAvx2(drawn, out);
            break;
#endif
        default:
            PaintCells(drawn, out);
            break;
    }
    const unsigned used = drawn.colours_used;
    source.blinks = (drawn.attributes & kAttrBlink) != 0;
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
