// Where the reader is, read off the frames the machine shows: a menu bar of the menus
// drawn where the magazine draws it with one entry highlighted, or a text of the articles or the
// interviews lying in text memory as the reader copied it there, its line at the top of the
// screen taken from the display start. Any other frame (a picture, a page being drawn or slid
// away, the screen cleared between two) leaves the place as it was.
#pragma once

#include <optional>

#include "host/session/places.h"
#include "machine/vga.h"

namespace retrace::host {

class PlaceWatch {
  public:
    // Takes a displayed frame; true when the place has changed.
    bool Frame(const machine::Frame& frame);

    // The place shown: the main menu, a section's menu with its highlighted entry (which the
    // address of that entry opens), or a text at its top line. Nothing before the main menu.
    std::optional<Place> place() const { return place_; }
    // The last text read, at its top line, or the last juke box entry highlighted; else the
    // place shown.
    std::optional<Place> last_read() const { return read_ ? read_ : place_; }

  private:
    std::optional<Place> place_;
    std::optional<Place> read_;
};

}  // namespace retrace::host
