/*
 * Lays each frame out on a canvas the size of the terminal, then appends the renderer's bytes for
 * it. Resize only records the new size. The next Draw resets the renderer and remakes the canvas
 * before Compose fills it, so the sizes agree.
 */
#include "host/terminal/terminal_view.h"

#include <algorithm>

#include "machine/facts.h"

namespace retrace::host {
namespace {

constexpr Cell kAround{U' ', kTerminalDefault, kTerminalDefault};

}  // namespace

void TerminalView::Resize(int columns, int rows, double cell_aspect) {
    columns_ = std::max(columns, 0);
    rows_ = std::max(rows, 0);
    cell_aspect_ = cell_aspect > 0 ? cell_aspect : 2;
    cleared_ = false;
}

bool TerminalView::fits() const {
    return columns_ >= machine::kTextColumns && rows_ >= machine::kTextRows;
}

void TerminalView::Place(const CellScreen& screen) {
    // The screen must be no larger than the canvas, or the copy would run outside its row. An
    // 80x25 screen in 101x30 cells starts at column 10, row 2; the odd cells fall right and below.
    const int left = (columns_ - screen.columns) / 2, top = (rows_ - screen.rows) / 2;
    for (int r = 0; r < screen.rows; ++r) {
        std::copy_n(screen.cells.begin() + r * screen.columns, screen.columns,
                    canvas_.cells.begin() + (top + r) * columns_ + left);
    }
}

void TerminalView::Compose(const machine::Frame& frame) {
    std::fill(canvas_.cells.begin(), canvas_.cells.end(), kAround);
    if (!fits()) {
        const std::string ask = "Retrace needs a terminal of at least 80x25; this one is " +
                                std::to_string(columns_) + "x" + std::to_string(rows_) + ".";
        // Cut off at the terminal's width, not wrapped.
        for (int c = 0; c < columns_ && c < static_cast<int>(ask.size()); ++c) {
            canvas_.at(c, 0).glyph = static_cast<char32_t>(ask[static_cast<std::size_t>(c)]);
        }
        return;
    }
    if (!frame.text.empty()) {
        Place(TextCells(frame));
    } else {
        Place(PictureCells(frame.pixels, frame.width, frame.height, columns_, rows_, cell_aspect_));
    }
}

void TerminalView::Draw(const machine::Frame& frame, std::string& out) {
    // With no cells, cleared_ stays as it was, so a pending reset waits for a usable size.
    if (columns_ == 0 || rows_ == 0) return;
    if (!cleared_) {
        out += renderer_.Reset(columns_, rows_);
        canvas_ = CellScreen(columns_, rows_);
        cleared_ = true;
    }
    Compose(frame);
    out += renderer_.Draw(canvas_);
}

}  // namespace retrace::host
