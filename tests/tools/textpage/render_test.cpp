/*
 * Renders small pages made in memory and compares single pixels with known colours, then writes a
 * PNG and reads its header back. Most glyph checks use attribute 1Eh, yellow on blue, so that lit
 * and unlit pixels differ from each other and from the black cells around them.
 */
#include "render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "formats/vga_font.h"

namespace retrace::textpage {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBlue{0x00, 0x00, 0xAA};
constexpr Rgb kYellow{0xFF, 0xFF, 0x55};
constexpr Rgb kRedTop{0xFF, 0, 0};

// The rest of the row is black on black, so anything coloured must come from this cell.
Page OneCell(std::uint8_t code, std::uint8_t attribute) {
    Page page = MakePage(1, Cell{' ', 0x00});
    page.At(0, 0) = Cell{code, attribute};
    return page;
}

// The glyph row with the most pixels in its last column, where the ninth column shows.
int RowWithLastColumnLit(std::uint8_t code) {
    // Returns the first row whose lowest bit, the eighth pixel, is set, or -1 if there is none.
    // Without such a row the ninth column would be background in either case and the test would
    // prove nothing.
    for (int y = 0; y < kCellHeight; ++y) {
        if (vgafont::Glyph(code)[y] & 0x01) return y;
    }
    return -1;
}

TEST(Render, NinthColumnRepeatsTheEighthForLineGraphicsOnly) {
    struct Case {
        std::uint8_t code;
        bool repeats;
    };
    // VGA repeats the eighth column for codes C0h to DFh; the shades B0h to B2h lie outside that
    // range, so their ninth column stays background.
    for (const Case c : {Case{0xC4, true}, Case{0xDB, true}, Case{0xCD, true}, Case{0xDF, true},
                         Case{0xB0, false}, Case{0xB1, false}, Case{0xB2, false}}) {
        const int y = RowWithLastColumnLit(c.code);
        ASSERT_GE(y, 0) << int{c.code};
        const Image image = Render(OneCell(c.code, 0x1E));
        EXPECT_EQ(image.At(7, y), kYellow) << int{c.code};
        EXPECT_EQ(image.At(8, y), c.repeats ? kYellow : kBlue) << int{c.code};
    }
}

TEST(Render, DrawsTheGlyphBitsLeftmostFirstInTheDefaultPalette) {
    const Image image = Render(OneCell('A', 0x1E));
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 16);
    const std::uint8_t* glyph = vgafont::Glyph('A');
    for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool lit = (glyph[y] & (0x80 >> x)) != 0;
            EXPECT_EQ(image.At(x, y), lit ? kYellow : kBlue) << x << "," << y;
        }
    }
    // Cells are nine pixels wide, so x = 9 is the first column of the second cell.
    EXPECT_EQ(image.At(9, 0), kBlack) << "the next cell is black on black";
    for (int colour = 0; colour < 16; ++colour) {
        // DBh is a solid block, so the pixel shows the foreground colour alone.
        const Image block = Render(OneCell(0xDB, static_cast<std::uint8_t>(colour)));
        EXPECT_EQ(block.At(4, 8), kVgaColours[static_cast<std::size_t>(colour)]) << colour;
    }
    EXPECT_EQ(kVgaColours[6], (Rgb{0xAA, 0x55, 0x00})) << "brown, not dark yellow";
}

TEST(Render, ColourZeroCanShowTheFadeAndTheBand) {
    Page page = MakePage(25, Cell{' ', 0x00});
    page.At(10, 5) = Cell{' ', 0x10};  // a blue cell the band must not touch
    const Image white = Render(page, RenderOptions{Rgb{0xFF, 0xFF, 0xFF}, std::nullopt});
    EXPECT_EQ(white.At(0, 0), (Rgb{0xFF, 0xFF, 0xFF}));

    const int start = 135;
    const Image band = Render(page, RenderOptions{std::nullopt, start});
    EXPECT_EQ(band.At(0, start - 1), kBlack);
    EXPECT_EQ(band.At(0, start), kBlack) << "the band rises from red 0";
    EXPECT_EQ(band.At(0, start + 1), (Rgb{0x04, 0, 0}));
    EXPECT_EQ(band.At(0, start + 63), kRedTop);
    EXPECT_EQ(band.At(0, start + 64), kRedTop) << "63 shows on two lines";
    EXPECT_EQ(band.At(0, start + 127), kBlack);
    EXPECT_EQ(band.At(0, start + 128), kBlack);
    EXPECT_EQ(band.At(5 * kCellWidth, 10 * kCellHeight), kBlue);
    EXPECT_EQ(band.At(0, 10 * kCellHeight), band.At(719, 10 * kCellHeight));
}

TEST(Render, WritesAPngOfThePageSize) {
    const std::string path = ::testing::TempDir() + "render_test.png";
    WritePng(Render(MakePage(3)), path);
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    // The bytes read below end at 23: an 8-byte signature, the chunk's length and type, then width
    // at 16 and height at 20, both big-endian.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    const auto word = [&](std::size_t at) {
        return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    };
    EXPECT_EQ(word(16), 720);
    // Three rows of 16 lines.
    EXPECT_EQ(word(20), 48);
    std::remove(path.c_str());
    EXPECT_THROW(WritePng(Render(MakePage(1)), "/nonexistent/dir/x.png"), std::runtime_error);
}

}  // namespace
}  // namespace retrace::textpage
