// Text pages on the screen: the mode services, copying pages into text memory, the display start
// with scan-line precision, and the scroll transition between two pages.
//
// A TextPage is 80 cells per line, 2 bytes per cell (character, attribute), 160 bytes per line,
// lines top to bottom without gaps; a page is its first cell and a line count. Text memory is
// 32 KB at B800h: the cell at 1-based column c, row r lies at (r - 1) * 160 + (c - 1) * 2.
#pragma once

#include <cstdint>

#include "machine/console.h"
#include "machine/facts.h"
#include "machine/pc.h"

namespace retrace::textmode {

inline constexpr std::uint16_t kBytesPerLine = machine::kTextBytesPerRow;
inline constexpr std::uint16_t kVisiblePageBytes = machine::kTextPageBytes;  // rows 1 to 25
inline constexpr std::uint16_t kScanLinesPerRow = machine::kTextCellHeight;
// Scan lines from the top of text memory to the first one shown.
using ScrollPosition = std::uint16_t;

class TextScreen {
  public:
    TextScreen(machine::Pc& pc, machine::Console& console) : pc_(pc), console_(console) {}

    // BIOS mode 3: clears text memory, resets display start, row scan, cursor and DAC.
    void SetTextMode();
    // The current mode set again: the same effects for whatever text mode is on.
    void ResetVideoMode();
    // Cursor start register 26h: bit 5 switches the cursor off.
    void HideCursor();
    // Copies line_count lines of the page to text memory at the row; clear = 1 first blanks the
    // visible page to black-on-black zero cells and homes the console cursor. A copy that would
    // pass the end of text memory stops there.
    void PageBlit(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row,
                  std::uint8_t clear);
    // Moves the display start: the start address before the retrace, the preset row scan inside
    // it; returns at the end of the retrace, so one call per displayed frame.
    void SetDisplayStart(ScrollPosition position);
    // The screen slides up and away, text rows 26 to 50 come into view, the page is copied in
    // out of view and slides down; ends with a mode set, so the caller draws its page again.
    void ScrollTransition(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row);

    ScrollPosition transition_position() const { return transition_position_; }

  private:
    void CopyLines(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row);

    machine::Pc& pc_;
    machine::Console& console_;
    ScrollPosition transition_position_ = 0;
};

}  // namespace retrace::textmode
