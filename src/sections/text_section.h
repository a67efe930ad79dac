// The articles and the interviews: a menu of titles over the section's own page; the chosen text
// is taken from its block by first line and line count and read in the scroll reader (or, for a
// text that fits the screen, shown still until a key). Esc in the menu leaves the section with its
// page at the top of text memory, which the main menu's transition then slides away.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "issue/manifest.h"
#include "machine/console.h"
#include "menubar/menu_bar.h"
#include "textmode/scroll_reader.h"
#include "textmode/text_screen.h"

namespace retrace::sections {

struct TextSectionLayout {
    const std::uint8_t* menu_page;
    std::uint8_t menu_page_lines;
    const std::uint8_t* text_block;
    assets::Menu menu;
    std::span<const assets::Text> texts;  // one for each entry of the menu
    bool sideways_keys;                   // Left and Right move the highlight too
    std::uint8_t leave_lines;             // lines of the menu page left in text memory on return
};

class TextSection {
  public:
    TextSection(machine::Console& console, textmode::TextScreen& screen,
                textmode::ScrollReader& reader, const TextSectionLayout& layout)
        : console_(console),
          screen_(screen),
          reader_(reader),
          layout_(layout),
          menu_(console, layout.menu.column, layout.menu.first_row, layout.menu.entries) {}

    // Runs until Esc in the section's menu.
    void Run();

    std::uint8_t menu_selection() const { return menu_selection_; }

  private:
    void ShowMenu();
    void Open(const assets::Text& text);

    machine::Console& console_;
    textmode::TextScreen& screen_;
    textmode::ScrollReader& reader_;
    TextSectionLayout layout_;
    menubar::MenuBar menu_;
    std::uint8_t menu_selection_ = 0;
    menubar::MenuKey menu_key_ = 0;
};

// The sections of the manifest's Articles and Interviews menus, over the catalogue's assets.
TextSectionLayout ArticlesLayout();
TextSectionLayout InterviewsLayout();

}  // namespace retrace::sections
