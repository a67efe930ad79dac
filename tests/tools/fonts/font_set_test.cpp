/*
 * Checks the font-set file format byte by byte and through round trips. Expected headers and
 * records are written out by hand, so an error shared by the encoder and the decoder still shows.
 * Both kinds of set share a 64-byte header; stroke records follow one another with a count byte
 * each, while bitmap glyphs sit at fixed offsets. The refusal tests start from a valid encoding
 * and damage one thing, expecting FormatError.
 */
#include <gtest/gtest.h>

#include "font_set.h"
#include "small_font.h"
#include "system_font.h"

namespace retrace::fonts {
namespace {

// The header bytes of both built-in sets, written out from the format's table.
std::vector<std::uint8_t> ExpectedHeader(const std::string& name, std::uint8_t b35,
                                         std::uint8_t b36, std::uint8_t b37, std::uint8_t type,
                                         std::uint16_t first, std::uint16_t last) {
    // The signature is a length byte of 11 and eleven characters; then come 1, 0 and the length of
    // the name.
    std::vector<std::uint8_t> h = {11, 'G', 'S', 'C', 'h', 'a', 'r', 's', 'e', 't', '>', '>', 1, 0};
    h.push_back(static_cast<std::uint8_t>(name.size()));
    for (char c : name) h.push_back(static_cast<std::uint8_t>(c));
    // The name field is 20 bytes from offset 15, padded with zeros up to offset 35.
    h.resize(35, 0);
    // The code range is stored low byte first: 255 becomes FF 00.
    h.insert(h.end(),
             {b35, b36, b37, type, 1, static_cast<std::uint8_t>(first & 0xFF),
              static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(last & 0xFF),
              static_cast<std::uint8_t>(last >> 8)});
    h.resize(64, 0);
    return h;
}

TEST(FontSetHeader, SystemAndSmallFontHeadersMatchTheFormatTable) {
    EXPECT_EQ(EncodeHeader(SystemFontHeader()), ExpectedHeader("System Font", 1, 8, 8, 2, 0, 255));
    EXPECT_EQ(EncodeHeader(SmallFontHeader()), ExpectedHeader("Small Font", 9, 0, 0, 1, 33, 255));
}

TEST(FontSetHeader, DecodesWhatItEncodes) {
    Header h = SmallFontHeader();
    h.word12 = 0x1234;
    // Exactly twenty characters, the longest name the header can hold.
    h.name = "Twenty characters!!!";
    EXPECT_EQ(DecodeHeader(EncodeHeader(h)), h);
}

TEST(FontSetHeader, RefusesANameOverTwentyCharacters) {
    Header h = SystemFontHeader();
    h.name = std::string(21, 'x');
    EXPECT_THROW(EncodeHeader(h), FormatError);
}

TEST(FontSetHeader, RefusesBrokenSignatures) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"length byte 10", 0, 10},
        {"length byte 12", 0, 12},
        {"first character", 1, 'g'},
        {"last character", 11, '<'},
    };
    // Each case starts from a fresh valid header, so the changed byte alone must cause the
    // refusal.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = EncodeHeader(SystemFontHeader());
        b[c.at] = c.value;
        EXPECT_THROW(DecodeHeader(b), FormatError) << c.what;
    }
    EXPECT_THROW(DecodeHeader(std::vector<std::uint8_t>(63, 0)), FormatError) << "short header";
}

StrokeSet ThreeCodeSet() {
    StrokeSet set;
    set.header = SmallFontHeader();
    set.header.first = 65;
    set.header.last = 67;
    // Codes 65 to 67 need three records. The empty one in the middle shows that a code without
    // points still takes its place.
    set.glyphs = {{{0, 0, 0, 0}, {27, 28, 1, 0}}, {}, {{3, 3, 1, 7}}};
    return set;
}

TEST(StrokeSetCodec, AnEmptyRecordIsOneCountByteAndTheNextFollowsAtOnce) {
    const std::vector<std::uint8_t> b = Encode(ThreeCodeSet());
    const std::vector<std::uint8_t> records(b.begin() + kHeaderSize, b.end());
    // The records take 1 + 2 * 4, 1 and 1 + 4 bytes, 15 in all, with no padding between them.
    EXPECT_EQ(records, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 27, 28, 1, 0, 0, 1, 3, 3, 1, 7}));
    EXPECT_EQ(DecodeStrokeSet(b).glyphs, ThreeCodeSet().glyphs);
}

TEST(StrokeSetCodec, RefusesRecordsThatDoNotEndWithTheData) {
    std::vector<std::uint8_t> b = Encode(ThreeCodeSet());
    std::vector<std::uint8_t> longer = b;
    longer.push_back(0);
    EXPECT_THROW(DecodeStrokeSet(longer), FormatError);
    std::vector<std::uint8_t> shorter(b.begin(), b.end() - 1);
    EXPECT_THROW(DecodeStrokeSet(shorter), FormatError);
    // Nine bytes hold just the first record, so the data ends cleanly between records but two
    // codes are missing.
    std::vector<std::uint8_t> missing_record(b.begin(), b.begin() + kHeaderSize + 9);
    EXPECT_THROW(DecodeStrokeSet(missing_record), FormatError);
}

TEST(StrokeSetCodec, RefusesTheWrongTypeAndAMismatchedRecordCount) {
    EXPECT_THROW(DecodeBitmapSet(Encode(ThreeCodeSet())), FormatError);
    StrokeSet set = ThreeCodeSet();
    // Two glyphs for a range of three codes: the encoder refuses before a reader could meet the
    // mismatch.
    set.glyphs.pop_back();
    EXPECT_THROW(Encode(set), FormatError);
}

TEST(BitmapSetCodec, GlyphOfCodeCStartsAtByte64Plus8C) {
    BitmapSet set;
    set.header = SystemFontHeader();
    set.glyphs.resize(256);
    set.glyphs[0x41] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> b = Encode(set);
    ASSERT_EQ(b.size(), kSystemFontSize);
    // Code 41h starts at 64 + 8 * 65 = 584, without any search through earlier glyphs.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 64 + 8 * 0x41, b.begin() + 64 + 8 * 0x42),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(DecodeBitmapSet(b).glyphs, set.glyphs);
    std::vector<std::uint8_t> shorter(b.begin(), b.end() - 1);
    EXPECT_THROW(DecodeBitmapSet(shorter), FormatError);
}

}  // namespace
}  // namespace retrace::fonts
