/*
 * Checks where TerminalView places a frame by the cells a terminal ends up showing. Each test
 * gives the view a size, lets Draw write its bytes to a string, feeds them to a VtScreen of the
 * same size and reads the cells back. Resize comes before the first Draw, since the margins follow
 * from the terminal's size.
 */
#include "host/terminal/terminal_view.h"

#include <gtest/gtest.h>

#include "host/terminal/vt_screen.h"

namespace retrace::host {
namespace {

// A text frame without a picture (its colours the VGA's own): 'T' at the top left, 'B' at the
// bottom right, grey on blue.
struct TextFrame {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(machine::kTextMemorySize);
    machine::Frame frame;
    TextFrame() {
        // Text memory holds a character byte, then its attribute byte, so the odd offsets are the
        // colours: 0x17 is foreground 7 on background 1. 80 * 25 * 2 = 4000 bytes make one screen,
        // and 3998 is its last character.
        for (std::size_t i = 1; i < 4000; i += 2) memory[i] = 0x17;
        memory[0] = 'T';
        memory[3998] = 'B';
        frame.text = memory;
    }
};

TEST(TerminalView, CentresTheTextScreenAndRedrawsAllAfterAResize) {
    TextFrame t;
    TerminalView view(ColourDepth::Direct);
    view.Resize(100, 31, 2);
    EXPECT_TRUE(view.fits());
    VtScreen terminal(100, 31);
    std::string bytes;
    view.Draw(t.frame, bytes);
    terminal.Feed(bytes);
    const CellScreen shown = terminal.Shown();
    // The margins are (100 - 80) / 2 = 10 columns and (31 - 25) / 2 = 3 rows, so the text covers
    // columns 10 to 89 and rows 3 to 27.
    EXPECT_EQ(shown.at(10, 3), (Cell{U'T', 0xAAAAAA, 0x0000AA}));
    EXPECT_EQ(shown.at(89, 27), (Cell{U'B', 0xAAAAAA, 0x0000AA}));
    EXPECT_EQ(shown.at(9, 3), (Cell{U' ', kTerminalDefault, kTerminalDefault}));
    EXPECT_EQ(shown.at(90, 28), (Cell{U' ', kTerminalDefault, kTerminalDefault}));
    // The same frame again: nothing to send.
    bytes.clear();
    view.Draw(t.frame, bytes);
    EXPECT_EQ(bytes, "");
    // Resized: the terminal cleared and the whole screen drawn again.
    view.Resize(80, 25, 2);
    // A new, blank terminal: whatever the view did not send again would be missing from it.
    VtScreen resized(80, 25);
    view.Draw(t.frame, bytes);
    resized.Feed(bytes);
    EXPECT_EQ(resized.Row(0), "T");
    EXPECT_EQ(resized.Shown().at(79, 24), (Cell{U'B', 0xAAAAAA, 0x0000AA}));
}

TEST(TerminalView, ATerminalTooSmallIsAskedForRoomInOneLine) {
    TextFrame t;
    TerminalView view(ColourDepth::Basic16);
    // One column short, one row short, and a width that cuts the 62-character message after 40.
    for (const auto& [columns, rows] : {std::pair{79, 25}, std::pair{80, 24}, std::pair{40, 3}}) {
        view.Resize(columns, rows, 2);
        EXPECT_FALSE(view.fits());
        VtScreen terminal(columns, rows);
        std::string bytes;
        view.Draw(t.frame, bytes);
        terminal.Feed(bytes);
        const std::string ask = "Retrace needs a terminal of at least 80x25; this one is " +
                                std::to_string(columns) + "x" + std::to_string(rows) + ".";
        EXPECT_EQ(terminal.Row(0), ask.substr(0, static_cast<std::size_t>(columns)));
        for (int r = 1; r < rows; ++r) EXPECT_EQ(terminal.Row(r), "") << r;
    }
}

TEST(TerminalView, APictureFillsTheTerminalAtFourToThreeInTheMiddle) {
    std::vector<std::uint32_t> pixels(640 * 400, 0x00FF00);
    machine::Frame frame;
    frame.mode = machine::kModeGraphics;
    frame.width = 640;
    frame.height = 400;
    frame.pixels = pixels;
    TerminalView view(ColourDepth::Direct);
    // 80 * 4 / 3 rounds to 107, and (120 - 107) / 2 to 6, so the picture covers columns 6 to 112.
    view.Resize(120, 40, 2);  // 80 pixels down, 107 across from column 6
    VtScreen terminal(120, 40);
    std::string bytes;
    view.Draw(frame, bytes);
    terminal.Feed(bytes);
    const CellScreen shown = terminal.Shown();
    const Cell green{U' ', 0x00FF00, 0x00FF00};
    const Cell around{U' ', kTerminalDefault, kTerminalDefault};
    EXPECT_EQ(shown.at(5, 0), around);
    EXPECT_EQ(shown.at(6, 0), green);
    EXPECT_EQ(shown.at(112, 39), green);
    EXPECT_EQ(shown.at(113, 39), around);
}

}  // namespace
}  // namespace retrace::host
