#include "host/terminal/cell_renderer.h"

#include <gtest/gtest.h>

#include <random>

#include "host/terminal/vt_screen.h"

namespace retrace::host {
namespace {

// The screen in the colours a depth gives it, as the terminal should show it.
CellScreen Reduced(CellScreen s, ColourDepth depth) {
    for (Cell& c : s.cells) {
        auto reduce = [&](std::uint32_t v) {
            return v == kTerminalDefault ? v : NearestColour(depth, v);
        };
        c.fg = reduce(c.fg);
        c.bg = reduce(c.bg);
        if (c.glyph == U' ') c.fg = c.bg;
    }
    return s;
}

TEST(CellRenderer, TheTerminalShowsEveryScreenDrawnInTurnInEachDepthScrolledOrNot) {
    constexpr int kColumns = 23, kRows = 7;
    const char32_t glyphs[] = {U' ', U'a', U'\u2580', U'\u2551', U'\u00e9', U'\u263a'};
    const std::uint32_t colours[] = {0x000000, 0xAA0000, 0x0000AA,        0xFFFFFF,
                                     0x3F1F00, 0x808080, kTerminalDefault};
    for (const ColourDepth depth :
         {ColourDepth::Direct, ColourDepth::Table256, ColourDepth::Basic16}) {
        std::mt19937 rng(7);
        auto pick = [&](auto& from) { return from[rng() % std::size(from)]; };
        CellRenderer renderer(depth);
        VtScreen terminal(kColumns, kRows);
        terminal.Feed(renderer.Reset(kColumns, kRows));
        CellScreen screen(kColumns, kRows);
        for (Cell& c : screen.cells) c = Cell{U' ', kTerminalDefault, kTerminalDefault};
        for (int step = 0; step < 60; ++step) {
            // Rows moved up or down together, within some span of rows, as a reader scrolls.
            if (step % 4 == 3) {
                const int first = static_cast<int>(rng() % 3);
                const int last = kRows - 1 - static_cast<int>(rng() % 2);
                const int shift = static_cast<int>(rng() % 3) + 1;
                auto row = [&](int r) { return screen.cells.begin() + r * kColumns; };
                if (step % 8 == 3) {
                    std::copy(row(first + shift), row(last + 1), row(first));
                } else {
                    std::copy_backward(row(first), row(last + 1 - shift), row(last + 1));
                }
            }
            // Changes few and many, in runs and apart, in the last column too.
            const int changes = step % 3 == 0 ? 1 : step % 3 == 1 ? 12 : 150;
            for (int i = 0; i < changes; ++i) {
                Cell& c = screen.cells[rng() % screen.cells.size()];
                c = Cell{pick(glyphs), pick(colours), pick(colours)};
                if (c.glyph == U' ') c.fg = c.bg;
            }
            terminal.Feed(renderer.Draw(screen));
            ASSERT_EQ(terminal.Shown(), Reduced(screen, depth))
                << "depth " << static_cast<int>(depth) << ", step " << step;
        }
        EXPECT_EQ(renderer.Draw(screen), "") << "nothing changed, nothing sent";
    }
}

TEST(CellRenderer, SendsTheChangedCellsInFewBytes) {
    CellRenderer renderer(ColourDepth::Direct);
    CellScreen screen(80, 25);
    for (Cell& c : screen.cells) c = Cell{U'x', 0xAAAAAA, 0x000000};
    renderer.Reset(80, 25);
    renderer.Draw(screen);
    // One cell: a move and a character, the pen already right.
    screen.at(40, 10).glyph = U'y';
    EXPECT_EQ(renderer.Draw(screen), "\x1b[11;41Hy");
    // Two cells with one between: the one between written again rather than moved over.
    screen.at(40, 10).glyph = U'a';
    screen.at(42, 10).glyph = U'b';
    EXPECT_EQ(renderer.Draw(screen), "\x1b[11;41Haxb");
    // Far apart in a row: moved over.
    screen.at(10, 3).glyph = U'c';
    screen.at(60, 3).glyph = U'd';
    EXPECT_EQ(renderer.Draw(screen), "\x1b[4;11Hc\x1b[49Cd");
    // A colour set once for a run of cells, and a space that keeps the foreground.
    for (int c = 0; c < 3; ++c) screen.at(c, 0) = Cell{U'z', 0xFF0000, 0x0000FF};
    screen.at(3, 0) = Cell{U' ', 0x0000FF, 0x0000FF};
    EXPECT_EQ(renderer.Draw(screen), "\x1b[H\x1b[38;2;255;0;0;48;2;0;0;255mzzz ");
    // A change that the depth cannot show sends nothing.
    CellRenderer basic(ColourDepth::Basic16);
    basic.Reset(80, 25);
    basic.Draw(screen);
    screen.at(5, 5).bg = 0x010000;  // nearest ANSI black, as before
    EXPECT_EQ(basic.Draw(screen), "");
}

TEST(CellRenderer, RowsThatMovedTogetherAreScrolledAndOnlyTheNewOneSent) {
    CellRenderer renderer(ColourDepth::Direct);
    VtScreen terminal(80, 25);
    terminal.Feed(renderer.Reset(80, 25));
    CellScreen screen(80, 25);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c)
            screen.at(c, r) = Cell{U'a' + static_cast<char32_t>((r + c) % 26), 0xAAAAAA, 0};
    }
    terminal.Feed(renderer.Draw(screen));
    // One row up, a new row at the bottom.
    std::copy(screen.cells.begin() + 80, screen.cells.end(), screen.cells.begin());
    for (int c = 0; c < 80; ++c) screen.at(c, 24).glyph = U'z';
    const std::string bytes = renderer.Draw(screen);
    EXPECT_EQ(bytes.substr(0, 17), "\x1b[0m\x1b[1;25r\x1b[S\x1b[r");
    EXPECT_LT(bytes.size(), 140u);
    terminal.Feed(bytes);
    EXPECT_EQ(terminal.Shown(), screen);
}

