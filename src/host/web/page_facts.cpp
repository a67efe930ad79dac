/*
 * Joins fixed tables with what a frame shows: the lit entry picks a menu, whose geometry goes out
 * with it, while reader and machine constants become one flat JSON object.
 */
#include "host/web/page_facts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "host/session/key_script.h"
#include "host/session/place_watch.h"
#include "issue/manifest.h"
#include "machine/facts.h"
#include "textmode/scroll_reader.h"

namespace retrace::host {
namespace {

// The reader keeps its speed in a signed byte.
constexpr int kMaxVelocity =
    std::numeric_limits<decltype(std::declval<textmode::ScrollReader>().velocity())>::max();

}  // namespace

std::optional<MenuBarOnScreen> FindMenu(std::span<const std::uint8_t> text) {
    const auto lit = MenuOnScreen(text);
    if (!lit) return std::nullopt;
    const assets::Menu& menu = MenuOf(lit->kind);
    // Bytes are counted as cells, so entries of 4 and 9 bytes give 9; a menu without entries would
    // give 0.
    int width = 0;
    for (const std::string_view entry : menu.entries) {
        width = std::max(width, static_cast<int>(entry.size()));
    }
    // Filled by position: swapping two ints would still compile. The name is a view, so its
    // characters must outlive the result, which PageSink keeps between frames.
    return MenuBarOnScreen{menu.name,      menu.column,
                           menu.first_row, static_cast<int>(menu.entries.size()),
                           width,          lit->entry};
}

std::string ReaderFactsJson() {
    // Integers print bare, a double with six decimals (16.5 as 16.500000); both are valid JSON
    // numbers.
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
