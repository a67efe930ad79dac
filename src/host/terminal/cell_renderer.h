// Cells to the bytes a terminal draws them from: the cells that differ from what the terminal
// shows, each reached by the shortest cursor movement, in colours the terminal has, the colours set
// only where they change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal/cell_screen.h"

namespace retrace::host {

// The colours a terminal says it has: 24-bit, the 256 of xterm's table, or the 16 of ANSI.
enum class ColourDepth : std::uint8_t { Direct, Table256, Basic16 };

// What COLORTERM and TERM (either may be empty) say: "truecolor" or "24bit" in COLORTERM is 24-bit
// colour; a TERM that names 256 colours, or the 24-bit "direct" of terminfo, is what it says; any
// other terminal is taken to have the 16.
ColourDepth DepthFromEnvironment(std::string_view colorterm, std::string_view term);

// A colour of a cell that is not 0x00RRGGBB: the terminal's own foreground or background, for what
// lies around the magazine's screen.
inline constexpr std::uint32_t kTerminalDefault = 0xFF000000;

// The colour of the depth nearest to rgb, as the number SGR names it by: rgb itself for Direct, an
// entry of xterm's colour cube or grey ramp (16-255) for Table256, an ANSI colour (0-15, 8-15
// the bright ones) for Basic16.
std::uint32_t NearestColour(ColourDepth depth, std::uint32_t rgb);

class CellRenderer {
  public:
    explicit CellRenderer(ColourDepth depth) : depth_(depth) {}

    // The terminal, columns by rows, is cleared to its own colours: the bytes that do so.
    std::string Reset(int columns, int rows);
    // The bytes that make the terminal show `screen`, which is of its size (see Reset).
    std::string Draw(const CellScreen& screen);

    ColourDepth depth() const { return depth_; }

  private:
    struct Shown {
        char32_t glyph = U' ';
        std::uint32_t fg = kTerminalDefault, bg = kTerminalDefault;  // colours as SGR names them
        bool operator==(const Shown&) const = default;
    };
    Shown Reduce(const Cell& cell) const;
    // Writes a cell where the cursor stands, the pen's colours changed as it needs.
    void Write(const Shown& cell, std::string& out);
    // Brings the cursor to a cell of the row it is on or another, by the fewest bytes: a
    // movement, or writing again the cells it passes over that already show what they should.
    void MoveTo(int column, int row, std::string& out);
    // Scrolls the rows that moved, where that leaves fewer rows to send.
    void Scroll(std::string& out);
    bool SameRow(const std::vector<Shown>& a, int row_a, const std::vector<Shown>& b,
                 int row_b) const;

    ColourDepth depth_;
    int columns_ = 0, rows_ = 0;
    std::vector<Shown> shown_;
    std::vector<Shown> want_;
    // The cursor, where known (-1: not), and the colours the next character takes.
    int cursor_column_ = -1, cursor_row_ = -1;
    std::uint32_t pen_fg_ = kTerminalDefault, pen_bg_ = kTerminalDefault;
};

// The modes the magazine's screen runs in: the alternate screen, the cursor hidden, no wrap at the
// right margin (a character in the last column would otherwise scroll the last row); and those
// given back, the terminal's own colours with them.
inline constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
inline constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

}  // namespace retrace::host
