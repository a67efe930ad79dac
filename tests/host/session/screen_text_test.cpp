#include "host/session/screen_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace retrace::host {
namespace {

constexpr std::uint8_t kGreyOnBlack = 0x07;

// A text frame over its own text memory, every cell blank.
struct TextFrame {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(machine::kTextMemorySize, 0);
    machine::Frame frame;
    TextFrame() { frame.text = memory; }
    void Put(int cell, std::string_view cp437, std::uint8_t attribute = kGreyOnBlack) {
        for (const char c : cp437) {
            memory[static_cast<std::size_t>(cell) * 2] = static_cast<std::uint8_t>(c);
            memory[static_cast<std::size_t>(cell) * 2 + 1] = attribute;
            ++cell;
        }
    }
};

TEST(ScreenText, LineDrawingBlocksAndShadingComeOutAsTheirUnicodeCharacters) {
    struct Case {
        const char* cp437;
        const char* utf8;
    };
    const Case cases[] = {
        {"\xC9\xCD\xBB", "╔═╗"},      {"\xBA x \xBA", "║ x ║"},     {"\xDA\xC4\xBF", "┌─┐"},
        {"\xB0\xB1\xB2\xDB", "░▒▓█"}, {"\xDC\xDF\xDD\xDE", "▄▀▌▐"}, {"\xFE \xF9", "■ ∙"},
        {"\x01\x0E\x18", "☺♫↑"},      {"\x84\x94\x81\xE1", "äöüß"}, {"\x9C\xAB", "£½"},
    };
    for (const Case& c : cases) {
        TextFrame t;
        t.Put(0, c.cp437);
        EXPECT_EQ(VisibleRows(t.frame)[0], c.utf8) << c.utf8;
    }
}

TEST(ScreenText, CellsThatShowNothingAreBlanksAndRowsLoseTrailingBlanks) {
    TextFrame t;
    t.Put(0, "a");
    t.Put(1, std::string_view("\0", 1));
    t.Put(2,
          "\xFF"
          "b");
    t.Put(4, "hidden", 0x11);  // blue on blue
    t.Put(10, "\xDB", 0x00);   // a block black on black
    t.Put(11, "blink", 0x8F);  // a blinking cell shows half of the time
    t.Put(80, "   ", 0x70);    // blanks on a grey background
    const auto rows = VisibleRows(t.frame);
    EXPECT_EQ(rows[0], "a  b       blink");
    EXPECT_EQ(rows[1], "");
}

TEST(ScreenText, TheDisplayStartAndRowScanChooseTheRows) {
    TextFrame t;
    for (int row = 0; row < 60; ++row) t.Put(row * 80, "row " + std::to_string(row));
    t.frame.start = 3 * 80;
    ASSERT_EQ(VisibleRows(t.frame).size(), 25u);
    EXPECT_EQ(VisibleRows(t.frame).front(), "row 3");
    EXPECT_EQ(VisibleRows(t.frame).back(), "row 27");
    // Scan lines 5 to 15 of row 3 at the top, scan lines 0 to 4 of row 28 at the bottom.
    t.frame.rowscan = 5;
    ASSERT_EQ(VisibleRows(t.frame).size(), 26u);
    EXPECT_EQ(VisibleRows(t.frame).back(), "row 28");
    // A row scan past one cell height starts a row further down.
    t.frame.rowscan = 16;
    EXPECT_EQ(VisibleRows(t.frame).front(), "row 4");
    EXPECT_EQ(VisibleText(t.frame).substr(0, 12), "row 4\nrow 5\n");
}

TEST(ScreenText, TheCrtcWrapsAtTheEndOfItsSixteenKCells) {
    TextFrame t;
    constexpr int kCells = machine::kTextMemorySize / 2;
    t.Put(kCells - 3, "abc");
    t.Put(0, "def");
    t.frame.start = kCells - 3;
    EXPECT_EQ(VisibleRows(t.frame)[0], "abcdef");
}

TEST(ScreenText, TheWholeTextRunsFromTheFirstRowThatShowsAnythingToTheLast) {
    TextFrame t;
    t.Put(2 * 80, "title");
    t.Put(40 * 80, "middle");
    t.Put(90 * 80, "end");
    t.frame.start = 50 * 80;  // wherever the reader is
    const auto rows = WholeTextRows(t.frame);
    ASSERT_EQ(rows.size(), 89u);
    EXPECT_EQ(rows.front(), "title");
    EXPECT_EQ(rows[38], "middle");
    EXPECT_EQ(rows.back(), "end");
    EXPECT_EQ(WholeText(t.frame).substr(0, 7), "title\n\n");
}

TEST(ScreenText, AGraphicsFrameHasNoText) {
    machine::Frame graphics;
    graphics.mode = machine::kModeGraphics;
    EXPECT_TRUE(VisibleRows(graphics).empty());
    EXPECT_TRUE(WholeTextRows(graphics).empty());
    EXPECT_EQ(VisibleText(graphics), "");
}

}  // namespace
}  // namespace retrace::host
