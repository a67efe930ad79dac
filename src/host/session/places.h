// Places of the issue, each with an address written the same way on the command line and in the
// page: "menu", "articles/N", "interviews/N" and "jukebox/N" (N from 1 in the menu's order), and
// ":LINE" after an article or interview for the text line at the top of the reader. A place is
// reached by the keys a reader would press from the start, worked out from the menus and
// texts; the run's own script goes on from there.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/key_script.h"

namespace retrace::assets {
struct Menu;
}

namespace retrace::host {

struct Place {
    enum class Kind { Menu, Article, Interview, JukeBox };
    Kind kind = Kind::Menu;
    int entry = 0;  // from 1; 0 for the main menu
    int line = 1;   // of the text at the top of the reader
    auto operator<=>(const Place&) const = default;
};

// An address that names no place, with every place there is in its message.
struct PlaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The place an address names, or nothing.
std::optional<Place> ParsePlace(std::string_view address);
std::string PlaceAddress(const Place& place);

// The main menu's entry (from 1) that opens a section: the one whose text, blanks aside, is the
// section's menu's name ("Juke Box" for "JukeBox"); 0 for a menu no entry opens.
int MainMenuEntryOf(const assets::Menu& menu);

// Every place, as addresses: a text's range of lines as "articles/1[:1-11]".
std::vector<std::string> PlaceList();

// The key script a reader would play from the start to reach the place, and the time after its
// last key at which the place is reached.
struct PlaceScript {
    std::string text;
    machine::Time reached = 0;
};
PlaceScript ScriptToPlace(const Place& place);

// When the keys to the place an address names have reached it; 0 for no place or an unknown one.
machine::Time PlaceReachedAt(std::string_view address);

// The run's script from the place on: the keys that reach it, then `script` with its times
// counted from the moment the place is reached; the keys to the place have line 0. Throws
// PlaceError for an unknown address.
std::vector<ScriptAction> OpenAt(std::string_view address, std::vector<ScriptAction> script);

}  // namespace retrace::host
