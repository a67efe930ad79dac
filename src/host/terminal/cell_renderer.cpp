#include "host/terminal/cell_renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "host/session/screen_text.h"

namespace retrace::host {
namespace {

int Red(std::uint32_t c) {
    return static_cast<int>(c >> 16 & 0xFF);
}
int Green(std::uint32_t c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
int Blue(std::uint32_t c) {
    return static_cast<int>(c & 0xFF);
}

// A distance between colours that weighs the channels as the eye does, more so for red where red
// is strong ("redmean").
int Distance(std::uint32_t a, std::uint32_t b) {
    const int mean_red = (Red(a) + Red(b)) / 2;
    const int dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
    return ((512 + mean_red) * dr * dr >> 8) + 4 * dg * dg + ((767 - mean_red) * db * db >> 8);
}

// The ANSI colours as the VGA shows its own sixteen (ANSI's order: black, red, green, yellow,
// blue, magenta, cyan, white, then the bright ones), which is also how most terminals set them.
constexpr std::array<std::uint32_t, 16> kAnsiColours = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// xterm's colour cube: entry 16 + 36r + 6g + b has these levels; entries 232-255 are greys
// 8, 18, ..., 238.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeFirst = 16, kGreyFirst = 232, kGreys = 24;

int NearestLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
    }
    return best;
}

std::uint32_t Table256(std::uint32_t rgb) {
    const int r = NearestLevel(Red(rgb)), g = NearestLevel(Green(rgb)), b = NearestLevel(Blue(rgb));
    const auto cube =
        static_cast<std::uint32_t>(kCubeLevels[r] << 16 | kCubeLevels[g] << 8 | kCubeLevels[b]);
    const int mean = (Red(rgb) + Green(rgb) + Blue(rgb)) / 3;
    const int step = std::clamp((mean - 8 + 5) / 10, 0, kGreys - 1);
    const auto level = static_cast<std::uint32_t>(8 + 10 * step);
    const std::uint32_t grey = level << 16 | level << 8 | level;
    if (Distance(grey, rgb) < Distance(cube, rgb)) {
        return static_cast<std::uint32_t>(kGreyFirst + step);
    }
    return static_cast<std::uint32_t>(kCubeFirst + 36 * r + 6 * g + b);
}

std::uint32_t Basic16(std::uint32_t rgb) {
    std::uint32_t best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (std::uint32_t i = 0; i < kAnsiColours.size(); ++i) {
        const int d = Distance(kAnsiColours[i], rgb);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

void AppendNumber(std::string& out, std::uint32_t n) {
    out += std::to_string(n);
}

// One colour's SGR parameters: fg (38, 30-37, 90-97) or bg (48, 40-47, 100-107).
void AppendColour(std::string& out, ColourDepth depth, bool background, std::uint32_t colour) {
    if (colour == kTerminalDefault) {
        out += background ? "49" : "39";
        return;
    }
    switch (depth) {
        case ColourDepth::Direct:
            out += background ? "48;2;" : "38;2;";
            AppendNumber(out, colour >> 16 & 0xFF);
            out += ';';
            AppendNumber(out, colour >> 8 & 0xFF);
            out += ';';
            AppendNumber(out, colour & 0xFF);
            return;
        case ColourDepth::Table256:
            out += background ? "48;5;" : "38;5;";
            AppendNumber(out, colour);
            return;
        case ColourDepth::Basic16:
            AppendNumber(out,
                         (colour < 8 ? (background ? 40 : 30) : (background ? 92 : 82)) + colour);
            return;
    }
}

}  // namespace

ColourDepth DepthFromEnvironment(std::string_view colorterm, std::string_view term) {
    if (colorterm == "truecolor" || colorterm == "24bit" || Contains(term, "direct")) {
        return ColourDepth::Direct;
    }
    if (Contains(term, "256")) return ColourDepth::Table256;
    return ColourDepth::Basic16;
}

std::uint32_t NearestColour(ColourDepth depth, std::uint32_t rgb) {
    switch (depth) {
        case ColourDepth::Direct:
            return rgb;
        case ColourDepth::Table256:
            return Table256(rgb);
        case ColourDepth::Basic16:
            return Basic16(rgb);
    }
    return rgb;
}

CellRenderer::Shown CellRenderer::Reduce(const Cell& cell) const {
    auto reduce = [&](std::uint32_t c) {
        return c == kTerminalDefault ? c : NearestColour(depth_, c);
    };
    Shown s{cell.glyph, reduce(cell.fg), reduce(cell.bg)};
    // A space shows no foreground. A character in its background colour stays, as the text
    // action reads it, for what the terminal's own copy and search find.
    if (s.glyph == U' ') s.fg = s.bg;
    return s;
}

std::string CellRenderer::Reset(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    shown_.assign(static_cast<std::size_t>(columns) * rows, Shown{});
    cursor_column_ = cursor_row_ = -1;
    pen_fg_ = pen_bg_ = kTerminalDefault;
    return "\x1b[0m\x1b[2J";
}

void CellRenderer::Write(const Shown& cell, std::string& out) {
    // A space shows its background alone: the foreground stays what it is.
    const bool fg = cell.glyph != U' ' && cell.fg != pen_fg_;
    const bool bg = cell.bg != pen_bg_;
    if (fg || bg) {
        out += "\x1b[";
        if (fg) AppendColour(out, depth_, false, cell.fg);
        if (fg && bg) out += ';';
        if (bg) AppendColour(out, depth_, true, cell.bg);
        out += 'm';
        if (fg) pen_fg_ = cell.fg;
        pen_bg_ = cell.bg;
    }
    AppendUtf8(out, cell.glyph);
    // Without wrapping, the cursor stays in the last column: where it is then is left unknown.
    ++cursor_column_;
    if (cursor_column_ >= columns_) cursor_column_ = cursor_row_ = -1;
}

void CellRenderer::MoveTo(int column, int row, std::string& out) {
    if (cursor_row_ == row && cursor_column_ == column) return;
    std::string move = "\x1b[";
    if (cursor_row_ == row && cursor_column_ >= 0 && cursor_column_ < column) {
        const int gap = column - cursor_column_;
        if (gap > 1) AppendNumber(move, static_cast<std::uint32_t>(gap));
        move += 'C';
        // Writing the cells passed over again may take fewer bytes than the movement.
        std::string again;
        const int saved_column = cursor_column_;
        const std::uint32_t saved_fg = pen_fg_, saved_bg = pen_bg_;
        for (int c = cursor_column_; c < column && again.size() < move.size(); ++c) {
            Write(want_[static_cast<std::size_t>(row * columns_ + c)], again);
        }
        if (again.size() < move.size()) {
            out += again;
            return;
        }
        cursor_column_ = saved_column;
        pen_fg_ = saved_fg;
        pen_bg_ = saved_bg;
    } else {
        if (row > 0 || column > 0) AppendNumber(move, static_cast<std::uint32_t>(row + 1));
        if (column > 0) {
            move += ';';
            AppendNumber(move, static_cast<std::uint32_t>(column + 1));
        }
        move += 'H';
    }
    out += move;
    cursor_column_ = column;
    cursor_row_ = row;
}

bool CellRenderer::SameRow(const std::vector<Shown>& a, int row_a, const std::vector<Shown>& b,
                           int row_b) const {
    return std::equal(a.begin() + row_a * columns_, a.begin() + (row_a + 1) * columns_,
                      b.begin() + row_b * columns_);
}

void CellRenderer::Scroll(std::string& out) {
    int first = 0, last = rows_ - 1;
    while (first <= last && SameRow(want_, first, shown_, first)) ++first;
    while (last >= first && SameRow(want_, last, shown_, last)) --last;
    if (last - first < 2) return;
    // The shift (rows up, positive, or down) under which most rows of the span show what they
    // should; a gain of one row is not worth the region's bytes.
    int best_shift = 0, best_gain = 1;
    for (int shift = -(last - first - 1); shift <= last - first - 1; ++shift) {
        if (shift == 0) continue;
        int gain = 0;
        for (int r = first; r <= last; ++r) {
            const int from = r + shift;  // the row that scrolls to r; outside: a blank comes in
            const bool after =
                from >= first && from <= last
                    ? SameRow(want_, r, shown_, from)
                    : std::all_of(want_.begin() + r * columns_, want_.begin() + (r + 1) * columns_,
                                  [](const Shown& c) { return c == Shown{}; });
            gain += static_cast<int>(after) - static_cast<int>(SameRow(want_, r, shown_, r));
        }
        if (gain > best_gain) {
            best_gain = gain;
            best_shift = shift;
        }
    }
    if (best_shift == 0) return;
    // The rows scrolled in are blank in the terminal's own colours; the region set and reset
    // leaves the cursor at the top left.
    out += "\x1b[0m\x1b[";
    AppendNumber(out, static_cast<std::uint32_t>(first + 1));
    out += ';';
    AppendNumber(out, static_cast<std::uint32_t>(last + 1));
    out += "r\x1b[";
    const int rows = std::abs(best_shift);
    if (rows > 1) AppendNumber(out, static_cast<std::uint32_t>(rows));
    out += best_shift > 0 ? "S\x1b[r" : "T\x1b[r";
    pen_fg_ = pen_bg_ = kTerminalDefault;
    cursor_column_ = cursor_row_ = 0;
    const auto row_at = [&](int r) { return shown_.begin() + r * columns_; };
    if (best_shift > 0) {
        std::copy(row_at(first + best_shift), row_at(last + 1), row_at(first));
        std::fill(row_at(last + 1 - best_shift), row_at(last + 1), Shown{});
    } else {
        std::copy_backward(row_at(first), row_at(last + 1 + best_shift), row_at(last + 1));
        std::fill(row_at(first), row_at(first - best_shift), Shown{});
    }
}

std::string CellRenderer::Draw(const CellScreen& screen) {
    std::string out;
    if (screen.columns != columns_ || screen.rows != rows_) return out;
    want_.resize(screen.cells.size());
    for (std::size_t i = 0; i < screen.cells.size(); ++i) want_[i] = Reduce(screen.cells[i]);
    Scroll(out);
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * columns_ + c);
            if (want_[i] == shown_[i]) continue;
            MoveTo(c, r, out);
            Write(want_[i], out);
            shown_[i] = want_[i];
        }
    }
    return out;
}

}  // namespace retrace::host
