#include "host/terminal/cell_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "formats/cp437.h"
#include "formats/vga_font.h"
#include "host/session/screen_text.h"
#include "machine/facts.h"

namespace retrace::host {
namespace {

constexpr int kDotsPerCell = 9;
// In the line-drawing range the ninth dot repeats the eighth, so that lines join.
constexpr std::uint8_t kLineGraphicsFirst = 0xC0, kLineGraphicsLast = 0xDF;
constexpr std::uint8_t kAttrForeground = 0x0F;
constexpr std::uint8_t kAttrBlink = 0x80;
constexpr int kBackgroundShift = 4;
constexpr std::uint8_t kBackgroundIndex = 0x07;

// The glyph lines a cell's colours are read from, the middle first: a colour that changes from
// line to line is read where the eye places the row.
constexpr std::array<int, 16> kSampleOrder = {8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 0};

// The colours of the sixteen attribute colours before any program changes the DAC, for a frame
// that carries no picture.
constexpr std::array<std::uint32_t, 16> kDefaultColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Whether dot `dot` (0-8) of a glyph line is lit.
bool Lit(std::uint8_t character, std::uint8_t bits, int dot) {
    if (dot == 8) {
        return character >= kLineGraphicsFirst && character <= kLineGraphicsLast && (bits & 1);
    }
    return (bits >> (7 - dot) & 1) != 0;
}

// What one cell's pixels say of its two colours.
struct CellColours {
    std::optional<std::uint32_t> fg, bg;
};

CellColours ReadCell(const machine::Frame& frame, int column, int top_line,
                     std::uint8_t character) {
    CellColours found;
    const std::uint8_t* glyph = vgafont::Glyph(character);
    const int x0 = column * kDotsPerCell;
    for (const int line : kSampleOrder) {
        const int y = top_line + line;
        if (y < 0 || y >= frame.height) continue;
        const std::uint32_t* row = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width;
        // The ninth dot first: it is the background but in the line-drawing range.
        for (const int dot : {8, 0, 1, 2, 3, 4, 5, 6, 7}) {
            auto& colour = Lit(character, glyph[line], dot) ? found.fg : found.bg;
            if (!colour) colour = row[x0 + dot];
        }
        if (found.fg && found.bg) break;
    }
    return found;
}

}  // namespace

CellScreen TextCells(const machine::Frame& frame) {
    if (frame.text.empty()) return {};
    const int columns = machine::kTextColumns, rows = machine::kTextRows;
    CellScreen screen(columns, rows);
    const std::vector<std::uint8_t> cells = VisibleCells(frame);
    const bool picture =
        frame.width == columns * kDotsPerCell &&
        frame.pixels.size() >= static_cast<std::size_t>(frame.width) * frame.height;
    // The first row's top scan lines lie above the picture while the row scan is not 0.
    const int first_line = -(frame.rowscan % machine::kTextCellHeight);
    std::vector<CellColours> read(static_cast<std::size_t>(columns));
    for (int r = 0; r < rows; ++r) {
        // Each attribute colour as this row shows it, for a cell whose own pixels show only one
        // of its colours (a full block); cells in their dark blink phase are left out.
        std::array<std::optional<std::uint32_t>, 16> row_colour{};
        const int top_line = first_line + r * machine::kTextCellHeight;
        for (int c = 0; c < columns; ++c) {
            const std::size_t at = static_cast<std::size_t>(r * columns + c) * kCellBytes;
            const std::uint8_t character = cells[at], attribute = cells[at + 1];
            auto& colours = read[static_cast<std::size_t>(c)];
            colours = {};
            if (picture) colours = ReadCell(frame, c, top_line, character);
            if (attribute & kAttrBlink) continue;
            const int fg = attribute & kAttrForeground;
            const int bg = attribute >> kBackgroundShift & kBackgroundIndex;
            if (colours.fg && !row_colour[fg]) row_colour[fg] = colours.fg;
            if (colours.bg && !row_colour[bg]) row_colour[bg] = colours.bg;
        }
        for (int c = 0; c < columns; ++c) {
            const std::size_t at = static_cast<std::size_t>(r * columns + c) * kCellBytes;
            const std::uint8_t character = cells[at], attribute = cells[at + 1];
            const auto& colours = read[static_cast<std::size_t>(c)];
            const int fg = attribute & kAttrForeground;
            const int bg = attribute >> kBackgroundShift & kBackgroundIndex;
            Cell& cell = screen.at(c, r);
            cell.bg = colours.bg.value_or(row_colour[bg].value_or(kDefaultColours[bg]));
            cell.fg = colours.fg.value_or(
                row_colour[fg].value_or(picture ? cell.bg : kDefaultColours[fg]));
            if (BlankCell(character, attribute)) {
                cell.glyph = U' ';
                cell.fg = cell.bg;
            } else {
                cell.glyph = cp437::kToUnicode[character];
            }
        }
    }
    return screen;
}

CellScreen PictureCells(std::span<const std::uint32_t> pixels, int width, int height, int columns,
                        int rows, double cell_aspect) {
    if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * height) {
        return {};
    }
    // The terminal's pixels, two to a cell, are cell_aspect / 2 as high as they are wide.
    const double pixel_aspect = cell_aspect / 2;
    int across = static_cast<int>(std::lround(4.0 / 3.0 * 2 * rows * pixel_aspect));
    int down = 2 * rows;
    if (across > columns) {
        across = columns;
        down = std::min(2 * rows, static_cast<int>(std::lround(columns * 0.75 / pixel_aspect)));
    }
    down -= down % 2;
    if (across < 1 || down < 2) return {};
    CellScreen screen(across, down / 2);
    // Each pixel of the terminal: the mean of the picture's pixels under it.
    auto span_of = [](int i, int n, int size) {
        const int first = static_cast<int>(static_cast<long long>(i) * size / n);
        const int end = static_cast<int>(static_cast<long long>(i + 1) * size / n);
        return std::pair{first, std::max(end, first + 1)};
    };
    std::vector<std::uint32_t> mean(static_cast<std::size_t>(across) * down);
    for (int ty = 0; ty < down; ++ty) {
        const auto [y0, y1] = span_of(ty, down, height);
        for (int tx = 0; tx < across; ++tx) {
            const auto [x0, x1] = span_of(tx, across, width);
            std::uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
                for (int x = x0; x < x1; ++x) {
                    r += row[x] >> 16 & 0xFF;
                    g += row[x] >> 8 & 0xFF;
                    b += row[x] & 0xFF;
                    ++n;
                }
            }
            mean[static_cast<std::size_t>(ty) * across + tx] =
                (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
        }
    }
    for (int r = 0; r < screen.rows; ++r) {
        for (int c = 0; c < across; ++c) {
            Cell& cell = screen.at(c, r);
            cell.fg = mean[static_cast<std::size_t>(2 * r) * across + c];
            cell.bg = mean[static_cast<std::size_t>(2 * r + 1) * across + c];
            cell.glyph = cell.fg == cell.bg ? U' ' : kUpperHalfBlock;
        }
    }
    return screen;
}

}  // namespace retrace::host
