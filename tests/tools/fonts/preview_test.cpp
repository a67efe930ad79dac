/*
 * Renders preview sheets in memory and counts coloured pixels instead of comparing whole images. A
 * sheet with empty glyphs gives the baseline, so layout and labels can change without breaking the
 * tests.
 */
#include <gtest/gtest.h>

#include "preview.h"
#include "small_font.h"
#include "system_font.h"

namespace retrace::fonts {
namespace {

// Blue is not examined, so yellow with full red and green would count along with white.
int Ink(const Image& im) {
    int n = 0;
    for (std::size_t i = 0; i + 2 < im.rgb.size(); i += 3)
        n += im.rgb[i] == 255 && im.rgb[i + 1] == 255;
    return n;
}

TEST(Preview, BitmapSheetDrawsEachSetPixelAsAScaledBlock) {
    BitmapSet set;
    set.header = SystemFontHeader();
    set.glyphs.resize(256);
    const Image blank = RenderBitmapSheet(set);
    set.glyphs[0x41][0] = 0x80;  // one pixel
    const Image one = RenderBitmapSheet(set);
    ASSERT_EQ(one.width, blank.width);
    EXPECT_EQ(Ink(one) - Ink(blank), 16);  // a 4x4 block of white
}

TEST(Preview, StrokeSheetDrawsLinesBetweenPointsOfAStrokeOnly) {
    BitmapSet labels;
    labels.header = SystemFontHeader();
    labels.glyphs.resize(256);
    StrokeSet set;
    set.header = SmallFontHeader();
    // Every record exists but is empty, so the stroke colour must not appear on the blank sheet.
    set.glyphs.assign(kSmallFontRecords, {});
    const Image blank = RenderStrokeSheet(set, labels);
    set.glyphs[0] = {{0, 0, 0, 0}, {27, 0, 1, 0}};
    const Image joined = RenderStrokeSheet(set, labels);
    // The flag 1 on the first point ends its stroke there, so the two points must stay separate
    // dots.
    set.glyphs[0] = {{0, 0, 1, 0}, {27, 0, 1, 0}};
    const Image dots = RenderStrokeSheet(set, labels);
    auto yellow = [](const Image& im) {
        int n = 0;
        for (std::size_t i = 0; i + 2 < im.rgb.size(); i += 3) {
            n += im.rgb[i] == 255 && im.rgb[i + 1] == 240 && im.rgb[i + 2] == 120;
        }
        return n;
    };
    EXPECT_EQ(yellow(blank), 0);
    EXPECT_GT(yellow(joined), 27 * 3);  // a line across the cell
    EXPECT_LT(yellow(dots), 40);        // two small dots
}

}  // namespace
}  // namespace retrace::fonts
