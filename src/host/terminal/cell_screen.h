// A frame as a terminal's character cells: each a character and two 24-bit colours.
//
// A text frame gives its 80 by 25 cells, the rows the display start and row scan put at the top
// (as the `text` action reads them), each character through the CP437 table. The colours are read
// off the composed picture, not the DAC at the frame's end: each line was drawn with the DAC as it
// stood then, so a colour the program changes in the blank of every scan line (the raster bars)
// shows as each row's own shade, and a blinking cell in its dark phase shows its foreground in its
// background colour. A picture frame gives half blocks: see PictureCells.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/vga.h"

namespace retrace::host {

struct Cell {
    char32_t glyph = U' ';
    std::uint32_t fg = 0, bg = 0;  // 0x00RRGGBB
    bool operator==(const Cell&) const = default;
};

// A blank (a space, or a cell the text action reads as a blank) is a space that carries its
// background as its foreground too, so that a change no one can see is no change.
struct CellScreen {
    int columns = 0, rows = 0;
    std::vector<Cell> cells;  // row-major

    CellScreen() = default;
    CellScreen(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}
    Cell& at(int column, int row) {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }
    const Cell& at(int column, int row) const {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }
    bool operator==(const CellScreen&) const = default;
};

// The upper half block: its foreground the upper pixel, its background the lower.
inline constexpr char32_t kUpperHalfBlock = U'\u2580';

// The 80 by 25 cells of a text frame; empty for a graphics frame.
CellScreen TextCells(const machine::Frame& frame);

// A picture of width by height pixels (0x00RRGGBB) shown at 4:3 in half blocks, two pixels of the
// terminal a cell, as large as fits in columns by rows cells. cell_aspect is a cell's height over
// its width (2 on most terminals). The cells hold the picture alone; the caller centres them.
CellScreen PictureCells(std::span<const std::uint32_t> pixels, int width, int height, int columns,
                        int rows, double cell_aspect);

}  // namespace retrace::host
