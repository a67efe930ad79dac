// The text screen followed frame by frame, for a text layer over the picture that a person
// selects, copies and searches, and a screen reader reads: which frames change the rows, where in
// text memory the picture's top scan line lies, and what to announce. A new page is announced once
// it stands still: its text, the display start and the colours unchanged for a moment, or its text
// and the display start for longer (under raster bars the colours never rest); so is the screen the
// reader's scrolling comes to rest on, and nothing while it moves. A page with one of the issue's
// menus is announced as the menu's lit entry and its title. A highlight moved onto a menu entry is
// announced at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace retrace::host {

// Frames a new page must stand still before it is announced: about 0.3 s with its colours at
// rest too, 1.5 s while they change.
inline constexpr int kPageSettleFrames = 20;
inline constexpr int kPageSettleFramesInColour = 105;

class TextFeed {
  public:
    struct Change {
        bool rows = false;         // rows() differ from those of the last change
        bool moved = false;        // top() moved
        bool page = false;         // a new page stands still: the announcement reads it
        bool screen = false;       // a page or a scrolled screen stands still: the same
        std::string announcement;  // empty: nothing to say
    };

    Change Next(const machine::Frame& frame);

    // The visible rows (see VisibleRows); none in a graphics mode.
    const std::vector<std::string>& rows() const { return rows_; }
    // The scan line of text memory at the picture's top, counted from its first row: the start
    // address's row times 16 plus the row scan. The rows begin with row top() / 16, whose first
    // top() % 16 scan lines are above the picture.
    int top() const { return top_; }
    // The whole text in text memory as the last text frame left it (see WholeText).
    std::string whole_text() const;

  private:
    std::vector<std::uint8_t> memory_;  // text memory of the last text frame
    std::vector<std::uint8_t> cells_;   // its visible cells
    std::vector<std::string> rows_;
    std::uint16_t start_ = 0;
    std::uint8_t rowscan_ = 0;
    int top_ = 0;
    bool page_pending_ = false;  // a screen to read once it stands still
    bool text_pending_ = false;  // and it is a new page
    int still_frames_ = 0;       // text and display start unchanged
    int quiet_frames_ = 0;       // and no DAC write
};

// The words of rows of cells for a listener: line drawing, blocks and shading read as blanks,
// runs of blanks as one, empty rows left out; rows end with a newline.
std::string SpokenText(const std::vector<std::uint8_t>& cells);

}  // namespace retrace::host
