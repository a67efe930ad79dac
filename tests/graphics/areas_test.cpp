// Bars, fill styles, images and rectangle copies: the edges of each operation.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/graphics_fixture.h"

namespace retrace::graphics {
namespace {

using testing::Rig;

// Runs single drawing calls in graph mode 0 and reads the bytes back from the machine's graphics
// window, pinning down what is drawn and what is left alone at the edges. A test builds a rig
// whose constructor has set the mode, sets a viewport or fill style where it needs one, draws, and
// then compares pixels. The fill style comes before the bar, since Bar takes no colour of its own.
// Bars are placed in viewport coordinates, while the readers here take screen coordinates.
struct Mode13Rig : Rig {
    Mode13Rig() {
        graphics.GraphicsInit();
        // A fatal ASSERT_TRUE cannot be used in a constructor, so a failure is recorded here and
        // the test body still runs.
        EXPECT_TRUE(graphics.SetGraphMode(0));
    }
    std::vector<std::uint8_t> Window() const {
        const auto w = pc.vga().graphics_window();
        return {w.begin(), w.end()};
    }
    std::uint8_t At(int x, int y) const { return pc.vga().graphics_window()[y * 320 + x]; }
    // Counts in the 320 x 200 = 64000 visible bytes and leaves out whatever the window holds after
    // them.
    int CountOf(std::uint8_t colour) const {
        const auto w = pc.vga().graphics_window();
        return static_cast<int>(std::count(w.begin(), w.begin() + 64000, colour));
    }
};

TEST(Bar, CornersInAnyOrderDrawTheSameBar) {
    Mode13Rig ordered, reversed;
    ordered.graphics.SetFillStyle(6, 3);
    reversed.graphics.SetFillStyle(6, 3);
    ordered.graphics.Bar(10, 20, 60, 45);
    reversed.graphics.Bar(60, 45, 10, 20);
    EXPECT_EQ(ordered.Window(), reversed.Window());
    // Two blank windows would be equal as well, so the bar must have left pixels.
    EXPECT_GT(ordered.CountOf(3), 0);
}

TEST(Bar, ClippedAtTheViewportsLastRow) {
    Mode13Rig rig;
    ASSERT_TRUE(rig.graphics.SetViewport(0, 0, 99, 99, 1));
    rig.graphics.SetFillStyle(1, 7);
    rig.graphics.Bar(5, 90, 8, 100);  // y2 = maxY + 1
    EXPECT_EQ(rig.At(5, 99), 7);
    EXPECT_EQ(rig.At(5, 100), 0);
    EXPECT_EQ(rig.CountOf(7), 4 * 10);
}

TEST(Bar, UnclippedBarsAreNotCutAtTheBottom) {
    Mode13Rig rig;
    ASSERT_TRUE(rig.graphics.SetViewport(0, 0, 99, 99, 0));
    rig.graphics.SetFillStyle(1, 7);
    rig.graphics.Bar(5, 90, 8, 150);
    EXPECT_EQ(rig.At(5, 150), 7);
    // Rows 90 to 150 are 61 rows, 51 of them below the viewport.
    EXPECT_EQ(rig.CountOf(7), 4 * 61);
}

TEST(Bar, LeftEdgePastTheViewportDrawsNothingEvenUnclipped) {
    for (std::uint8_t clip : {0, 1}) {
        Mode13Rig rig;
        ASSERT_TRUE(rig.graphics.SetViewport(0, 0, 99, 99, clip));
        rig.graphics.SetFillStyle(1, 7);
        // Column 100 is one past the viewport's last column, 99. Unlike the bottom edge, this
        // limit holds with clipping off too.
        rig.graphics.Bar(100, 0, 120, 10);
        EXPECT_EQ(rig.CountOf(7), 0);
    }
}

TEST(Bar, StylesZeroAndOneAreSolid) {
    for (std::uint16_t style : {0, 1}) {
        Mode13Rig rig;
        rig.graphics.SetFillStyle(style, 9);
        rig.graphics.Bar(0, 0, 15, 7);
        EXPECT_EQ(rig.CountOf(9), 16 * 8);
    }
}

TEST(Bar, PatternIsAlignedToViewportColumnZero) {
    Mode13Rig rig;
    ASSERT_TRUE(rig.graphics.SetViewport(3, 0, 200, 100, 1));
    rig.graphics.SetFillStyle(3, 12);  // row 4 of pattern 3 is 10h
    rig.graphics.Bar(4, 4, 40, 4);
    // The viewport starts at screen column 3, hence x + 3. A pattern aligned to the screen would
    // light viewport columns 9, 17, 25 and so on, and one aligned to the bar's left edge 8, 16,
    // 24.
    for (int x = 4; x <= 40; ++x) {
        EXPECT_EQ(rig.At(x + 3, 4), (x & 7) == 4 ? 12 : kStartBackColour) << x;
    }
    EXPECT_EQ(rig.CountOf(12), 5);  // columns 4, 12, 20, 28, 36
}

TEST(SetFillStyle, PastTheTableIsIgnored) {
    Mode13Rig rig;
    rig.graphics.SetFillStyle(9, 4);
    rig.graphics.SetFillStyle(13, 5);
    rig.graphics.SetFillStyle(0xFFFF, 6);
    EXPECT_EQ(rig.graphics.fill_style(), 9);
    EXPECT_EQ(rig.graphics.fill_colour(), 4);
    EXPECT_EQ(rig.graphics.fill_pattern(), kFillPatterns[9]);
    rig.graphics.SetFillStyle(12, 5);
    EXPECT_EQ(rig.graphics.fill_pattern(), kFillPatterns[12]);
}

// The bytes count up from first and wrap from 255 to 0. Short runs from 1 hold no zero, so each
// pixel stands out from the cleared screen.
std::vector<std::uint8_t> Numbered(std::size_t n, std::uint8_t first = 1) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(PutImage, AboveTheTopOnlyTheVisibleRowsAreDrawn) {
    Mode13Rig rig;
    const auto pixels = Numbered(30);
    rig.graphics.PutImage(7, -2, MakeImageBlock(10, 3, pixels));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(rig.At(7 + x, 0), pixels[20 + x]);
    EXPECT_EQ(rig.At(7, 1), 0);
    EXPECT_EQ(rig.CountOf(0), 64000 - 10);
}

TEST(PutImage, TheSizeLimit) {
    struct Case {
        std::uint16_t columns, rows;
        bool drawn;
    };
    // The pixel total does not decide: 65524 x 2 is 131048 pixels and is drawn, 13107 x 6 is 78642
    // and is not. All four cases fit a limit on columns * (rows - 1): 65525 and 65535 are refused,
    // 65524 and 63680 pass.
    for (const Case& c : {Case{65525, 2, false}, Case{65524, 2, true}, Case{13107, 6, false},
                          Case{320, 200, true}}) {
        Mode13Rig rig;
        const auto block = MakeImageBlock(
            c.columns, c.rows, std::vector<std::uint8_t>(std::size_t{c.columns} * c.rows, 8));
        rig.graphics.PutImage(0, 0, block);
        EXPECT_EQ(rig.At(0, 0) == 8, c.drawn) << c.columns << "x" << c.rows;
    }
}

TEST(PutImage, ImagesShorterThanTheirSizeFieldsAreNotDrawn) {
    Mode13Rig rig;
    auto block = MakeImageBlock(10, 3, Numbered(30));
    block.pop_back();
    rig.graphics.PutImage(0, 0, block);
    rig.graphics.PutImage(0, 0, std::span(block).first(3));
    EXPECT_EQ(rig.CountOf(0), 64000);
}

TEST(PutImage, HiddenColumnsOnTheLeftAreSkipped) {
    Mode13Rig rig;
    const auto pixels = Numbered(12);
    rig.graphics.PutImage(-2, 5, MakeImageBlock(4, 3, pixels));
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(rig.At(0, 5 + y), pixels[y * 4 + 2]);
        EXPECT_EQ(rig.At(1, 5 + y), pixels[y * 4 + 3]);
        EXPECT_EQ(rig.At(2, 5 + y), 0);
    }
}

TEST(CopyRect, MovingOneRowDownOntoItselfCopiesExactly) {
    Mode13Rig rig;
    const auto pixels = Numbered(50 * 20, 3);
    rig.graphics.PutImage(10, 10, MakeImageBlock(50, 20, pixels));
    // Source and target share 19 rows. Copied from the top down, row 10 would overwrite row 11
    // before that is read; neighbouring rows differ by 50 in value, so this would show.
    rig.graphics.CopyRect(10, 10, 59, 29, 10, 11);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 50; ++x) ASSERT_EQ(rig.At(10 + x, 11 + y), pixels[y * 50 + x]);
    }
    // Upwards, and sideways onto itself.
    rig.graphics.CopyRect(10, 11, 59, 30, 10, 10);
    // The upward copy has no check of its own: a pixel it got wrong is carried along by this one
    // and found below.
    rig.graphics.CopyRect(10, 10, 59, 29, 13, 10);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 50; ++x) ASSERT_EQ(rig.At(13 + x, 10 + y), pixels[y * 50 + x]);
    }
}

