/*
 * Follows the small font from a line of its table to the bytes of the finished set. The early
 * tests place, simplify and build single glyphs from a library of three Hershey glyphs held in
 * memory. The SmallFontSet fixture then loads the real table, its Hershey fonts and the built
 * asset once; its tests walk the asset's bytes and rebuild the set from altered table text. The
 * last test makes an artificial valid set and breaks its rules one at a time, looking for the
 * message that names each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fonts_test_util.h"
#include "small_font.h"
#include "source_error.h"

namespace retrace::fonts {
namespace {

using testing::AssetPath;
using testing::LoadLibraryFor;
using testing::ReadText;
using testing::SourcePath;

// Relative to the source tree; it is also the file name given to the parser for its error
// messages.
const char kTableFile[] = "content/fonts/small-font.table";

// A Hershey font of three glyphs: the Simplex Roman 'A' (number 501, at ASCII 32), its full
// stop (710, at 33) and an 'L' with a collinear middle point (512, at 34).
HersheyLibrary TinyLibrary() {
    HersheyLibrary lib;
    lib["t"] = ParseJhf(
        "  501  9I[RFJ[ RRFZ[ RMTWT\n"
        "  710  6MWRYQZR[SZRY\n"
        "  512  5JZNFNPN[V[\n",
        "t");
    return lib;
}

TableEntry Entry(const std::string& line) {
    const SmallFontTable t = ParseSmallFontTable(line + "\n", "x.table");
    EXPECT_EQ(t.entries.size(), 1u);
    return t.entries.at(0);
}

// Drops any fraction of the coordinates, so the comparisons are in whole grid units.
std::vector<std::pair<int, int>> Points(const Polyline& l) {
    std::vector<std::pair<int, int>> out;
    for (const GridPoint& p : l) out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    return out;
}

using PointList = std::vector<std::pair<int, int>>;

// The A spans x -8 to 8 and its baseline is y 9, so placing adds 12 to both. The left foot (-8, 9)
// goes to (4, 21) and snaps to (3, 21); the bar's left end (-5, 2) goes to (7, 14) and snaps to
// (6, 15).
TEST(SmallFontPlacement, CentresInkOnX12PutsTheBaselineOnY21AndSnapsToThree) {
    const auto lines = PlaceGlyph(Entry("41 5 t#501"), TinyLibrary(), "x.table");
    ASSERT_EQ(lines.size(), 2u);
    // The two legs share their top point and become one polyline.
    EXPECT_EQ(Points(lines[0]), (PointList{{21, 21}, {12, 0}, {3, 21}}));
    EXPECT_EQ(Points(lines[1]), (PointList{{6, 15}, {18, 15}}));
}

TEST(SmallFontPlacement, FineKeepsWholeUnitsButPutsEndsAndExtremesOnTheGrid) {
    const auto lines = PlaceGlyph(Entry("41 5 t#501 | fine"), TinyLibrary(), "x.table");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Points(lines[0]), (PointList{{21, 21}, {12, 0}, {3, 21}}));
    // The bar's ends are stroke ends, so they snap as well.
    EXPECT_EQ(Points(lines[1]), (PointList{{6, 15}, {18, 15}}));
    const auto scaled = PlaceGlyph(Entry("41 5 t#501 scale=0.5 | fine"), TinyLibrary(), "x.table");
    // Scaling keeps the baseline in place: the bar lies 7 above it, so at half size its height is
    // 21 - 3.5 = 17.5, which snaps to 18.
    EXPECT_EQ(Points(scaled[1]), (PointList{{9, 18}, {15, 18}}));
    // The L's middle point is no extreme in y, so it keeps its whole-unit height.
    const auto el = PlaceGlyph(Entry("4C 4 t#512 | fine"), TinyLibrary(), "x.table");
    ASSERT_EQ(el.size(), 1u);
    // The middle point has y -2, which becomes 10 and stays there with fine. Its x of 8 is the
    // glyph's left extreme, so that still snaps to 9.
    EXPECT_EQ(Points(el[0]), (PointList{{9, 0}, {9, 10}, {9, 21}, {15, 21}}));
    const auto grid = PlaceGlyph(Entry("4C 4 t#512"), TinyLibrary(), "x.table");
    // Without fine the same height of 10 snaps to 9.
    EXPECT_EQ(Points(grid[0]), (PointList{{9, 0}, {9, 9}, {9, 21}, {15, 21}}));
}

// The full stop is a closed diamond two units wide. Snapping alone would leave its top at 18 and
// its foot at 21, so the whole shape has to collapse to a single point on the baseline.
TEST(SmallFontPlacement, AHersheyDotBecomesOnePoint) {
    const auto lines = PlaceGlyph(Entry("2E 1 t#710"), TinyLibrary(), "x.table");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Points(lines[0]), (PointList{{12, 21}}));
}

TEST(SmallFontPlacement, StrokesMirrorAndPathsCompose) {
    const auto lines = PlaceGlyph(Entry("41 4 t#501 strokes=3 mirror=y + path 0,0 27,28"),
                                  TinyLibrary(), "x.table");
    ASSERT_EQ(lines.size(), 2u);
    // The third stroke is the bar. It keeps the height it has in the whole letter instead of
    // dropping to the baseline, so the placement does not depend on which strokes are chosen.
    EXPECT_EQ(Points(lines[0]), (PointList{{6, 15}, {18, 15}}));
    // Path points are taken as written: 28 is no multiple of 3 and still stays.
    EXPECT_EQ(Points(lines[1]), (PointList{{0, 0}, {27, 28}}));
}

TEST(SmallFontPlacement, DropsRetracedSpikesAndRepeatedPoints) {
    // The repeated 3,3 goes first; the way back to 0,0 then only retraces the line and goes too.
    const auto lines = PlaceGlyph(Entry("41 2 path 0,0 3,3 3,3 0,0"), TinyLibrary(), "x.table");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Points(lines[0]), (PointList{{0, 0}, {3, 3}}));
}

TEST(SmallFontSimplify, KeepsEndsAndTheCornerAndDropsCollinearPointsFirst) {
    // Six points in two lines. (3, 0) and (6, 6) lie on straight runs, so dropping them reaches
    // four without changing the drawing.
    const std::vector<Polyline> l = {{{0, 0}, {3, 0}, {6, 0}, {6, 6}, {6, 9}}, {{9, 9}}};
    const auto three = Simplify(l, 4);
    EXPECT_EQ(Points(three[0]), (PointList{{0, 0}, {6, 0}, {6, 9}}));
    EXPECT_EQ(Points(three[1]), (PointList{{9, 9}}));
    // The limit counts the points of all lines together; at 6 nothing has to go.
    EXPECT_EQ(PointCount(Simplify(l, 6)), 6u);
    EXPECT_EQ(PointCount(Simplify(l, 3)), 3u);  // never below the ends
}

TEST(SmallFontGlyph, BuildsExactlyTheAskedCountWithFlagsOnStrokeEnds) {
    const StrokeGlyph g = BuildGlyph(Entry("4C 2 t#512"), TinyLibrary(), "x.table");
    // With two points asked for, even the corner of the L is dropped and just its ends remain. The
    // last point gets the end flag 1.
    EXPECT_EQ(g, (StrokeGlyph{{9, 0, 0, 0}, {15, 21, 1, 0}}));
    const StrokeGlyph l =
        BuildGlyph(Entry("4C 3 t#512 | flags=3,24 reserved=1"), TinyLibrary(), "x.table");
    // The three points keep the corner. The flags given replace those of the last two points, and
    // the reserved byte goes to the last one.
    EXPECT_EQ(l, (StrokeGlyph{{9, 0, 0, 0}, {9, 21, 3, 0}, {15, 21, 24, 1}}));
}

// These lines must fail in the parser itself, before any glyph is looked up.
TEST(SmallFontTable, RefusesMalformedLinesWithFileAndLine) {
    const char* cases[] = {
        "2G 3 path 0,0",
        "41",
        "041 2 path 0,0 1,1",
        "41 2 path 1,1 2",
        "41 2 path 1,1 2,2 | shiny",
        "41 2 + path 1,1 2,2",
        "41 2 path 1,1 2,2 +",
        "41 2 t#501 wobble=1",
        "41 2 t#501 mirror=z",
        "41 2 t#501 scale=-1",
        "41 2 t#0",
        "41 2 t:AB",
        "41 2 path",
        "41 2",
        "41 2 path 0,0 1,1 | flags=256",
    };
    for (const char* text : cases) {
        try {
            // The comment line in front puts the bad line second, which shows that comments count
            // in the reported line number.
            ParseSmallFontTable(std::string("# comment\n") + text + "\n", "x.table");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const SourceError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("x.table:2: ", 0), 0u) << e.what();
        }
    }
}

// These lines parse, and fail when the glyph is built. The A has two polylines of 3 and 2 points,
// so 9 points are more than it has, and 3 are too few for the four ends. At scale 2 it would be 32
// wide, beyond the grid's 27.
TEST(SmallFontTable, RefusesGlyphsThatCannotBeBuilt) {
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"41 2 path 28,0 0,0", "outside"},
        {"41 5 t#501 scale=2", "outside"},
        {"41 9 t#501", "fewer than the 9"},
        {"41 3 t#501", "keep fewer strokes"},
        {"41 5 q#501", "no Hershey font"},
        {"41 5 t#777", "0 glyphs numbered 777"},
        {"41 5 t#501 strokes=4", "has 3 strokes, not 4"},
        {"41 5 t:z", "no glyph for ASCII"},
        {"41 1 path 0,0 | flags=1,1", "more flags"},
    };
    for (const Case& c : cases) {
        try {
            BuildGlyph(Entry(c.line), TinyLibrary(), "x.table");
            ADD_FAILURE() << "built: " << c.line;
        } catch (const SourceError& e) {
            // The reason is matched as part of the message, so that a case refused for another
            // cause does not pass.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("x.table:1: ", 0), 0u) << e.what();
        }
    }
}

// Holds data shared by the tests of the built set. The tests read it and change copies, so their
// order does not matter.
class SmallFontSet : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The order matters: the table is read and parsed first because it names the Hershey fonts
        // to load.
        table_text_ = new std::string(ReadText(SourcePath(kTableFile)));
        const SmallFontTable table = ParseSmallFontTable(*table_text_, kTableFile);
        library_ = new HersheyLibrary(LoadLibraryFor(table));
        bytes_ = new std::vector<std::uint8_t>(ReadFile(AssetPath("SmallFontSet.bin")));
    }
    static void TearDownTestSuite() {
        delete table_text_;
        delete library_;
        delete bytes_;
    }

    // The table's text with the line of one code replaced (or dropped, for an empty replacement).
    static std::string TableWith(const std::string& code, const std::string& replacement) {
        std::istringstream in(*table_text_);
        std::string out, line;
        while (std::getline(in, line)) {
            // The blank after the code keeps the match to the first field of an entry. If the code
            // does not occur, the text comes back unchanged apart from a final line end.
            if (line.rfind(code + " ", 0) == 0) {
                if (!replacement.empty()) out += replacement + "\n";
            } else {
                out += line + "\n";
            }
        }
        return out;
    }
    // The library is loaded for the unchanged table, so replacement lines must use its fonts or
    // plain paths.
    static StrokeSet Build(const std::string& text) {
        return BuildSmallFont(ParseSmallFontTable(text, kTableFile), *library_);
    }
    // An empty result means that the build succeeded; the searches for a message in it then fail
    // the test.
    static std::string BuildError(const std::string& text) {
        try {
            Build(text);
        } catch (const SourceError& e) {
            return e.what();
        }
        return "";
    }

    // Record start offsets within the set, code by code from 33.
    static std::vector<std::size_t> RecordOffsets(const std::vector<std::uint8_t>& b) {
        std::vector<std::size_t> at;
        // Records have no index, so each start is found from the one before: a record takes one
        // count byte and four bytes a point. With 2 points at offset 64 the next starts at 73.
        std::size_t pos = 64;
        for (int c = 33; c <= 255 && pos < b.size(); ++c) {
            at.push_back(pos);
            pos += 1 + 4 * b[pos];
        }
        // The end of the last record is added too, so a complete set gives 223 starts and one end.
        // Data that stops early gives fewer entries, which the callers check before they index.
        at.push_back(pos);
        return at;
    }

    static std::string* table_text_;
    static HersheyLibrary* library_;
    static std::vector<std::uint8_t>* bytes_;
};
std::string* SmallFontSet::table_text_ = nullptr;
HersheyLibrary* SmallFontSet::library_ = nullptr;
std::vector<std::uint8_t>* SmallFontSet::bytes_ = nullptr;

TEST_F(SmallFontSet, HasTheSizeAndHeaderOfTheSmallFont) {
    const std::vector<std::uint8_t>& b = *bytes_;
    // 64 header bytes, 223 count bytes and 4 * 1684 point bytes make 7023. The assertion also
    // guards the fixed offsets below.
    ASSERT_EQ(b.size(), 7023u);
    const std::vector<std::uint8_t> head(b.begin(), b.begin() + 15);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{11, 'G', 'S', 'C', 'h', 'a', 'r', 's', 'e', 't', '>',
                                               '>', 1, 0, 10}));
    EXPECT_EQ(std::string(b.begin() + 15, b.begin() + 25), "Small Font");
    EXPECT_TRUE(std::all_of(b.begin() + 25, b.begin() + 35, [](auto v) { return v == 0; }));
    // After the three bytes 9, 0, 0 come the type 1 for strokes, another 1, and the codes 33 and
    // 255 with their low bytes first.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 35, b.begin() + 44),
              (std::vector<std::uint8_t>{9, 0, 0, 1, 1, 33, 0, 255, 0}));
    EXPECT_TRUE(std::all_of(b.begin() + 44, b.begin() + 64, [](auto v) { return v == 0; }));
}

TEST_F(SmallFontSet, Holds223RecordsOf1684PointsEndingExactlyAtTheEnd) {
    const std::vector<std::size_t> at = RecordOffsets(*bytes_);
    ASSERT_EQ(at.size(), 224u);
    // The last record must close exactly at the file's end, with nothing after it and nothing cut
    // off.
    EXPECT_EQ(at.back(), bytes_->size());
    std::size_t points = 0;
    // The last offset is an end and not a record, so the loop stops before it.
    for (std::size_t i = 0; i + 1 < at.size(); ++i) points += (*bytes_)[at[i]];
    EXPECT_EQ(points, 1684u);
    EXPECT_EQ(at.back() - 64, 6959u);
}

TEST_F(SmallFontSet, HasTheEmptyAndTheLongGlyphsThatTheLoaderTestsNeed) {
    const std::vector<std::size_t> at = RecordOffsets(*bytes_);
    ASSERT_EQ(at.size(), 224u);
    // Reads a record's count byte. Codes start at 33, so 0x26 is record 5.
    auto count = [&](int code) { return (*bytes_)[at[code - 33]]; };
    EXPECT_EQ(count(0x22), 0);
    EXPECT_EQ(count(0xFF), 0);
    EXPECT_EQ(count(0x26), 20);
    EXPECT_EQ(count(0xB1), 19);
    EXPECT_EQ(count(0xB2), 22);
    EXPECT_EQ(count(0xE8), 17);
    for (int c = 33; c <= 255; ++c) {
        // These four are the long glyphs, checked above; the rest stay within 16 points, and just
        // 22h and FFh are empty.
        if (c == 0x26 || c == 0xB1 || c == 0xB2 || c == 0xE8) continue;
        EXPECT_LE(count(c), 16) << "code " << c;
        if (c != 0x22 && c != 0xFF) {
            EXPECT_GT(count(c), 0) << "code " << c;
        }
    }
}

TEST_F(SmallFontSet, EveryPointLiesInTheGridWithRegularFlagsExceptTheMarkedOnes) {
    const std::vector<std::uint8_t>& b = *bytes_;
    const std::vector<std::size_t> at = RecordOffsets(b);
    ASSERT_EQ(at.size(), 224u);
    std::size_t on_grid = 0, total = 0;
    for (int c = 33; c <= 255; ++c) {
        const std::size_t n = b[at[c - 33]];
        for (std::size_t k = 0; k < n; ++k) {
            // Skips the count byte and the points before: point 2 of a record starts 9 bytes after
            // the record does.
            const std::size_t p = at[c - 33] + 1 + 4 * k;
            const std::uint8_t x = b[p], y = b[p + 1], flag = b[p + 2], reserved = b[p + 3];
            EXPECT_LE(x, 27) << "code " << c << " point " << k;
            EXPECT_LE(y, 28) << "code " << c << " point " << k;
            on_grid += x % 3 == 0 && y % 3 == 0;
            ++total;
            const bool last = k + 1 == n;
            // The last two points of B2h carry the flags 3 and 24 in place of the regular 0 and 1.
            if (c == 0xB2 && k + 2 >= n) {
                EXPECT_EQ(flag, last ? 24 : 3);
            } else if (last) {
                EXPECT_EQ(flag, 1) << "code " << c;
            } else {
                // Inside a glyph a 1 ends one stroke and the next point starts another, so both
                // values are regular there.
                EXPECT_LE(flag, 1) << "code " << c << " point " << k;
            }
            // The reserved byte is 0 except on the last point of B3h.
            EXPECT_EQ(reserved, c == 0xB3 && last ? 1 : 0) << "code " << c << " point " << k;
        }
    }
    EXPECT_GT(on_grid * 2, total) << "most points sit on the grid of 3";
}

TEST_F(SmallFontSet, TheBuiltSetIsTheTableCompiledAndReadsBackUnchanged) {
    const StrokeSet set = Build(*table_text_);
    const std::vector<std::uint8_t> encoded = Encode(set);
    // A fresh build must equal the asset byte for byte, so a table changed without rebuilding the
    // asset fails here.
    EXPECT_EQ(encoded, *bytes_);
    const StrokeSet back = DecodeStrokeSet(encoded);
    EXPECT_EQ(back.header, set.header);
    EXPECT_EQ(back.glyphs, set.glyphs);
    EXPECT_TRUE(ContractViolations(back).empty());
}

TEST_F(SmallFontSet, TheBuildStopsWhenTheTotalsAreOff) {
    // The entry for 21h has three points in the table. Two points bring the total of 1684 down to
    // 1683, four bring it up to 1685, and the message says how many to add.
    const std::string fewer = BuildError(TableWith("21", "21   2  path 12,0 12,15"));
    EXPECT_NE(fewer.find("add up to 1683"), std::string::npos) << fewer;
    EXPECT_NE(fewer.find("add 1"), std::string::npos) << fewer;
    const std::string more =
        BuildError(TableWith("21", "21   4  path 12,0 12,15 + path 12,18 12,21"));
    EXPECT_NE(more.find("add up to 1685"), std::string::npos) << more;
    const std::string missing = BuildError(TableWith("41", ""));
    EXPECT_NE(missing.find("no entry for code 41h"), std::string::npos) << missing;
    // The table already has an entry for 41h, so the added line is a duplicate and must be refused
    // rather than replace the first.
    const std::string twice = BuildError(*table_text_ + "41 5 path 0,0 1,1\n");
    EXPECT_NE(twice.find("already on line"), std::string::npos) << twice;
}

TEST_F(SmallFontSet, TheBuildStopsWhenAGlyphBreaksTheRequiredShape) {
    // Each change keeps the total at 1684 and breaks one rule of the set.
    struct Case {
        const char* code;
        const char* line;
        const char* reason;
    };
    // B3h loses its reserved byte because the new line does not ask for one. B2h becomes eleven
    // strokes of two points, still 22, but without the flags 3 and 24; point 21 starts the last
    // stroke and so has flag 0.
    const Case cases[] = {
        {"B3", "B3   2  path 12,0 12,28", "B3h point 2 has the reserved byte 0"},
        {"B2",
         "B2  22  path 0,0 27,0 + path 0,3 27,3 + path 0,6 27,6 + path 0,9 27,9 + "
         "path 0,12 27,12 + path 0,15 27,15 + path 0,18 27,18 + path 0,21 27,21 + "
         "path 0,24 27,24 + path 0,27 27,27 + path 0,28 27,28",
         "B2h point 21 has the end flag 0"},
    };
    for (const Case& c : cases) {
        const std::string error = BuildError(TableWith(c.code, c.line));
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.code << ": " << error;
    }
}

TEST(SmallFontContract, NamesEachBrokenRule) {
    StrokeSet good;
    good.header = SmallFontHeader();
    // One dot for each record gives every code a glyph that can be reached by reference and then
    // replaced.
    good.glyphs.assign(kSmallFontRecords, StrokeGlyph{{0, 0, 1, 0}});
    // Fill the set to the required shape: counts, flags and the marked bytes.
    auto glyph = [&](int code) -> StrokeGlyph& { return good.glyphs[code - kSmallFontFirst]; };
    glyph(0x22).clear();
    glyph(0xFF).clear();
    // Each dot is a stroke of its own, so its end flag is 1 and no glyph needs flags in the
    // middle.
    auto dots = [](std::size_t n) { return StrokeGlyph(n, StrokePoint{3, 3, 1, 0}); };
    // 1,606 points over the 217 ordinary glyphs: 8 for the first 87, 7 for the rest.
    int ordinary = 0;
    for (int c = kSmallFontFirst; c <= kSmallFontLast; ++c) {
        if (c == 0x22 || c == 0xFF || c == 0x26 || c == 0xB1 || c == 0xB2 || c == 0xE8) continue;
        // 87 * 8 + 130 * 7 = 1606; with the long glyphs' 20, 19, 22 and 17 points that makes 1684.
        glyph(c) = dots(ordinary++ < 87 ? 8 : 7);
    }
    glyph(0x22).clear();
    glyph(0xFF).clear();
    glyph(0x26) = dots(20);
    glyph(0xB1) = dots(19);
    glyph(0xB2) = dots(22);
    glyph(0xB2)[20].end_flag = 3;
    glyph(0xB2)[21].end_flag = 24;
    // B3h comes after the first 87 ordinary glyphs and so has 7 points, which is why its case
    // below names point 7.
    glyph(0xB3).back().reserved = 1;
    glyph(0xE8) = dots(17);
    // The starting set must break no rule, or a message could come from it and not from the
    // change.
    ASSERT_TRUE(ContractViolations(good).empty());

    struct Case {
        const char* what;
        // A plain function pointer is enough because the changes capture nothing.
        void (*change)(StrokeSet&);
    };
    const Case cases[] = {
        {"22h must have no points",
         [](StrokeSet& s) {
             s.glyphs[0x22 - 33] = {{0, 0, 1, 0}};
         }},
        {"42h has no points", [](StrokeSet& s) { s.glyphs[0x42 - 33].clear(); }},
        {"E8h has 16 points, not 17", [](StrokeSet& s) { s.glyphs[0xE8 - 33].pop_back(); }},
        {"41h has 17 points, more than 16",
         [](StrokeSet& s) {
             // Growing this glyph also raises the total, so one change can yield several messages.
             s.glyphs[0x41 - 33].resize(17, {0, 0, 1, 0});
         }},
        {"outside the grid", [](StrokeSet& s) { s.glyphs[0x43 - 33][0].x = 28; }},
        {"outside the grid", [](StrokeSet& s) { s.glyphs[0x43 - 33][0].y = 29; }},
        {"end flag 3", [](StrokeSet& s) { s.glyphs[0x43 - 33][0].end_flag = 3; }},
        {"B2h point 22 has the end flag 1",
         [](StrokeSet& s) { s.glyphs[0xB2 - 33][21].end_flag = 1; }},
        {"B3h point 7 has the reserved byte 0",
         [](StrokeSet& s) { s.glyphs[0xB3 - 33].back().reserved = 0; }},
        {"44h point 1 has the reserved byte 2",
         [](StrokeSet& s) { s.glyphs[0x44 - 33][0].reserved = 2; }},
        {"points in all",
         [](StrokeSet& s) {
             // 45h goes from 8 points to 9, still within its limit of 16, so the total is what
             // breaks.
             s.glyphs[0x45 - 33].push_back({0, 0, 1, 0});
         }},
        {"header", [](StrokeSet& s) { s.header.byte35 = 8; }},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so the changes do not add up.
        StrokeSet s = good;
        c.change(s);
        const std::vector<std::string> v = ContractViolations(s);
        // Stops on an empty list, since the failure message below reads its first entry.
        ASSERT_FALSE(v.empty()) << c.what;
        // The expected message may stand anywhere in the list, next to others that the same change
        // causes.
        const bool named = std::any_of(v.begin(), v.end(), [&](const std::string& m) {
            return m.find(c.what) != std::string::npos;
        });
        EXPECT_TRUE(named) << c.what << " not among: " << v.front();
    }
}

}  // namespace
}  // namespace retrace::fonts
