#include "host/web/page_facts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "host/session/key_script.h"
#include "host/session/screen_text.h"
#include "issue/manifest.h"
#include "machine/facts.h"
#include "menubar/menu_bar.h"
#include "textmode/scroll_reader.h"

namespace retrace::host {
namespace {

constexpr std::array<const assets::Menu*, 4> kMenus = {
    &assets::kMainMenu, &assets::kArticlesMenu, &assets::kInterviewsMenu, &assets::kJukeBoxMenu};
constexpr std::uint8_t kHighlightAttribute =
    menubar::kHighlightBackground << 4 | menubar::kHighlightForeground;
constexpr std::uint8_t kAttributeWithoutBlink = 0x7F;
// The reader keeps its speed in a signed byte.
constexpr int kMaxVelocity =
    std::numeric_limits<decltype(std::declval<textmode::ScrollReader>().velocity())>::max();

// Where the entry's first cell lies in text memory, as a byte offset.
std::size_t EntryOffset(const assets::Menu& menu, std::size_t entry) {
    const auto row = static_cast<std::size_t>(menu.first_row - 1) + entry;
    return (row * machine::kTextColumns + static_cast<std::size_t>(menu.column - 1)) * kCellBytes;
}

// 0 when an entry's characters are not where the menu puts them; 1 when they are in the normal
// colours, 2 in the highlight's.
int EntryShown(std::span<const std::uint8_t> text, std::size_t at, std::string_view entry) {
    if (at + entry.size() * kCellBytes > text.size()) return 0;
    bool lit = true;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (text[at + kCellBytes * i] != static_cast<std::uint8_t>(entry[i])) return 0;
        lit = lit && (text[at + kCellBytes * i + 1] & kAttributeWithoutBlink) == kHighlightAttribute;
    }
    return lit ? 2 : 1;
}

}  // namespace

std::optional<MenuOnScreen> FindMenu(std::span<const std::uint8_t> text) {
    for (const assets::Menu* menu : kMenus) {
        MenuOnScreen shown{
            menu->name, menu->column, menu->first_row, static_cast<int>(menu->entries.size()), 0,
            0};
        bool all = true;
        int lit = 0;
        for (std::size_t i = 0; i < menu->entries.size() && all; ++i) {
            const int seen = EntryShown(text, EntryOffset(*menu, i), menu->entries[i]);
            all = seen != 0;
            if (seen == 2) shown.highlighted = static_cast<int>(i) + 1, ++lit;
            shown.width = std::max(shown.width, static_cast<int>(menu->entries[i].size()));
        }
        if (all && lit == 1) return shown;
    }
    return std::nullopt;
}

std::string ReaderFactsJson() {
    const auto n = [](auto v) { return std::to_string(v); };
    return "{\"linePush\":" + n(textmode::kLinePush) +
           ",\"dampingFrames\":" + n(textmode::kDampingFrames) +
           ",\"scanLinesPerRow\":" + n(machine::kTextCellHeight) +
           ",\"rows\":" + n(machine::kTextRows) + ",\"columns\":" + n(machine::kTextColumns) +
           ",\"maxVelocity\":" + n(kMaxVelocity) + ",\"framePeriodMs\":" +
           n(static_cast<double>(ScriptFramePeriod()) /
             static_cast<double>(machine::kMillisecond)) +
           "}";
}

}  // namespace retrace::host