TEST(CellRenderer, ColoursOfTheSmallerDepthsAreTheNearest) {
    struct Case {
        std::uint32_t rgb, table256, basic16;
    };
    const Case cases[] = {
        {0x000000, 16, 0},  {0xFFFFFF, 231, 15}, {0xAA0000, 124, 1}, {0x0000AA, 19, 4},
        {0xAA5500, 130, 3}, {0x555555, 240, 8},  {0x5555FF, 63, 12}, {0x808080, 244, 7},
        {0xFF0000, 196, 1}, {0x3F0000, 52, 0},  // the raster bars' dark red: black among the 16
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestColour(ColourDepth::Direct, c.rgb), c.rgb);
        EXPECT_EQ(NearestColour(ColourDepth::Table256, c.rgb), c.table256) << std::hex << c.rgb;
        EXPECT_EQ(NearestColour(ColourDepth::Basic16, c.rgb), c.basic16) << std::hex << c.rgb;
    }
}

TEST(CellRenderer, TheDepthIsWhatTheEnvironmentSays) {
    struct Case {
        const char* colorterm;
        const char* term;
        ColourDepth depth;
    };
    const Case cases[] = {
        {"truecolor", "xterm-256color", ColourDepth::Direct},
        {"24bit", "xterm", ColourDepth::Direct},
        {"", "xterm-direct", ColourDepth::Direct},
        {"", "xterm-256color", ColourDepth::Table256},
        {"", "tmux-256color", ColourDepth::Table256},
        {"", "xterm", ColourDepth::Basic16},
        {"", "linux", ColourDepth::Basic16},
        {"", "", ColourDepth::Basic16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DepthFromEnvironment(c.colorterm, c.term), c.depth)
            << c.colorterm << " " << c.term;
    }
}

}  // namespace
}  // namespace retrace::host