TEST(CopyRect, RestoresClipOnAlsoWhenNothingIsCopied) {
    Mode13Rig rig;
    // Both values are tried, so a copy that left the flag at one fixed value would fail in one of
    // the passes.
    for (std::uint8_t clip : {0, 1}) {
        ASSERT_TRUE(rig.graphics.SetViewport(0, 0, 319, 199, clip));
        rig.graphics.CopyRect(0, 0, 9, 9, 20, 20);
        EXPECT_EQ(rig.graphics.clip_on(), clip);
        rig.graphics.CopyRect(-50, 0, -10, 9, 20, 20);  // wholly left of the screen
        EXPECT_EQ(rig.graphics.clip_on(), clip);
    }
}

TEST(CopyRect, ASourceLeftOfTheScreenCopiesItsVisiblePartInPlace) {
    Mode13Rig rig;
    const auto pixels = Numbered(6 * 2, 1);
    rig.graphics.PutImage(0, 0, MakeImageBlock(6, 2, pixels));
    rig.graphics.SetFillStyle(1, 99);
    rig.graphics.Bar(100, 50, 120, 60);
    // Columns -4 to 5: the four hidden columns are not copied, so 100-103 keep the bar.
    rig.graphics.CopyRect(-4, 0, 5, 1, 100, 50);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(rig.At(100 + x, 50 + y), 99);
        for (int x = 0; x < 6; ++x) EXPECT_EQ(rig.At(104 + x, 50 + y), pixels[y * 6 + x]);
        EXPECT_EQ(rig.At(110, 50 + y), 99);
    }
}

TEST(CopyRect, RowsAreReadFromTheFirstColumnRightwards) {
    Mode13Rig rig;
    const auto pixels = Numbered(8);
    rig.graphics.PutImage(20, 0, MakeImageBlock(8, 1, pixels));
    rig.graphics.CopyRect(22, 0, 19, 0, 0, 5);  // x2 < x1: four columns from 22 on
    // The target gets columns 22 to 25, which are pixels 2 to 5 of the image. Swapped corners
    // would have read 19 to 22, starting with a blank column.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rig.At(x, 5), pixels[2 + x]);
    EXPECT_EQ(rig.At(4, 5), 0);
}

}  // namespace
}  // namespace retrace::graphics
