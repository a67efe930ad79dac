// The magazine's screen in a terminal of any size: a text frame's 80 by 25 cells in the middle, a
// picture as large as fits at 4:3, what lies around them in the terminal's own colours; in a
// terminal too small for the text, one line that asks for more room.
#pragma once

#include <string>

#include "host/terminal/cell_renderer.h"
#include "host/terminal/cell_screen.h"
#include "machine/vga.h"

namespace retrace::host {

class TerminalView {
  public:
    explicit TerminalView(ColourDepth depth) : renderer_(depth) {}

    // The terminal is columns by rows cells, each cell_aspect times as high as it is wide; the
    // next Draw clears it and draws everything afresh.
    void Resize(int columns, int rows, double cell_aspect);
    // Whether the text screen fits.
    bool fits() const;
    // Appends the bytes that bring the terminal to show the frame, or, where it does not fit,
    // the request for room.
    void Draw(const machine::Frame& frame, std::string& out);

  private:
    void Compose(const machine::Frame& frame);
    void Place(const CellScreen& screen);

    CellRenderer renderer_;
    int columns_ = 0, rows_ = 0;
    double cell_aspect_ = 2;
    bool cleared_ = false;
    CellScreen canvas_;  // the whole terminal
};

}  // namespace retrace::host
