#include "host/session/place_watch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "host/session/screen_text.h"
#include "issue/manifest.h"
#include "menubar/menu_bar.h"
#include "sections/text_section.h"

namespace retrace::host {
namespace {

constexpr std::size_t kRowBytes = machine::kTextColumns * kCellBytes;
constexpr auto Attribute(std::uint8_t foreground, std::uint8_t background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}
constexpr std::uint8_t kNormal = Attribute(menubar::kNormalForeground, menubar::kNormalBackground);
constexpr std::uint8_t kHighlight =
    Attribute(menubar::kHighlightForeground, menubar::kHighlightBackground);

struct MenuOnScreen {
    Place::Kind kind;
    const assets::Menu& menu;
};
constexpr std::array<MenuOnScreen, 4> kMenus = {{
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
        const std::size_t at = (static_cast<std::size_t>(menu.first_row) - 1 + i) * kRowBytes +
                               (static_cast<std::size_t>(menu.column) - 1) * kCellBytes;
        if (at + entry.size() * kCellBytes > text.size()) return 0;
        const std::uint8_t attribute = text[at + 1];
        if (attribute != kNormal && attribute != kHighlight) return 0;
        for (std::size_t c = 0; c < entry.size(); ++c) {
            if (text[at + c * kCellBytes] != static_cast<std::uint8_t>(entry[c]) ||
                text[at + c * kCellBytes + 1] != attribute) {
                return 0;
            }
        }
        if (attribute == kHighlight) {
            if (highlighted != 0) return 0;
            highlighted = static_cast<int>(i) + 1;
        }
    }
    return highlighted;
}

// The text the reader holds, as the section copies it to the top of text memory: its lines,
// characters and attributes as compiled.
std::optional<Place> TextShown(const machine::Frame& frame) {
    const std::array<std::pair<Place::Kind, sections::TextSectionLayout>, 2> sections = {{
        {Place::Kind::Article, sections::ArticlesLayout()},
        {Place::Kind::Interview, sections::InterviewsLayout()},
    }};
    for (const auto& [kind, layout] : sections) {
        for (std::size_t i = 0; i < layout.texts.size(); ++i) {
            const assets::Text& t = layout.texts[i];
            const auto bytes = static_cast<std::size_t>(t.lines_shown) * kRowBytes;
            const std::uint8_t* first =
                layout.text_block + static_cast<std::size_t>(t.first_line) * kRowBytes;
            if (bytes > frame.text.size() || !std::equal(first, first + bytes, frame.text.begin()))
                continue;
            const int line = t.still ? 1 : frame.start / machine::kTextColumns + 1;
            return Place{kind, static_cast<int>(i) + 1, line};
        }
    }
    return std::nullopt;
}

// A place the frame shows, and whether it is one read: a text, or a juke box entry (a text's
// menu only leads to one).
struct Seen {
    Place place;
    bool read;
};

std::optional<Seen> PlaceShown(const machine::Frame& frame) {
    if (frame.text.empty()) return std::nullopt;
    if (frame.start == 0) {
        for (const MenuOnScreen& m : kMenus) {
            const int entry = HighlightedEntry(frame.text, m.menu);
            if (entry == 0) continue;
            if (m.kind == Place::Kind::Menu) return Seen{Place{}, false};
            return Seen{Place{m.kind, entry, 1}, m.kind == Place::Kind::JukeBox};
        }
    }
    if (const auto text = TextShown(frame)) return Seen{*text, true};
    return std::nullopt;
}

}  // namespace

bool PlaceWatch::Frame(const machine::Frame& frame) {
    const auto seen = PlaceShown(frame);
    if (!seen || seen->place == place_) return false;
    place_ = seen->place;
    if (seen->read) read_ = seen->place;
    return true;
}

}  // namespace retrace::host
