// LoadFontSet: the signature check, bitmap sets registered in place, stroke sets expanded into
// the stroke table, and sets that cannot be read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "graphics/graphics.h"
#include "graphics/graphics_fixture.h"

namespace retrace::graphics {
namespace {

using testing::Rig;
using testing::StrokePoint;

// Makes the points of one glyph in which x counts up from the seed, y climbs by 3, only the last
// point has its flag set, and the reserved byte alternates 0 and 1. The four fields follow
// different patterns, so swapped or skipped bytes show up in ExpectEntry. With n = 0 the glyph is
// empty.
std::vector<StrokePoint> Points(int n, std::uint8_t seed) {
    std::vector<StrokePoint> points;
    for (int i = 0; i < n; ++i) {
        points.push_back({static_cast<std::uint8_t>(seed + i), static_cast<std::uint8_t>(3 * i),
                          static_cast<std::uint8_t>(i == n - 1), static_cast<std::uint8_t>(i % 2)});
    }
    return points;
}

// The entry of code c holds exactly the record: count, then the points as stored.
void ExpectEntry(const Graphics& g, unsigned code, const std::vector<StrokePoint>& record) {
    SCOPED_TRACE(code);
    const auto table = g.stroke_table();
    // Entries share one stride whatever their glyph's length: with 65-byte entries, code 34 starts
    // at byte 2210.
    const std::size_t at = code * g.stroke_entry_size();
    // A wrong count ends this helper before the points are compared; the calling test itself goes
    // on.
    ASSERT_EQ(table[at], record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        EXPECT_EQ(table[at + 1 + 4 * i], record[i].x);
        EXPECT_EQ(table[at + 2 + 4 * i], record[i].y);
        EXPECT_EQ(table[at + 3 + 4 * i], record[i].flag);
        EXPECT_EQ(table[at + 4 + 4 * i], record[i].reserved);
    }
}

// One header byte to spoil; at indexes the set and has to stay inside the 64-byte header, because
// the test reads it back from there.
struct SignatureCase {
    const char* name;
    std::size_t at;
    std::uint8_t value;
};

class BadSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(BadSignature, FailsWithResult13AndKeepsTheHeaderCopy) {
    Rig rig;
    auto set = testing::BitmapFontSet();
    set[GetParam().at] = GetParam().value;
    EXPECT_FALSE(rig.graphics.LoadFontSet(set, 1));
    EXPECT_EQ(rig.graphics.result_code(), kResultFontInvalid);
    // The spoiled byte is found in the slot, so the header is copied even though the set is then
    // refused; only the glyph pointer stays null.
    EXPECT_EQ(rig.graphics.font_header(1)[GetParam().at], GetParam().value);
    EXPECT_EQ(rig.graphics.font_data(1), nullptr);
}

// The length byte is tried on either side of the valid 11. The letters follow it from index 1,
// which puts the last one at index 11.
INSTANTIATE_TEST_SUITE_P(Cases, BadSignature,
                         ::testing::Values(SignatureCase{"LengthTen", 0, 10},
                                           SignatureCase{"LengthTwelve", 0, 12},
                                           SignatureCase{"FirstLetter", 1, 'g'},
                                           SignatureCase{"LastLetter", 11, '<'}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadFontSet, SetsShorterThanTheirHeaderFail) {
    Rig rig;
    const auto whole = testing::BitmapFontSet();
    // An empty set, one letter short of the signature, exactly the signature (1 + 11 bytes) and
    // one byte short of the header. At 12 bytes the signature is intact, so only the size can make
    // the load fail.
    for (std::size_t size : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{63}}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(rig.graphics.LoadFontSet(std::span(whole).first(size), 0));
        EXPECT_EQ(rig.graphics.result_code(), kResultFontInvalid);
    }
}

TEST(LoadFontSet, BitmapSetIsRegisteredInPlace) {
    Rig rig;
    const auto set = testing::BitmapFontSet();
    ASSERT_TRUE(rig.graphics.LoadFontSet(set, 0));
    // The slot points into the caller's own vector, 64 bytes in, so the set has to outlive its use
    // by the library.
    EXPECT_EQ(rig.graphics.font_data(0), set.data() + 64);
    // Row 3 of 'A' (65) is byte 523 of the glyphs and holds (455 + 3) & FFh = 202.
    EXPECT_EQ(rig.graphics.font_data(0)[8 * 'A' + 3], ('A' * 7 + 3) & 0xFF);
    EXPECT_EQ(rig.graphics.result_code(), 0);
    EXPECT_TRUE(rig.graphics.stroke_table().empty());
    EXPECT_TRUE(std::equal(set.begin(), set.begin() + 64, rig.graphics.font_header(0).begin()));
}

TEST(LoadFontSet, BitmapSetWithoutAllItsGlyphsFails) {
    Rig rig;
    auto set = testing::BitmapFontSet(0, 255);
    // 256 glyphs of 8 bytes need 2048 bytes after the header; without the last one, code 255 has
    // only seven rows.
    set.resize(set.size() - 1);
    EXPECT_FALSE(rig.graphics.LoadFontSet(set, 0));
    EXPECT_EQ(rig.graphics.font_data(0), nullptr);
    EXPECT_EQ(rig.graphics.result_code(), kResultFontInvalid);
}

TEST(LoadFontSet, StrokeSetFillsItsCodesInOrder) {
    Rig rig;
    std::vector<std::vector<StrokePoint>> records;
    // Indexes 1, 5 and 9 give empty records, so codes 34, 38 and 42 check that a count of zero
    // still moves on by one byte. The longest record has 9 points, which leaves the entry at its
    // 16-point minimum of 1 + 16 * 4 = 65 bytes.
    for (int i = 0; i < 10; ++i) records.push_back(Points(i % 4 == 1 ? 0 : i + 1, 40));
    const auto set = testing::StrokeFontSet(33, 42, records);
    ASSERT_TRUE(rig.graphics.LoadFontSet(set, 2));
    EXPECT_EQ(rig.graphics.stroke_entry_size(), 65u);
    EXPECT_EQ(rig.graphics.stroke_table().size(), 256u * 65u);
    for (unsigned c = 33; c <= 42; ++c) ExpectEntry(rig.graphics, c, records[c - 33]);
    const auto table = rig.graphics.stroke_table();
    // Codes 0-32 and 43-255 lie outside the set's range, and their entries have to stay zero.
    EXPECT_TRUE(std::all_of(table.begin(), table.begin() + 33 * 65, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(table.begin() + 43 * 65, table.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(rig.graphics.font_data(2), nullptr);
}

TEST(LoadFontSet, EntriesGrowToTheLargestGlyph) {
    Rig rig;
    // The longest glyph is neither first nor last, so the entry size has to come from the maximum
    // over the whole set: 22 points give 89 bytes. The shorter records are then checked at that
    // same stride.
    const std::vector<std::vector<StrokePoint>> records = {Points(20, 1), Points(3, 2),
                                                           Points(22, 3), Points(17, 4)};
    const auto set = testing::StrokeFontSet(0x26, 0x29, records);
    ASSERT_TRUE(rig.graphics.LoadFontSet(set, 2));
    EXPECT_EQ(rig.graphics.stroke_entry_size(), 1u + 22u * 4u);
    for (unsigned c = 0x26; c <= 0x29; ++c) ExpectEntry(rig.graphics, c, records[c - 0x26]);
}

TEST(LoadFontSet, FirstAboveLastAllocatesTheTableAndCopiesNothing) {
    Rig rig;
    const auto set = testing::StrokeFontSet(50, 40, {});
    const std::size_t free_before = rig.pc.heap_free();
    ASSERT_TRUE(rig.graphics.LoadFontSet(set, 2));
    // The table takes 256 * 65 = 16640 bytes from the machine's heap, at the minimum entry size
    // because no glyph was measured.
    EXPECT_EQ(free_before - rig.pc.heap_free(), 256u * 65u);
    const auto table = rig.graphics.stroke_table();
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](auto b) { return b == 0; }));
}

TEST(LoadFontSet, CodesAboveTheTableAreNotRead) {
    Rig rig;
    std::vector<std::vector<StrokePoint>> records;
    for (int i = 0; i < 6; ++i) records.push_back(Points(i + 2, 9));
    // Codes 250-300 declared; the set holds the records of 250-255 only, as the table does.
    const auto set = testing::StrokeFontSet(250, 300, records);
    ASSERT_TRUE(rig.graphics.LoadFontSet(set, 2));
    // The load succeeds although 256-300 have no records, which shows that reading stops at code
    // 255.
    for (unsigned c = 250; c <= 255; ++c) ExpectEntry(rig.graphics, c, records[c - 250]);
    EXPECT_EQ(rig.graphics.stroke_table().size(), 256 * rig.graphics.stroke_entry_size());
}

TEST(LoadFontSet, RecordsRunningPastTheEndFailAndKeepWhatCameBefore) {
    Rig rig;
    std::vector<std::vector<StrokePoint>> records = {Points(2, 1), Points(3, 2), Points(4, 3)};
    auto set = testing::StrokeFontSet(65, 67, records);
    set.resize(set.size() - 1);  // the last point of code 67 is cut
    EXPECT_FALSE(rig.graphics.LoadFontSet(set, 2));
    EXPECT_EQ(rig.graphics.result_code(), kResultFontInvalid);
    ExpectEntry(rig.graphics, 65, records[0]);
    ExpectEntry(rig.graphics, 66, records[1]);
    // The count byte of the cut glyph is still zero, so a record is not stored in part.
    EXPECT_EQ(rig.graphics.stroke_table()[67 * 65], 0);

    // A fresh rig, so that entries left by the first load cannot satisfy the checks below.
    Rig missing;
    auto set2 = testing::StrokeFontSet(65, 70, records);  // three records for six codes
    EXPECT_FALSE(missing.graphics.LoadFontSet(set2, 2));
    ExpectEntry(missing.graphics, 67, records[2]);
}

TEST(LoadFontSet, OtherTypesKeepOnlyTheHeader) {
    Rig rig;
    // The set is a bare header that declares 256 codes. It loads all the same, because a type
    // without glyph handling is not checked for glyph bytes.
    auto type4 = testing::FontHeader("Odd", 4, 0, 255);
    EXPECT_TRUE(rig.graphics.LoadFontSet(type4, 1));
    EXPECT_EQ(rig.graphics.font_data(1), nullptr);
    EXPECT_TRUE(rig.graphics.stroke_table().empty());
    EXPECT_EQ(rig.graphics.font_header(1)[kFontType], 4);

    auto type3 = testing::FontHeader("Kept", kFontTypeBitmapKept, 0, 255);
    EXPECT_TRUE(rig.graphics.LoadFontSet(type3, 3));
    // This set has no glyph bytes either, so the expected pointer is one past its end: it may be
    // compared but not read.
    EXPECT_EQ(rig.graphics.font_data(3), type3.data() + 64);
}

TEST(LoadFontSet, SlotsOutsideTheFourChangeNothing) {
    Rig rig;
    EXPECT_FALSE(rig.graphics.LoadFontSet(testing::BitmapFontSet(), 4));
    // A slot number out of range is refused without an error code, unlike a bad set.
    EXPECT_EQ(rig.graphics.result_code(), 0);
}

// The issue's own sets, once the build has made them.
TEST(BuiltInFontSets, LoadIntoSlotsZeroAndTwo) {
    const FontSets sets = CatalogueFontSets();
    if (sets.system.empty() || sets.small.empty()) GTEST_SKIP() << "font sets not in this build";
    Rig rig(true, {sets.system.begin(), sets.system.end()}, {sets.small.begin(), sets.small.end()});
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    ASSERT_FALSE(g.palette_buffer().empty());
    // The rig holds its own copy of the set, and the slot points into that copy rather than into
    // the catalogue.
    EXPECT_EQ(g.font_data(0), rig.system_font.data() + 64);
    EXPECT_EQ(sets.system.size(), 64u + 2048u);
    EXPECT_EQ(std::string(g.font_header(0).begin() + 15, g.font_header(0).begin() + 26),
              "System Font");
    EXPECT_EQ(std::string(g.font_header(2).begin() + 15, g.font_header(2).begin() + 25),
              "Small Font");
    EXPECT_EQ(g.font_data(2), nullptr);
    // Every record of the Small Font, in order, from byte 64 of the set.
    std::size_t at = 64, most = 16;
    const auto small = std::span(rig.small_font);
    for (unsigned c = 33; c <= 255; ++c) {
        // Each record is a count byte and four bytes per point, so a record can only be found by
        // walking over those before it.
        const std::size_t n = small[at];
        most = std::max(most, n);
        const auto entry = g.stroke_table().subspan(c * g.stroke_entry_size(), 1 + 4 * n);
        EXPECT_TRUE(std::equal(entry.begin(), entry.end(), small.begin() + at)) << c;
        at += 1 + 4 * n;
    }
    // Ending exactly on the set's size shows that codes 33-255 account for every byte.
    EXPECT_EQ(at, small.size());
    EXPECT_EQ(g.stroke_entry_size(), 1 + 4 * most);
    EXPECT_GT(most, 16u);  // the set has glyphs longer than 16 points, and they are whole
}

}  // namespace
}  // namespace retrace::graphics
