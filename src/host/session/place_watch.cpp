/*
 * Compares a frame's text memory with the known cells of the menus and texts to tell which place
 * is on screen, and words places for a person. PlaceWatch::Frame asks PlaceShown, which tries the
 * menus when the display starts at 0 and then the texts; a frame that matches neither changes
 * nothing. Entries and lines count from 1, so they are reduced by one before they index a table.
 * The titles take their names from the same menus that the matching uses.
 */
#include "host/session/place_watch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "host/session/screen_text.h"
#include "issue/manifest.h"
#include "menubar/menu_bar.h"
#include "sections/text_section.h"

namespace retrace::host {
namespace {

constexpr std::size_t kRowBytes = machine::kTextColumns * kCellBytes;
// Background in the high four bits, foreground in the low four: foreground 15 on background 1
// gives 0x1F.
constexpr auto Attribute(std::uint8_t foreground, std::uint8_t background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}
constexpr std::uint8_t kNormal = Attribute(menubar::kNormalForeground, menubar::kNormalBackground);
constexpr std::uint8_t kHighlight =
    Attribute(menubar::kHighlightForeground, menubar::kHighlightBackground);

struct SectionMenu {
    Place::Kind kind;
    const assets::Menu& menu;
};
// MenuOf dereferences its search of this table unchecked, so each kind of place needs a row here.
constexpr std::array<SectionMenu, 4> kMenus = {{
    {Place::Kind::Menu, assets::kMainMenu},
    {Place::Kind::Article, assets::kArticlesMenu},
    {Place::Kind::Interview, assets::kInterviewsMenu},
    {Place::Kind::JukeBox, assets::kJukeBoxMenu},
}};

// The entry (from 1) a menu bar highlights on a screen shown from the start of text memory: every
// entry written at its place, the one highlighted, the others plain. 0 when the menu is not there
// whole.
int HighlightedEntry(std::span<const std::uint8_t> text, const assets::Menu& menu) {
    int highlighted = 0;
    for (std::size_t i = 0; i < menu.entries.size(); ++i) {
        const std::string_view entry = menu.entries[i];
        // The menu's row and column count from 1: for first_row 3 and column 5, entry 0 starts at
        // 2 * kRowBytes + 4 * kCellBytes, and each later entry one row below.
        const std::size_t at = (static_cast<std::size_t>(menu.first_row) - 1 + i) * kRowBytes +
                               (static_cast<std::size_t>(menu.column) - 1) * kCellBytes;
        if (at + entry.size() * kCellBytes > text.size()) return 0;
        const std::uint8_t attribute = text[at + 1];
        // The first cell sets the attribute for the whole entry; a cell that differs further on
        // rejects the menu, so a half-drawn bar does not match.
        if (attribute != kNormal && attribute != kHighlight) return 0;
        for (std::size_t c = 0; c < entry.size(); ++c) {
            if (text[at + c * kCellBytes] != static_cast<std::uint8_t>(entry[c]) ||
                text[at + c * kCellBytes + 1] != attribute) {
                return 0;
            }
        }
        if (attribute == kHighlight) {
            // Two highlighted entries are no valid menu state; with none highlighted the result
            // stays 0 too.
            if (highlighted != 0) return 0;
            highlighted = static_cast<int>(i) + 1;
        }
    }
    return highlighted;
}

std::string_view Trimmed(std::string_view s) {
    // For a string of spaces alone the search gives npos, and npos + 1 wraps to 0, so the result
    // is empty.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// A section's name for a person: the main menu's entry that opens it ("Juke Box" for the menu
// named "JukeBox").
std::string SectionName(const assets::Menu& menu) {
    const int entry = MainMenuEntryOf(menu);
    if (entry == 0) return std::string(menu.name);
    return std::string(Trimmed(assets::kMainMenu.entries[static_cast<std::size_t>(entry) - 1]));
}

std::array<std::pair<Place::Kind, sections::TextSectionLayout>, 2> TextSections() {
    return {{
        {Place::Kind::Article, sections::ArticlesLayout()},
        {Place::Kind::Interview, sections::InterviewsLayout()},
    }};
}

// A text's bytes as the section copies them to the top of text memory: its lines, characters and
// attributes as compiled.
std::span<const std::uint8_t> TextBytes(const sections::TextSectionLayout& layout,
                                        const assets::Text& t) {
    return {layout.text_block + static_cast<std::size_t>(t.first_line) * kRowBytes,
            static_cast<std::size_t>(t.lines_shown) * kRowBytes};
}

// The text the reader holds.
std::optional<Place> TextShown(const machine::Frame& frame) {
    for (const auto& [kind, layout] : TextSections()) {
        for (std::size_t i = 0; i < layout.texts.size(); ++i) {
            const assets::Text& t = layout.texts[i];
            const auto bytes = TextBytes(layout, t);
            // The size is tested first because std::equal is given no end for the frame's side and
            // would read past it.
            if (bytes.size() > frame.text.size() ||
                !std::equal(bytes.begin(), bytes.end(), frame.text.begin()))
                continue;
            const int line = t.still ? 1 : frame.start / machine::kTextColumns + 1;
            // The index in the layout becomes the menu entry, so the texts must stand in the order
            // of their section's menu.
            return Place{kind, static_cast<int>(i) + 1, line};
        }
    }
    return std::nullopt;
}

// A place the frame shows, whether it is one read (a text, or a juke box entry: a text's menu
// only leads to one), and whether it is a text in the reader.
struct Seen {
    Place place;
    bool read;
    bool in_reader = false;
};

std::optional<Seen> PlaceShown(const machine::Frame& frame) {
    if (frame.text.empty()) return std::nullopt;
    // Menu cells are looked up from the start of text memory, which is the top of the screen only
    // while the display start is 0.
    if (frame.start == 0) {
        if (const auto lit = MenuOnScreen(frame.text)) {
            // The main menu is one place whichever entry is lit, so moving its highlight does not
            // count as a change.
            if (lit->kind == Place::Kind::Menu) return Seen{Place{}, false};
            return Seen{Place{lit->kind, lit->entry, 1}, lit->kind == Place::Kind::JukeBox};
        }
    }
    if (const auto text = TextShown(frame)) return Seen{*text, true, true};
    return std::nullopt;
}

}  // namespace

const assets::Menu& MenuOf(Place::Kind kind) {
    return std::find_if(kMenus.begin(), kMenus.end(),
                        [kind](const SectionMenu& m) { return m.kind == kind; })
        ->menu;
}

std::optional<LitMenu> MenuOnScreen(std::span<const std::uint8_t> text) {
    for (const SectionMenu& m : kMenus) {
        if (const int entry = HighlightedEntry(text, m.menu)) return LitMenu{m.kind, entry};
    }
    return std::nullopt;
}

std::string MenuAnnouncement(const LitMenu& lit) {
    const assets::Menu& menu = MenuOf(lit.kind);
    // The main menu is not opened by an entry of its own, so its name is used as it stands.
    const std::string title =
        lit.kind == Place::Kind::Menu ? std::string(menu.name) : SectionName(menu);
    return std::string(Trimmed(menu.entries[static_cast<std::size_t>(lit.entry) - 1])) + ", " +
           title + " menu, " + std::to_string(lit.entry) + " of " +
           std::to_string(menu.entries.size());
}

std::string PlaceTitle(const Place& place) {
    const assets::Menu& menu = MenuOf(place.kind);
    if (place.kind == Place::Kind::Menu) return std::string(menu.name) + " menu";
    std::string title =
        SectionName(menu) + " › " +
        std::string(Trimmed(menu.entries[static_cast<std::size_t>(place.entry) - 1]));
    if (place.line > 1) title += ", line " + std::to_string(place.line);
    return title;
}

std::string PlaceText(const Place& place) {
    for (const auto& [kind, layout] : TextSections()) {
        if (kind == place.kind) {
            return JoinRows(RowsOfCells(
                TextBytes(layout, layout.texts[static_cast<std::size_t>(place.entry) - 1])));
        }
    }
    return {};
}

bool PlaceWatch::Frame(const machine::Frame& frame) {
    const auto seen = PlaceShown(frame);
    if (seen) reading_ = seen->in_reader;
    if (!seen || seen->place == place_) return false;
    place_ = seen->place;
    if (seen->read) read_ = seen->place;
    return true;
}

}  // namespace retrace::host
