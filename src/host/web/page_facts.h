// What the page's touch and gamepad code needs to know of the magazine: the scroll reader's
// physics, so that a fling is played as the arrow keys that give the reader the finger's speed,
// and which menu bar a frame shows with its highlighted entry, so that a tap on an entry is
// played as the arrow keys and Enter that choose it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace retrace::host {

// A menu bar of the issue as a frame shows it. Columns and rows from 1, as the manifest has them.
struct MenuBarOnScreen {
    std::string_view name;
    int column = 0;
    int first_row = 0;
    int count = 0;
    int width = 0;        // of its longest entry, in cells
    int highlighted = 0;  // from 1
    bool operator==(const MenuBarOnScreen&) const = default;
};

// The menu bar that text memory at display start 0 shows (see MenuOnScreen). Nothing for
// another screen.
std::optional<MenuBarOnScreen> FindMenu(std::span<const std::uint8_t> text);

// The reader's physics and the length of a displayed frame, as JSON for the page.
std::string ReaderFactsJson();

}  // namespace retrace::host
