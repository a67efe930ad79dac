// Where the reader is, read off the frames the machine shows: a menu bar of the menus
// drawn where the magazine draws it with one entry highlighted, or a text of the articles or the
// interviews lying in text memory as the reader copied it there, its line at the top of the
// screen taken from the display start. Any other frame (a picture, a page being drawn or slid
// away, the screen cleared between two) leaves the place as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/session/places.h"
#include "machine/vga.h"

namespace retrace::assets {
struct Menu;
}

namespace retrace::host {

// A menu bar of the on a screen shown from the start of text memory, every entry written
// at its place and one highlighted: the menu's section (Menu for the main menu) and that entry,
// from 1.
struct LitMenu {
    Place::Kind kind = Place::Kind::Menu;
    int entry = 0;
};
std::optional<LitMenu> MenuOnScreen(std::span<const std::uint8_t> text);

// The menu bar of a place's section (the main menu's for Menu).
const assets::Menu& MenuOf(Place::Kind kind);

// The highlighted entry and the menu's title, for a listener: "Juke Box, Main menu, 1 of 5".
std::string MenuAnnouncement(const LitMenu& menu);
// A place for a person: "Main menu", "Articles › Fax Tricks", "Interviews › Inkwright, line 40",
// "Juke Box › arab".
std::string PlaceTitle(const Place& place);
// The text of an article or interview as the reader holds it, its rows from the first line, each
// ended by a newline; empty for the other places.
std::string PlaceText(const Place& place);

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
    // Whether the place shown is a text in the reader, not a menu's entry highlighted.
    bool reading() const { return reading_; }

  private:
    std::optional<Place> place_;
    std::optional<Place> read_;
    bool reading_ = false;
};

}  // namespace retrace::host
