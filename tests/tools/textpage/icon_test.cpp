#include "icon.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sources.h"

namespace retrace::textpage {
namespace {

using Rgba = std::array<int, 4>;

Rgba PixelAt(const RgbaImage& image, int x, int y) {
    const std::size_t at = 4 * static_cast<std::size_t>(y * image.width + x);
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

RgbaImage Square(int side, Rgba fill) {
    RgbaImage image{side, side, {}};
    for (int i = 0; i < side * side; ++i) {
        for (int c : fill) image.rgba.push_back(static_cast<std::uint8_t>(c));
    }
    return image;
}

// A two-cell area of solid blocks, wider than high: centred on a square, clear above and below
// and wherever the page shows colour 0.
TEST(Icon, TheCellsArtIsCentredOnASquareWithColourZeroClear) {
    Page page = MakePage(3, Cell{' ', 0x00});
    page.At(1, 4) = Cell{0xDB, MakeAttribute(14, 0)};  // a full block in yellow
    page.At(1, 5) = Cell{' ', MakeAttribute(0, 1)};    // blue paper
    const RgbaImage icon = IconArt(Render(page), CellArea{3, 1, 3, 1});
    ASSERT_EQ(icon.width, 3 * kCellWidth);
    ASSERT_EQ(icon.height, icon.width);
    const int top = (icon.height - kCellHeight) / 2;
    EXPECT_EQ(PixelAt(icon, 4, top + 8), (Rgba{0, 0, 0, 0}));  // cell 3: black
    EXPECT_EQ(PixelAt(icon, kCellWidth + 4, top), (Rgba{0xFF, 0xFF, 0x55, 255}));
    EXPECT_EQ(PixelAt(icon, 2 * kCellWidth + 4, top + 15), (Rgba{0, 0, 0xAA, 255}));
    EXPECT_EQ(PixelAt(icon, kCellWidth + 4, top - 1)[3], 0);
    EXPECT_EQ(PixelAt(icon, kCellWidth + 4, top + kCellHeight)[3], 0);
    EXPECT_THROW(IconArt(Render(page), CellArea{78, 1, 3, 1}), std::runtime_error);
}

// Scaling averages the area each pixel covers, the colour by opacity: a clear pixel darkens
// nothing, it only lowers the opacity.
TEST(Icon, ScalingAveragesTheAreaWithoutDarkeningEdges) {
    const RgbaImage grey = ScaleSquare(Square(162, {0xAA, 0xAA, 0xAA, 255}), 16);
    ASSERT_EQ(grey.width, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(PixelAt(grey, x, y), (Rgba{0xAA, 0xAA, 0xAA, 255}));
    }
    RgbaImage quarter = Square(2, {0, 0, 0, 0});
    quarter.rgba[0] = 0xFF;  // the top left pixel opaque red
    quarter.rgba[3] = 255;
    EXPECT_EQ(PixelAt(ScaleSquare(quarter, 1), 0, 0), (Rgba{0xFF, 0, 0, 64}));
    // Up, each source pixel covers the pixels within it whole.
    const RgbaImage up = ScaleSquare(quarter, 4);
    EXPECT_EQ(PixelAt(up, 1, 1), (Rgba{0xFF, 0, 0, 255}));
    EXPECT_EQ(PixelAt(up, 2, 1)[3], 0);
}

// The icon's area holds the whole floppy disk of the logo page the program shows, and no more: a
// lit pixel in each of its edge rows and columns of cells, and only colour 0 in the cells beside
// and below it (the menu's shadow runs along the row above).
TEST(Icon, TheFloppyAreaHoldsTheWholeDiskOfTheLogoPage) {
    const Image logo =
        Render(LoadPage(std::string(RETRACE_BINARY_DIR) + "/assets/pages/LogoPage.page", 25));
    const CellArea& a = kLogoFloppy;
    const int left = a.column * kCellWidth, right = (a.column + a.columns) * kCellWidth - 1;
    const int top = a.row * kCellHeight, bottom = (a.row + a.rows) * kCellHeight - 1;
    bool lit_left = false, lit_right = false, lit_top = false, lit_bottom = false;
    for (int y = top; y <= bottom + kCellHeight; ++y) {
        for (int x = left - kCellWidth; x <= right + kCellWidth; ++x) {
            const bool lit = !(logo.At(x, y) == kVgaColours[0]);
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            EXPECT_TRUE(inside || !lit) << "lit outside the disk at " << x << "," << y;
            lit_left |= inside && lit && x < left + kCellWidth;
            lit_right |= inside && lit && x > right - kCellWidth;
            lit_top |= inside && lit && y < top + kCellHeight;
            lit_bottom |= inside && lit && y > bottom - kCellHeight;
        }
    }
    EXPECT_TRUE(lit_left && lit_right && lit_top && lit_bottom);
}

}  // namespace
}  // namespace retrace::textpage
