// The menus and texts recognised on a text frame, from the same facts the magazine draws
// them by: which menu shows and which of its entries is lit, which text the reader holds and the
// line at its top. From them, the place a reader is at, written as its address and named for a
// person ("Interviews › Nullvane, line 40").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/session/places.h"
#include "machine/vga.h"

namespace retrace::assets {
struct Menu;  // the facts (issue/manifest.h)
}

namespace retrace::host {

struct ShownMenu {
    const assets::Menu* menu = nullptr;
    int entry = 0;  // the lit one, from 1
};

// The menu whose entries stand, in their characters, where the menu bar writes them on the
// visible cells (160 bytes a row from the picture's top), with exactly one of them lit (a
// background colour).
std::optional<ShownMenu> FindMenu(std::span<const std::uint8_t> visible_cells);

// "Main menu", "Juke Box menu".
std::string MenuTitle(const assets::Menu& menu);
// The lit entry and the menu's title, for a listener: "Juke Box, Main menu, 1 of 5".
std::string MenuAnnouncement(const ShownMenu& shown);

// A place as a screen shows it: in the reader, or a menu's entry lit.
struct ShownPlace {
    Place place;
    bool reading = false;  // the article or interview in the reader
    auto operator<=>(const ShownPlace&) const = default;
};

// The place the frame shows, its line as the reader's display start has it (unchecked against
// the lines a place can have): the main menu, a section's menu by its lit entry, or a text in the
// reader. Nothing for any other screen.
std::optional<ShownPlace> PlaceOnScreen(const machine::Frame& frame);

// The nearest place to `place` that an address can name: a line the reader's keys can reach.
Place NearestPlace(Place place);

// "Main menu", "Articles › Fax Tricks", "Interviews › Nullvane, line 40", "Juke Box › arab".
std::string PlaceTitle(const Place& place);

// The text of an article or interview as the reader holds it, its rows from the first line each
// ended by a newline; empty for the other places.
std::string PlaceText(const Place& place);

// The place a run is at, frame by frame: a place once its screen has stood for a moment, and
// only when it differs from the last one given.
class PlaceFollower {
  public:
    // Frames a place's screen stands before it counts: about 0.3 s.
    static constexpr int kSettleFrames = 20;

    std::optional<ShownPlace> Next(const machine::Frame& frame);

  private:
    std::optional<ShownPlace> seen_;
    int still_frames_ = 0;
    std::optional<ShownPlace> given_;
};

}  // namespace retrace::host
