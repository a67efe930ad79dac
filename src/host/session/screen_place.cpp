/*
 * Works out from a frame's text memory which place of the issue is on screen, and puts places into
 * words. PlaceOnScreen first compares memory with the stored texts, then looks for a menu with one
 * highlighted entry; kSections ties each kind of place to its menu and texts. PlaceFollower::Next
 * asks it about each frame, waits until the answer has stood still, and uses NearestPlace to swap
 * a line that no address names for a near one.
 */
#include "host/session/screen_place.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "assets/catalogue.h"
#include "host/session/screen_text.h"
#include "issue/manifest.h"
#include "machine/facts.h"

namespace retrace::host {
namespace {

constexpr std::size_t kRowBytes = machine::kTextColumns * kCellBytes;
// The three background colour bits of a text attribute. The top bit, blink or bright background,
// is left out, so it alone does not count as a highlight.
constexpr std::uint8_t kAttrBackground = 0x70;

struct Section {
    Place::Kind kind;
    const assets::Menu& menu;
    std::span<const assets::Text> texts;  // empty for the juke box
    assets::Id block{};                   // where the texts are stored
};

constexpr std::array<Section, 3> kSections = {{
    {Place::Kind::Article, assets::kArticlesMenu, assets::kArticleTexts, assets::Id::ArticleTexts},
    {Place::Kind::Interview, assets::kInterviewsMenu, assets::kInterviewTexts,
     assets::Id::InterviewTexts},
    {Place::Kind::JukeBox, assets::kJukeBoxMenu, {}},
}};

// Null for the main menu, which has no row in kSections; PlaceTitle relies on that to tell it
// apart.
const Section* SectionOf(Place::Kind kind) {
    const auto* s = std::find_if(kSections.begin(), kSections.end(),
                                 [kind](const Section& section) { return section.kind == kind; });
    return s == kSections.end() ? nullptr : s;
}

std::string_view Trimmed(std::string_view s) {
    const auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// The name a person reads for a menu: the main menu's entry that opens it ("Juke Box" for the
// menu named "JukeBox"), or its own name.
std::string DisplayName(const assets::Menu& menu) {
    const auto squeezed = [](std::string_view s) {
        std::string out;
        for (const char c : s)
            if (c != ' ') out += c;
        return out;
    };
    for (const std::string_view entry : assets::kMainMenu.entries) {
        if (squeezed(entry) == menu.name) return std::string(Trimmed(entry));
    }
    return std::string(menu.name);
}

// The bytes of a text as the reader copies them into text memory.
std::span<const std::uint8_t> StoredText(const Section& section, int entry) {
    // Entries count from 1, so entry must lie in 1 to texts.size(). A first_line of 40 with 25
    // lines shown takes rows 40 to 64 of the block, counted from 0; a range past the block's end
    // gives an empty span.
    const auto& text = section.texts[static_cast<std::size_t>(entry) - 1];
    const auto& block = assets::Get(section.block);
    const auto first = static_cast<std::size_t>(text.first_line) * kRowBytes;
    const auto size = static_cast<std::size_t>(text.lines_shown) * kRowBytes;
    if (first + size > block.size) return {};
    return {block.data + first, size};
}

// The text the reader holds: text memory begins with its bytes.
std::optional<Place> TextInMemory(std::span<const std::uint8_t> memory) {
    for (const Section& section : kSections) {
        for (std::size_t i = 0; i < section.texts.size(); ++i) {
            const int entry = static_cast<int>(i) + 1;
            const auto stored = StoredText(section, entry);
            // An empty stored text has to be passed over, since comparing zero bytes would match
            // whatever is in memory.
            if (!stored.empty() && memory.size() >= stored.size() &&
                std::memcmp(memory.data(), stored.data(), stored.size()) == 0) {
                return Place{section.kind, entry, 1};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ShownMenu> FindMenu(std::span<const std::uint8_t> cells) {
    for (const assets::Menu& menu : assets::kMenus) {
        int lit = 0, lit_count = 0;
        bool shown = true;
        for (std::size_t i = 0; shown && i < menu.entries.size(); ++i) {
            const std::string_view entry = menu.entries[i];
            // The menu's row and column count from 1: with first_row 5 and column 10, the third
            // entry starts at row 6, column 9 counted from 0.
            const std::size_t at = (static_cast<std::size_t>(menu.first_row) - 1 + i) * kRowBytes +
                                   (static_cast<std::size_t>(menu.column) - 1) * kCellBytes;
            if (at + entry.size() * kCellBytes > cells.size()) {
                shown = false;
                break;
            }
            bool entry_lit = false;
            for (std::size_t k = 0; k < entry.size(); ++k) {
                if (cells[at + k * kCellBytes] != static_cast<std::uint8_t>(entry[k])) {
                    shown = false;
                    break;
                }
                entry_lit = entry_lit || (cells[at + k * kCellBytes + 1] & kAttrBackground) != 0;
            }
            if (entry_lit) lit = static_cast<int>(i) + 1, ++lit_count;
        }
        // Exactly one lit entry is asked for, so the same words with no highlight, or with
        // several, are not taken for the menu.
        if (shown && lit_count == 1) return ShownMenu{&menu, lit};
    }
    return std::nullopt;
}

std::string MenuTitle(const assets::Menu& menu) {
    return (menu.name == assets::kMainMenu.name ? std::string(menu.name) : DisplayName(menu)) +
           " menu";
}

std::string MenuAnnouncement(const ShownMenu& shown) {
    const auto& entries = shown.menu->entries;
    return std::string(Trimmed(entries[static_cast<std::size_t>(shown.entry) - 1])) + ", " +
           MenuTitle(*shown.menu) + ", " + std::to_string(shown.entry) + " of " +
           std::to_string(entries.size());
}

std::optional<ShownPlace> PlaceOnScreen(const machine::Frame& frame) {
    if (frame.text.empty()) return std::nullopt;
    // Texts come first because the reader may be scrolled, while a menu is accepted only with the
    // display at the start of memory.
    if (auto place = TextInMemory(frame.text)) {
        // The reader's display start, in scan lines, to the nearest row.
        const int top =
            frame.start / machine::kTextColumns * machine::kTextCellHeight + frame.rowscan;
        place->line = (top + machine::kTextCellHeight / 2) / machine::kTextCellHeight + 1;
        return ShownPlace{*place, true};
    }
    if (frame.start != 0 || frame.rowscan != 0) return std::nullopt;
    const auto visible = frame.text.first(std::min(frame.text.size(), kScreenRows * kRowBytes));
    const auto menu = FindMenu(visible);
    if (!menu) return std::nullopt;
    if (menu->menu->name == assets::kMainMenu.name) return ShownPlace{};
    for (const Section& section : kSections) {
        if (section.menu.name == menu->menu->name) {
            return ShownPlace{Place{section.kind, menu->entry, 1}};
        }
    }
    return std::nullopt;
}

Place NearestPlace(Place place) {
    const Section* section = SectionOf(place.kind);
    if (!section || section->texts.empty()) return Place{place.kind, place.entry, 1};
    // Most lines are reached, and the few that are not have a neighbour that is; the lines past
    // the text's last screenful are none, and line 1 always is.
    place.line = std::max(place.line, 1);
    for (int distance = 0; distance < place.line; ++distance) {
        for (const int line : {place.line - distance, place.line + distance}) {
            const Place candidate{place.kind, place.entry, line};
            if (ParsePlace(PlaceAddress(candidate))) return candidate;
        }
    }
    return Place{place.kind, place.entry, 1};
}

std::string PlaceTitle(const Place& place) {
    const Section* section = SectionOf(place.kind);
    if (!section) return MenuTitle(assets::kMainMenu);
    std::string title =
        DisplayName(section->menu) + " › " +
        std::string(Trimmed(section->menu.entries[static_cast<std::size_t>(place.entry) - 1]));
    if (place.line > 1) title += ", line " + std::to_string(place.line);
    return title;
}

std::string PlaceText(const Place& place) {
    const Section* section = SectionOf(place.kind);
    if (!section || section->texts.empty()) return {};
    return JoinRows(RowsOfCells(StoredText(*section, place.entry)));
}

std::optional<ShownPlace> PlaceFollower::Next(const machine::Frame& frame) {
    const auto shown = PlaceOnScreen(frame);
    if (shown != seen_) {
        seen_ = shown;
        still_frames_ = 0;
        return std::nullopt;
    }
    // Testing for equality gives a place at most once per stay. Were kSettleFrames 3, the first
    // frame would set the count to 0 and the fourth would give the place.
    if (!shown || ++still_frames_ != kSettleFrames) return std::nullopt;
    const ShownPlace nearest{NearestPlace(shown->place), shown->reading};
    // given_ is kept through screens that show no place, so leaving a place and coming straight
    // back to it reports nothing new.
    if (nearest == given_) return std::nullopt;
    given_ = nearest;
    return nearest;
}

}  // namespace retrace::host
