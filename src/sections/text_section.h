// The articles and the interviews: a menu of titles over the section's own page; the chosen text
// is taken from its block by first line and line count and read in the scroll reader (or, for a
// text that fits the screen, shown still until a key). Esc in the menu leaves the section with its
// page at the top of text memory, which the main menu's transition then slides away.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "machine/console.h"
#include "menubar/menu_bar.h"
#include "textmode/scroll_reader.h"
#include "textmode/text_screen.h"

namespace retrace::sections {

struct TextEntry {
    std::uint8_t first_line;  // within the block, counted from 0
    std::uint8_t lines_shown;
    bool still;  // shown as a page until any key, not in the reader
};

struct TextSectionLayout {
    const std::uint8_t* menu_page;
    const std::uint8_t* text_block;
    std::span<const std::string_view> titles;
    std::span<const TextEntry> entries;
    int column;
    int first_row;
    bool sideways_keys;        // Left and Right move the highlight too
    std::uint8_t leave_lines;  // lines of the menu page left in text memory on return
};

class TextSection {
  public:
    TextSection(machine::Console& console, textmode::TextScreen& screen,
                textmode::ScrollReader& reader, const TextSectionLayout& layout)
        : console_(console),
          screen_(screen),
          reader_(reader),
          layout_(layout),
          menu_(console, layout.column, layout.first_row, layout.titles) {}

    // Runs until Esc in the section's menu.
    void Run();

    std::uint8_t menu_selection() const { return menu_selection_; }

  private:
    void ShowMenu();
    void Open(const TextEntry& entry);

    machine::Console& console_;
    textmode::TextScreen& screen_;
    textmode::ScrollReader& reader_;
    TextSectionLayout layout_;
    menubar::MenuBar menu_;
    std::uint8_t menu_selection_ = 0;
    menubar::MenuKey menu_key_ = 0;
};

// The six articles and three interviews, as their menus show them.
inline constexpr std::array<std::string_view, 6> kArticleTitles = {
    "Fax Tricks   ", "New MP3 Group", "Releases     ",
    "Win98        ", "Charts       ", "Xmas         "};
inline constexpr std::array<TextEntry, 6> kArticleEntries = {{{0, 35, false},
                                                              {34, 19, true},
                                                              {52, 26, false},
                                                              {78, 28, false},
                                                              {106, 35, false},
                                                              {140, 32, false}}};
inline constexpr std::array<std::string_view, 3> kIntervieweeNames = {"Tonebrew", "Nullvane",
                                                                      "Inkwright"};
inline constexpr std::array<TextEntry, 3> kInterviewEntries = {
    {{0, 59, false}, {58, 58, false}, {115, 111, false}}};

inline constexpr std::uint8_t kArticleBlockLines = 172;
inline constexpr std::uint8_t kInterviewBlockLines = 226;

TextSectionLayout ArticlesLayout();
TextSectionLayout InterviewsLayout();

}  // namespace retrace::sections
