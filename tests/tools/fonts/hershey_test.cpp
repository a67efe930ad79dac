/*
 * Feeds short Hershey font texts to the parser and checks the glyphs, strokes and lookups that
 * come out. Coordinates are letters counted from 'R', and a blank followed by 'R' lifts the pen.
 */
#include <gtest/gtest.h>

#include "hershey.h"
#include "source_error.h"

namespace retrace::fonts {
namespace {

TEST(HersheyReader, SplitsStrokesAtPenUpAndReadsTheEdges) {
    // 'A' of Simplex Roman: two legs and a bar.
    const HersheyFont f = ParseJhf("  501  9I[RFJ[ RRFZ[ RMTWT\n", "t");
    ASSERT_EQ(f.glyphs.size(), 1u);
    const HersheyGlyph& g = f.glyphs[0];
    EXPECT_EQ(g.number, 501);
    // 'I' is nine letters before 'R' and '[' nine after it, which gives the edges -9 and 9.
    EXPECT_EQ(g.left, -9);
    EXPECT_EQ(g.right, 9);
    ASSERT_EQ(g.strokes.size(), 3u);
    EXPECT_EQ(g.strokes[0], (HersheyStroke{{0, -12}, {-8, 9}}));
    EXPECT_EQ(g.strokes[2], (HersheyStroke{{-5, 2}, {5, 2}}));
}

TEST(HersheyReader, ARecordLongerThanItsLineContinuesOnTheNext) {
    const HersheyFont f = ParseJhf("  502  5I[RFJ[\n RRF\n  503  1I[\n", "t");
    // The count of 5 covers the edge pair, three vertices and the pen-up; three pairs stand on the
    // first line and two on the next.
    ASSERT_EQ(f.glyphs.size(), 2u);
    ASSERT_EQ(f.glyphs[0].strokes.size(), 2u);
    EXPECT_EQ(f.glyphs[0].strokes[1], (HersheyStroke{{0, -12}}));
    EXPECT_EQ(f.glyphs[1].number, 503);
}

TEST(HersheyReader, RefusesMalformedRecords) {
    const char* cases[] = {
        "  501  9I[RFJ[\n",  // ends before its vertices
        "  5x1  2I[\n",      // not a number
        "  501\n",           // no count
        "  501  0\n",        // no edge pair
    };
    for (const char* text : cases) {
        EXPECT_THROW(ParseJhf(text, "t"), SourceError) << text;
    }
}

TEST(HersheyReader, FindsGlyphsByAsciiPositionAndByNumber) {
    const HersheyFont f = ParseJhf("  699  1JZ\n  714  1JZ\n  714  1JZ\n  715  1JZ\n", "t");
    EXPECT_EQ(f.ForCode(' '), &f.glyphs[0]);
    // Position counts from the blank, code 32, so '#' (35) is the fourth glyph, whatever its
    // number.
    EXPECT_EQ(f.ForCode('#'), &f.glyphs[3]);
    EXPECT_EQ(f.ForCode('$'), nullptr);
    EXPECT_EQ(f.ForCode(31), nullptr);
    EXPECT_EQ(f.ForNumber(714).size(), 2u);
    EXPECT_EQ(f.ForNumber(715), (std::vector<const HersheyGlyph*>{&f.glyphs[3]}));
}

}  // namespace
}  // namespace retrace::fonts
