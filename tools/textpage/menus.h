// Where the program writes its menus over the art pages, and what it writes: the pages are drawn
// to leave these cells free (or, on the juke box page, to show the song names already).
// Positions are 1-based screen coordinates, as the console takes them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "page.h"

namespace retrace::textpage {

struct Menu {
    std::string_view name;
    int column;     // of every entry
    int first_row;  // entry i on first_row + i - 1
    std::span<const std::string_view> entries;
};

inline constexpr std::array<std::string_view, 5> kMainMenuEntries = {
    "Juke Box  ", "Articles  ", "Interviews", "Reviews   ", "Exit      "};
inline constexpr std::array<std::string_view, 6> kArticleTitles = {
    "Fax Tricks   ", "New MP3 Group", "Releases     ",
    "Win98        ", "Charts       ", "Xmas         "};
inline constexpr std::array<std::string_view, 3> kIntervieweeNames = {"Tonebrew", "Nullvane",
                                                                      "Inkwright"};
inline constexpr std::array<std::string_view, 5> kJukeBoxSongNames = {
    "jazzpop   ", "neointro  ", "arab      ", "gameover  ", "fight      "};
// The juke box page shows the first four names itself; the program writes the fifth.
inline constexpr int kJukeBoxNamesOnPage = 4;

inline constexpr Menu kMainMenu{"main", 61, 4, kMainMenuEntries};
inline constexpr Menu kArticlesMenu{"articles", 61, 2, kArticleTitles};
inline constexpr Menu kInterviewsMenu{"interviews", 61, 2, kIntervieweeNames};
inline constexpr Menu kJukeBoxMenu{"jukebox", 59, 15, kJukeBoxSongNames};
inline constexpr std::array<Menu, 4> kMenus = {kMainMenu, kArticlesMenu, kInterviewsMenu,
                                               kJukeBoxMenu};

// The frame on the logo page that holds the main, articles and interviews menus, and the one on
// the juke box page: inside columns and rows (1-based, inclusive); the border lies one cell out.
struct Box {
    int left, top, right, bottom;
};
inline constexpr Box kLogoMenuBox{61, 2, 73, 8};
inline constexpr Box kJukeBoxMenuBox{59, 15, 69, 19};

// Writes a menu over a page as the program does, the first `highlighted` entry (1-based, 0 for
// none) in white on blue and the others in light grey on black.
inline void DrawMenu(Page& page, const Menu& menu, int highlighted) {
    for (std::size_t i = 0; i < menu.entries.size(); ++i) {
        const int row = menu.first_row + static_cast<int>(i) - 1;
        if (row >= page.lines) break;
        const std::uint8_t attribute =
            static_cast<int>(i) + 1 == highlighted ? kWhiteOnBlue : kLightGreyOnBlack;
        for (std::size_t c = 0; c < menu.entries[i].size(); ++c) {
            page.At(row, menu.column - 1 + static_cast<int>(c)) =
                Cell{static_cast<std::uint8_t>(menu.entries[i][c]), attribute};
        }
    }
}

}  // namespace retrace::textpage
