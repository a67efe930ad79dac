/*
 * Draws a vertical menu by rewriting whole entries in normal or highlight colours; it keeps no
 * record of the lit entry, so the caller must restore the old one when moving the bar.
 */
#include "menubar/menu_bar.h"

namespace retrace::menubar {
namespace {

MenuKey UpCase(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<MenuKey>(c - ('a' - 'A')) : c;
}

}  // namespace

MenuKey ReadMenuKey(machine::Console& console) {
    MenuKey key = UpCase(console.ReadKey());
    if (key == 0) key = UpCase(console.ReadKey());
    return key;
}

// Sets no colours itself, so callers set them first. Entry must be 1 to count(): with first_row_
// 5, entry 3 goes to row 7 from entries_[2].
void MenuBar::WriteEntry(int entry) {
    console_.GotoXY(column_, first_row_ + entry - 1);
    console_.Write(entries_[static_cast<std::size_t>(entry - 1)]);
}

void MenuBar::DrawAll() {
    console_.TextColor(kNormalForeground);
    console_.TextBackground(kNormalBackground);
    for (int i = 1; i <= count(); ++i) WriteEntry(i);
}

void MenuBar::Highlight(int entry) {
    console_.TextColor(kHighlightForeground);
    console_.TextBackground(kHighlightBackground);
    WriteEntry(entry);
}

void MenuBar::Restore(int entry) {
    console_.TextColor(kNormalForeground);
    console_.TextBackground(kNormalBackground);
    WriteEntry(entry);
}

}  // namespace retrace::menubar
