/*
 * Tests the making of the system font, from the drawn glyphs' text source to the 2112-byte set the
 * build stores. Two plain tests feed the parser small texts and check the bits it reads and the
 * place it names for a fault. The suite fixture then parses the real drawings and loads the built
 * set once, and its tests compare glyphs in that set with the console fonts and the drawings they
 * come from. The last of them build the font again, from the true sources and from altered copies
 * of the drawings.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fonts_test_util.h"
#include "formats/cp437.h"
#include "source_error.h"
#include "system_font.h"
#include "tools/common/psf.h"

namespace retrace::fonts {
namespace {

using testing::AssetPath;
using testing::ReadText;
using testing::SourcePath;
using testing::SystemFontSources;

// Serves both as the path to read and as the name handed to the parser, so faults in the drawings
// are expected to begin with this same text.
const char kDrawnFile[] = "content/fonts/system-extra.txt";

// Rows left out stay zero because the glyph is value-initialised: Rows({0xFF}) is a solid top row
// over seven blank ones. The list must not exceed the glyph's eight rows, since the copy checks no
// bound.
BitmapGlyph Rows(std::initializer_list<std::uint8_t> rows) {
    BitmapGlyph g{};
    std::copy(rows.begin(), rows.end(), g.begin());
    return g;
}

// The first glyph is a diagonal, so a mirrored bit order would turn 0x80, 0x40, ... into 0x01,
// 0x02, ... and fail. In the second, "##....##" is 128 + 64 + 2 + 1 = 0xC3. The codes are given in
// both upper and lower case.
TEST(DrawnGlyphs, ReadsRowsAsBitsWithBit7Leftmost) {
    const DrawnGlyphs d = ParseDrawnGlyphs(
        "; a comment\n"
        "code 9E\n"
        "#.......\n.#......\n..#.....\n...#....\n....#...\n.....#..\n......#.\n.......#\n"
        "\n"
        "code e3 replaces\n"
        "########\n........\n........\n........\n........\n........\n........\n##....##\n",
        "d.txt");
    ASSERT_EQ(d.glyphs.size(), 2u);
    EXPECT_EQ(d.glyphs.at(0x9E).rows, Rows({0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}));
    EXPECT_FALSE(d.glyphs.at(0x9E).replaces);
    EXPECT_EQ(d.glyphs.at(0xE3).rows, Rows({0xFF, 0, 0, 0, 0, 0, 0, 0xC3}));
    EXPECT_TRUE(d.glyphs.at(0xE3).replaces);
    // The glyph's line is that of its "code" line, with comments and blank lines counted: one
    // comment, "code 9E" on 2, its rows on 3 to 10, a blank on 11.
    EXPECT_EQ(d.glyphs.at(0xE3).line, 12);
}

TEST(DrawnGlyphs, RefusesMalformedGlyphsWithFileAndLine) {
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "........\n";
    struct Case {
        std::string text;
        const char* where;
    };
    const Case cases[] = {
        {"........\n", "d.txt:1:"},                                      // rows before a code
        {"code 100\n" + eight, "d.txt:1:"},                              // not a code
        {"code 4G\n" + eight, "d.txt:1:"},                               // not hexadecimal
        {"code 41 shadows\n" + eight, "d.txt:1:"},                       // unknown word
        {"code 41\n.......\n", "d.txt:2:"},                              // short row
        {"code 41\n.........\n", "d.txt:2:"},                            // long row
        {"code 41\n...x....\n", "d.txt:2:"},                             // stray character
        {"code 41\n" + eight + "........\n", "d.txt:10:"},               // ninth row
        {"code 41\n........\n........\ncode 42\n" + eight, "d.txt:1:"},  // two rows only
        {"code 41\n" + eight + "code 41\n" + eight, "d.txt:10:"},        // drawn twice
        {"code 41\n........\n", "d.txt:1:"},                             // ends inside a glyph
    };
    for (const Case& c : cases) {
        try {
            ParseDrawnGlyphs(c.text, "d.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SourceError& e) {
            // Searching backwards from position 0 can match only at the start, so the message must
            // open with the file and line.
            EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
        }
    }
}

// The drawings and the stored set are read once for the suite and shared by its tests, so a test
// that needs other drawings alters a copy of *drawn_.
class SystemFontSet : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        drawn_ = new DrawnGlyphs(ParseDrawnGlyphs(ReadText(SourcePath(kDrawnFile)), kDrawnFile));
        bytes_ = new std::vector<std::uint8_t>(ReadFile(AssetPath("SystemFontSet.bin")));
    }
    static void TearDownTestSuite() {
        delete drawn_;
        delete bytes_;
    }
    static BitmapGlyph GlyphAt(int code) {
        BitmapGlyph g{};
        // Glyphs follow a 64-byte header in code order, eight bytes each: code 0x41 starts at 64 +
        // 8 * 65 = 584.
        std::copy_n(bytes_->begin() + 64 + 8 * code, 8, g.begin());
        return g;
    }
    // An empty result means the font was built, which makes a search for any expected fault text
    // fail.
    static std::string BuildError(const DrawnGlyphs& drawn) {
        try {
            BuildSystemFont(drawn, SystemFontSources());
        } catch (const SourceError& e) {
            return e.what();
        }
        return "";
    }

    static DrawnGlyphs* drawn_;
    static std::vector<std::uint8_t>* bytes_;
};
DrawnGlyphs* SystemFontSet::drawn_ = nullptr;
std::vector<std::uint8_t>* SystemFontSet::bytes_ = nullptr;

// 2112 is the 64-byte header plus 256 glyphs of 8 bytes. Each 11 in the first bytes equals the
// length of the text after it, "GSCharset>>" and "System Font"; the nine zeros after the name
// bring its field to 20 bytes, offsets 15 to 34.
TEST_F(SystemFontSet, HasTheSizeAndHeaderOfTheSystemFont) {
    const std::vector<std::uint8_t>& b = *bytes_;
    ASSERT_EQ(b.size(), 2112u);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 15),
              (std::vector<std::uint8_t>{11, 'G', 'S', 'C', 'h', 'a', 'r', 's', 'e', 't', '>', '>',
                                         1, 0, 11}));
    EXPECT_EQ(std::string(b.begin() + 15, b.begin() + 26), "System Font");
    EXPECT_TRUE(std::all_of(b.begin() + 26, b.begin() + 35, [](auto v) { return v == 0; }));
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 35, b.begin() + 44),
              (std::vector<std::uint8_t>{1, 8, 8, 2, 1, 0, 0, 255, 0}));
    EXPECT_TRUE(std::all_of(b.begin() + 44, b.begin() + 64, [](auto v) { return v == 0; }));
}

// Checks both directions: a code that lost its glyph and a blank code that gained ink each fail.
// Code 0x00 is blank because a drawing says so, as the test of the drawn glyphs confirms.
TEST_F(SystemFontSet, OnlyTheBlankCodesAreBlank) {
    for (int code = 0; code < 256; ++code) {
        const BitmapGlyph g = GlyphAt(code);
        const bool blank = std::all_of(g.begin(), g.end(), [](auto v) { return v == 0; });
        const bool should_be_blank = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(blank, should_be_blank) << "code " << code;
    }
}

TEST_F(SystemFontSet, TakesEachConsoleGlyphThroughItsUnicodeCharacter) {
    const std::vector<std::string> sources = SystemFontSources();
    ASSERT_FALSE(sources.empty());
    const psf::Font first = psf::Load(sources.front());
    // A letter, a box-drawing piece, a shade and a card suit: each is the first console
    // font's glyph for the code's character, not for the code's own number.
    for (int code : {0x41, 0xC4, 0xB1, 0x03, 0xDB}) {
        // For 0xC4 this looks up U+2500, the horizontal line, where the bare number would find
        // U+00C4, a letter.
        const auto* glyph = first.Find(cp437::kToUnicode[code]);
        ASSERT_NE(glyph, nullptr) << code;
        EXPECT_TRUE(std::equal(glyph->begin(), glyph->end(), GlyphAt(code).begin())) << code;
    }
    // The full block is ink throughout; the lower half block only below the middle.
    EXPECT_EQ(GlyphAt(0xDB), Rows({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(GlyphAt(0xDC), Rows({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SystemFontSet, DrawnGlyphsFillTheCodesTheConsoleFontsLack) {
    for (int code : {0x00, 0x9E, 0xA9, 0xEC, 0xEF, 0xF0}) {
        ASSERT_TRUE(drawn_->glyphs.count(code)) << code;
        EXPECT_EQ(GlyphAt(code), drawn_->glyphs.at(code).rows) << code;
    }
}

// Compares byte for byte, so a stored set that no longer matches its drawings or console fonts
// fails here. Decoding the result then shows that header and glyphs survive the round trip.
TEST_F(SystemFontSet, TheBuiltSetIsTheSourcesCompiledAndReadsBackUnchanged) {
    GlyphOrigins origins;
    const BitmapSet set = BuildSystemFont(*drawn_, SystemFontSources(), &origins);
    const std::vector<std::uint8_t> encoded = Encode(set);
    EXPECT_EQ(encoded, *bytes_);
    const BitmapSet back = DecodeBitmapSet(encoded);
    EXPECT_EQ(back.header, set.header);
    EXPECT_EQ(back.glyphs, set.glyphs);
    EXPECT_EQ(origins[0x9E], "drawn");
    EXPECT_NE(origins[0x41], "drawn");
}

// Two drawings are removed at once and both must be named, so the builder has to gather the
// missing codes instead of stopping at the first.
TEST_F(SystemFontSet, RefusesCodesWithoutAGlyphAndDrawingsThatShadowByAccident) {
    DrawnGlyphs lacking = *drawn_;
    lacking.glyphs.erase(0xEC);
    lacking.glyphs.erase(0x9E);
    const std::string missing = BuildError(lacking);
    EXPECT_NE(missing.find("9E (U+20A7)"), std::string::npos) << missing;
    EXPECT_NE(missing.find("EC (U+221E)"), std::string::npos) << missing;

    DrawnGlyphs shadowing = *drawn_;
    shadowing.glyphs[0x41] = {Rows({0xFF}), false, 99};
    const std::string shadow = BuildError(shadowing);
    EXPECT_NE(shadow.find(std::string(kDrawnFile) + ":99: code 41"), std::string::npos) << shadow;
    EXPECT_NE(shadow.find("replaces"), std::string::npos) << shadow;

    DrawnGlyphs replacing_nothing = *drawn_;
    // The opposite mistake: 0xEC has no console glyph, as the first part of this test shows, so a
    // drawing that claims to replace one is refused.
    replacing_nothing.glyphs[0xEC].replaces = true;
    EXPECT_NE(BuildError(replacing_nothing).find("no console glyph to replace"), std::string::npos);
}

TEST(SystemFontSources, RefusesFontsThatAreNot8x8) {
    DrawnGlyphs none;
    none.file = "d.txt";
    const std::string tall = "/usr/share/consolefonts/default8x16.psf.gz";
    EXPECT_THROW(BuildSystemFont(none, {tall}), SourceError);
}

}  // namespace
}  // namespace retrace::fonts
