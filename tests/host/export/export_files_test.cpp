// The pure parts of the export: the SAUCE record and the ANSI escapes as the format lays them
// down, and HTML text made safe.
#include <gtest/gtest.h>

#include <string>

#include "host/export/ansi_art.h"
#include "host/export/html.h"

namespace retrace::host::exporter {
namespace {

std::string Text(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

TEST(SauceRecord, FieldsAtTheirOffsetsPaddedAndLittleEndian) {
    Sauce sauce{"Logo", "Sablewing", "Nibblewerk", "19981201"};
    const auto r = SauceRecord(sauce, 0x012345);
    ASSERT_EQ(r.size(), 128u);
    EXPECT_EQ(Text(r, 0, 7), "SAUCE00");
    EXPECT_EQ(Text(r, 7, 35), "Logo" + std::string(31, ' '));
    EXPECT_EQ(Text(r, 42, 20), "Sablewing" + std::string(11, ' '));
    EXPECT_EQ(Text(r, 62, 20), "Nibblewerk" + std::string(10, ' '));
    EXPECT_EQ(Text(r, 82, 8), "19981201");
    EXPECT_EQ(r[90], 0x45);  // file size, 32 bits
    EXPECT_EQ(r[91], 0x23);
    EXPECT_EQ(r[92], 0x01);
    EXPECT_EQ(r[93], 0x00);
    EXPECT_EQ(r[94], 1);  // character art
    EXPECT_EQ(r[95], 1);  // ANSi
    EXPECT_EQ(r[96], 80);
    EXPECT_EQ(r[97], 0);
    EXPECT_EQ(r[98], 25);
    EXPECT_EQ(r[104], 0);  // no comment lines
    EXPECT_EQ(Text(r, 106, 7), "IBM VGA");
    EXPECT_EQ(r[113], 0);
}

TEST(SauceRecord, FlagsSayBlinkOrIceColoursNineDotsAndTheCrtAspect) {
    struct Case {
        bool ice, nine, legacy;
        std::uint8_t flags;
    };
    for (const Case& c : {Case{false, true, true, 0x0C}, Case{true, true, true, 0x0D},
                          Case{false, false, false, 0x00}, Case{true, false, true, 0x09}}) {
        Sauce sauce;
        sauce.ice_colours = c.ice;
        sauce.nine_dot_cells = c.nine;
        sauce.legacy_aspect = c.legacy;
        EXPECT_EQ(SauceRecord(sauce, 0)[105], c.flags) << c.ice << c.nine << c.legacy;
    }
}

TEST(SauceRecord, LongFieldsAreCutToTheirWidths) {
    Sauce sauce{std::string(50, 'T'), std::string(30, 'A'), "", "19981201"};
    const auto r = SauceRecord(sauce, 0);
    EXPECT_EQ(Text(r, 7, 35), std::string(35, 'T'));
    EXPECT_EQ(Text(r, 42, 20), std::string(20, 'A'));
    EXPECT_EQ(Text(r, 62, 20), std::string(20, ' '));
}

TEST(AnsiArt, ColoursInAnsiOrderChangedOnlyWhereTheAttributeDoesThenEofAndSauce) {
    // Yellow (brown made bright) on blue, twice; then blinking red on cyan; a 00h cell.
    const std::vector<std::uint8_t> cells = {'A', 0x1E, 'B', 0x1E, 'C', 0xB4, 0x00, 0xB4};
    Sauce sauce;
    sauce.rows = 1;
    const auto bytes = AnsiArt(cells, sauce);
    const std::string art = "\x1b[0m\x1b[0;1;33;44mAB\x1b[0;5;31;46mC \x1b[0m";
    ASSERT_EQ(bytes.size(), art.size() + 1 + 128);
    EXPECT_EQ(Text(bytes, 0, art.size()), art);
    EXPECT_EQ(bytes[art.size()], 0x1A);
    EXPECT_EQ(Text(bytes, art.size() + 1, 7), "SAUCE00");
    // The file size counts the art alone, without the end-of-file mark and the record.
    EXPECT_EQ(bytes[art.size() + 1 + 90], art.size());
}

TEST(EscapeHtml, MarkupCharactersBecomeReferencesTheRestStays) {
    EXPECT_EQ(EscapeHtml("<a href=\"x\">Tom & Jerry's</a> ═■"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt; ═■");
    EXPECT_EQ(EscapeHtml(""), "");
}

TEST(CellText, GlyphsThroughCodePage437AndBlankWhereNothingShows) {
    EXPECT_EQ(CellText(0xCD, 0x09), "═");
    EXPECT_EQ(CellText(0x04, 0x0F), "♦");
    EXPECT_EQ(CellText(0x00, 0x07), " ");
    EXPECT_EQ(CellText('x', 0x11), " ");  // blue on blue
}

}  // namespace
}  // namespace retrace::host::exporter
