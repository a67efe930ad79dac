// Where the program writes its menus over the art pages (the manifest's menus), and the frames
// the pages draw around them: the pages leave those cells free (or, on the juke box page, show
// the song names already). Positions are 1-based screen coordinates, as the console takes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "issue/manifest.h"
#include "page.h"

namespace retrace::textpage {

using assets::kArticlesMenu;
using assets::kJukeBoxMenu;
using assets::kMenus;
using assets::Menu;

// The juke box page shows the first four names itself; the program writes the fifth.
inline constexpr int kJukeBoxNamesOnPage = 4;

// The frame on the logo page that holds the main, articles and interviews menus, and the one on
// the juke box page: inside columns and rows (1-based, inclusive), exactly the cells its menus
// write; the border lies one cell out.
struct Box {
    int left, top, right, bottom;
};
constexpr Box CellsWritten(std::initializer_list<Menu> menus) {
    Box box{kColumns, kScreenRows, 0, 0};
    for (const Menu& menu : menus) {
        box.left = std::min(box.left, menu.column);
        box.top = std::min(box.top, menu.first_row);
        box.bottom =
            std::max(box.bottom, menu.first_row + static_cast<int>(menu.entries.size()) - 1);
        for (const std::string_view entry : menu.entries) {
            box.right = std::max(box.right, menu.column + static_cast<int>(entry.size()) - 1);
        }
    }
    return box;
}
inline constexpr Box kLogoMenuBox =
    CellsWritten({assets::kMainMenu, assets::kArticlesMenu, assets::kInterviewsMenu});
inline constexpr Box kJukeBoxMenuBox = CellsWritten({kJukeBoxMenu});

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
