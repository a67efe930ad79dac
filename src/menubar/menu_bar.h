// The highlight-bar menu every screen of the magazine uses: fixed texts written at one column over
// a background page, light grey on black, the highlighted one white on blue.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "machine/console.h"
#include "machine/facts.h"

namespace retrace::menubar {

inline constexpr std::uint8_t kNormalForeground = 7, kNormalBackground = 0;
inline constexpr std::uint8_t kHighlightForeground = 15, kHighlightBackground = 1;

// Key codes as ReadMenuKey gives them: cursor keys by their scan codes.
inline constexpr std::uint8_t kKeyEnter = machine::kCharEnter;
inline constexpr std::uint8_t kKeyEsc = machine::kCharEsc;
inline constexpr std::uint8_t kKeyUp = machine::kScanUp;
inline constexpr std::uint8_t kKeyLeft = machine::kScanLeft;
inline constexpr std::uint8_t kKeyRight = machine::kScanRight;
inline constexpr std::uint8_t kKeyDown = machine::kScanDown;

using MenuKey = std::uint8_t;

// One key code, upper-cased; for an extended key its scan code, upper-cased too (so H and P,
// in either case, are Up and Down).
MenuKey ReadMenuKey(machine::Console& console);

class MenuBar {
  public:
    // entries are written exactly as stored: blank-filled texts give bars of equal width.
    MenuBar(machine::Console& console, int column, int first_row,
            std::span<const std::string_view> entries)
        : console_(console), column_(column), first_row_(first_row), entries_(entries) {}

    void DrawAll();
    void Highlight(int entry);  // 1-based
    void Restore(int entry);
    int count() const { return static_cast<int>(entries_.size()); }

  private:
    void WriteEntry(int entry);

    machine::Console& console_;
    int column_;
    int first_row_;
    std::span<const std::string_view> entries_;
};

}  // namespace retrace::menubar
