/*
 * Feeds short ANSI strings to the converter and reads the resulting cells back. Most tests go
 * through Convert, which turns the text into bytes and asks for a page of five lines unless told
 * otherwise; the page helpers then look up codes and attributes by 1-based row and column.
 * Refusals go through Message, so a test can compare the wording and the place of a SourceError.
 * Sauce and Comments build the metadata that may follow the art, to show that it is parsed and
 * stays off the page.
 */
#include "ansi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "page_helpers.h"

namespace retrace::textpage {
namespace {

using testing::AttributeAt;
using testing::Bytes;
using testing::Codes;
using testing::RowText;

constexpr char kFile[] = "art.ans";

Page Convert(std::string_view art, int lines = 5) {
    return ConvertAnsi(Bytes(art), lines, kFile);
}

// A SAUCE00 record as the ANSI editors write it.
std::string Sauce(int width, int height, int comment_lines, std::uint8_t flags, int data_type = 1) {
    // Starting from blanks pads the text fields, so the tests that expect "Inkwright" also prove
    // that the reader trims the padding.
    std::string record(kSauceBytes, ' ');
    std::memcpy(record.data(), "SAUCE00", 7);
    std::memcpy(record.data() + 7, "Harbour at night", 16);
    std::memcpy(record.data() + 42, "Inkwright", 9);
    std::memcpy(record.data() + 62, "Velvet Static", 13);
    std::memcpy(record.data() + 82, "19981201", 8);
    for (int i = 90; i < 94; ++i) record[static_cast<std::size_t>(i)] = '\0';
    record[94] = static_cast<char>(data_type);
    record[95] = 1;  // ANSi
    // Width and height are little-endian words: 132 becomes 84h 00h.
    record[96] = static_cast<char>(width & 0xFF);
    record[97] = static_cast<char>(width >> 8);
    record[98] = static_cast<char>(height & 0xFF);
    record[99] = static_cast<char>(height >> 8);
    for (int i = 100; i < 104; ++i) record[static_cast<std::size_t>(i)] = '\0';
    record[104] = static_cast<char>(comment_lines);
    // Bit 0 of the flags asks for iCE colours; the IceColours test sets it to be refused.
    record[105] = static_cast<char>(flags);
    return record;
}

// Builds the block that belongs between the end-of-file mark and the record. Its line count must
// match the record's comment_lines, or the reader looks for it in the wrong place.
std::string Comments(int lines) {
    std::string block = "COMNT";
    for (int i = 0; i < lines; ++i) block += std::string(kCommentLineBytes, 'c');
    return block;
}

// Gives the error text, or "no error" when the conversion succeeds, so success and refusal are
// both checked by comparing strings. An exception of another type passes through and fails the
// test.
std::string Message(std::string_view art, int lines = 5) {
    try {
        Convert(art, lines);
    } catch (const SourceError& e) {
        return e.what();
    }
    return "no error";
}

struct SgrCase {
    const char* sequence;
    std::uint8_t attribute;
};

class Sgr : public ::testing::TestWithParam<SgrCase> {};

TEST_P(Sgr, GivesTheVgaAttribute) {
    // The sequence writes no cell by itself; the X after it carries the colour. Finding X at
    // column 1 also shows that none of the sequence was printed.
    const Page page = Convert(std::string(GetParam().sequence) + "X");
    EXPECT_EQ(Codes(page, 1, 1, 1), "X");
    // The low four bits are the foreground, bits 4 to 6 the background and bit 7 blink. ESC[33;44m
    // gives 16h: yellow is 6 on the VGA and blue is 1. Reversing bright yellow on blue, 1Eh, gives
    // 69h, because the bright bit stays with the foreground while the two colours swap.
    EXPECT_EQ(AttributeAt(page, 1, 1), GetParam().attribute) << GetParam().sequence;
}

// ANSI numbers colours red-green-yellow-blue; the VGA puts blue in bit 0 and red in bit 2.
INSTANTIATE_TEST_SUITE_P(
    Colours, Sgr,
    ::testing::Values(SgrCase{"", 0x07}, SgrCase{"\x1b[31m", 0x04}, SgrCase{"\x1b[34m", 0x01},
                      SgrCase{"\x1b[33;44m", 0x16}, SgrCase{"\x1b[36;41m", 0x43},
                      SgrCase{"\x1b[1;31m", 0x0C}, SgrCase{"\x1b[1;30m", 0x08},
                      SgrCase{"\x1b[5;1;37;41m", 0xCF}, SgrCase{"\x1b[1;32m\x1b[0m", 0x07},
                      SgrCase{"\x1b[1;32;45m\x1b[m", 0x07}, SgrCase{"\x1b[1;36m\x1b[22m", 0x03},
                      SgrCase{"\x1b[5m\x1b[25m", 0x07}, SgrCase{"\x1b[7m", 0x70},
                      SgrCase{"\x1b[1;33;44m\x1b[7m", 0x69}, SgrCase{"\x1b[92m", 0x0A},
                      SgrCase{"\x1b[1;35;42m\x1b[39;49m", 0x0F}));

// A line break must not reset the colour: row 2 still has 1Eh until ESC[0m.
TEST(Sgr, ColourStaysUntilChanged) {
    const Page page = Convert("\x1b[1;33;44mab\r\ncd\x1b[0me");
    EXPECT_EQ(AttributeAt(page, 1, 2), 0x1E);
    EXPECT_EQ(AttributeAt(page, 2, 2), 0x1E);
    EXPECT_EQ(AttributeAt(page, 2, 3), 0x07);
    EXPECT_EQ(AttributeAt(page, 1, 3), 0x07) << "cells never written stay light grey blanks";
    EXPECT_EQ(Codes(page, 1, 3, 1), " ");
}

// The text is expected to start at this 1-based row and column once the whole art has been
// converted.
struct MoveCase {
    const char* art;
    int row;
    int column;
    const char* text;
};

class CursorMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, PlaceTheText) {
    const MoveCase& c = GetParam();
    const Page page = Convert(c.art);
    EXPECT_EQ(Codes(page, c.row, c.column, static_cast<int>(std::strlen(c.text))), c.text) << c.art;
}

// Moves stop at the page edges: 99 to the left ends in column 1, 99 to the right in column 80. In
// the save and restore case the cursor is saved at row 2 column 3, AB is written, the cursor
// returns and goes down one row, so C lands at row 3 column 3. A bare line feed also returns to
// column 1, and tab stops are eight columns apart.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CursorMoves,
    ::testing::Values(MoveCase{"ab\x1b[2Dc", 1, 1, "cb"}, MoveCase{"\x1b[3;5HX", 3, 5, "X"},
                      MoveCase{"\x1b[3;5fX", 3, 5, "X"}, MoveCase{"\x1b[HX", 1, 1, "X"},
                      MoveCase{"\x1b[5CX", 1, 6, "X"}, MoveCase{"\x1b[2BX\x1b[AY", 2, 2, "Y"},
                      MoveCase{"\x1b[2BX", 3, 1, "X"},
                      MoveCase{"\x1b[2;3H\x1b[sAB\x1b[u\x1b[BC", 3, 3, "C"},
                      MoveCase{"\x1b[99AX", 1, 1, "X"}, MoveCase{"abc\x1b[99DX", 1, 1, "X"},
                      MoveCase{"\x1b[99CX", 1, 80, "X"}, MoveCase{"\x1b[4;99HX", 4, 80, "X"},
                      MoveCase{"abc\rX", 1, 1, "Xbc"}, MoveCase{"ab\nX", 2, 1, "X"},
                      MoveCase{"ab\r\nX", 2, 1, "X"}, MoveCase{"a\tX", 1, 9, "X"},
                      MoveCase{"ab\bX", 1, 2, "X"}));

// Writing column 80 must not use up the line break that follows, or art with full rows would show
// an empty row after each of them.
TEST(CursorMoves, AFullLineWrapsOnceWithOrWithoutALineBreak) {
    const std::string full(kColumns, '#');
    for (const std::string& art : {full + "\r\nX", full + "X", full + "\nX"}) {
        const Page page = Convert(art);
        EXPECT_EQ(RowText(page, 1), full);
        EXPECT_EQ(RowText(page, 2), "X") << "after " << art.size() - full.size() << " bytes";
    }
}

TEST(CursorMoves, EraseSequencesBlankWithTheCurrentBackground) {
    // ESC[2J also sends the cursor home, so "ab" lands in columns 1 and 2. One step back from
    // column 3 leads to column 2, and ESC[K blanks from there to column 80 in light grey on blue.
    const Page page = Convert("hello\x1b[2J\x1b[44mab\x1b[1D\x1b[K");
    EXPECT_EQ(RowText(page, 1), "a");
    EXPECT_EQ(AttributeAt(page, 1, 2), 0x17);
    EXPECT_EQ(AttributeAt(page, 1, 80), 0x17);
    EXPECT_EQ(AttributeAt(page, 3, 1), 0x07) << "ESC[2J came before the blue";
}

TEST(Sauce, RecordAndCommentsAreNotArt) {
    const std::string art = "\x1b[1;36mhi\x1b[0m";
    for (int comments : {0, 2}) {
        const std::string file =
            art + "\x1a" + (comments ? Comments(comments) : "") + Sauce(80, 1, comments, 0);
        const auto sauce = ReadSauce(Bytes(file), kFile);
        ASSERT_TRUE(sauce.has_value());
        EXPECT_EQ(sauce->title, "Harbour at night");
        EXPECT_EQ(sauce->author, "Inkwright");
        EXPECT_EQ(sauce->group, "Velvet Static");
        EXPECT_EQ(sauce->date, "19981201");
        EXPECT_EQ(sauce->width, 80);
        EXPECT_EQ(sauce->height, 1);
        EXPECT_EQ(sauce->comment_lines, comments);
        // The end-of-file mark counts as data, hence the one byte more than the art. The comment
        // block does not, so the value is the same with and without comments.
        EXPECT_EQ(sauce->data_end, art.size() + 1);
        const Page page = Convert(file);
        EXPECT_EQ(RowText(page, 1), "hi");
        for (int row = 2; row <= 5; ++row) EXPECT_EQ(RowText(page, row), "") << row;
    }
}

// The mark ends the art by itself, and a file without a record gives an empty optional, not an
// error.
TEST(Sauce, ArtEndsAtTheEndOfFileMarkWithoutARecord) {
    const Page page = Convert("shown\x1ahidden");
    EXPECT_EQ(RowText(page, 1), "shown");
    EXPECT_FALSE(ReadSauce(Bytes("shown\x1ahidden"), kFile).has_value());
}

TEST(Sauce, RefusesWhatThePageCannotHold) {
    struct Case {
        std::string file;
        const char* reason;
    };
    // The first record announces two comment lines that are not in the file; the others have a
    // width other than 80 columns and a data type other than 1.
    const std::vector<Case> cases = {
        {"x\x1a" + Sauce(80, 1, 2, 0), "no COMNT block"},
        {"x\x1a" + Sauce(132, 1, 0, 0), "width of 132"},
        {"x\x1a" + Sauce(80, 1, 0, 0, 3), "not character art"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(Message(c.file).find(c.reason), std::string::npos) << Message(c.file);
    }
}

// Bit 7 of an attribute means blink here, so a bright background has no place in a cell. The mode
// switch, colour code 104 and the SAUCE flag must therefore each stop the conversion.
TEST(IceColours, AreRefusedWhicheverWayTheyAreAsked) {
    const std::vector<std::string> sources = {
        "ok\r\n\x1b[?33hx",
        "ok\r\n\x1b[1;104mx",
        "x\x1a" + Sauce(80, 1, 0, 0x01),
    };
    for (const std::string& source : sources) {
        const std::string message = Message(source);
        EXPECT_NE(message.find("iCE colours"), std::string::npos) << message;
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the file name.
        EXPECT_EQ(message.rfind(kFile, 0), 0u) << message;
    }
    EXPECT_EQ(Message("ok\r\n\x1b[1;104mx").rfind("art.ans:2:1:", 0), 0u)
        << "points at the escape sequence";
}

TEST(TooLong, TextBelowTheLastLineIsRefusedWithItsPlace) {
    EXPECT_EQ(Message("one\r\ntwo\r\nthree\r\nfour", 3),
              "art.ans:4:1: text on row 4 but the page has 3 lines");
    // The place is the one in the source, not on the page: the escape sequence takes seven bytes,
    // so the first letter is at column 8 although it would land on row 9.
    EXPECT_EQ(Message("\x1b[9;10Hlate", 3), "art.ans:1:8: text on row 9 but the page has 3 lines");
    EXPECT_EQ(Message(std::string(3 * kColumns, '#') + "!", 3),
              "art.ans:1:241: text on row 4 but the page has 3 lines");
}

// Only writing a character below the page is refused. Line breaks, moves and colour changes at the
// end of the art may leave the cursor there.
TEST(TooLong, MovingBelowThePageWithoutWritingIsFine) {
    const Page page = Convert("one\r\ntwo\r\nthree\r\n\r\n\x1b[5B\x1b[0m", 3);
    EXPECT_EQ(page.lines, 3);
    EXPECT_EQ(RowText(page, 3), "three");
}

// The place is that of the escape character, even when the fault shows later in the sequence.
TEST(UnknownSequences, AreRefusedWithTheirPlace) {
    EXPECT_EQ(Message("ab\r\ncd\x1b[6n"), "art.ans:2:3: unknown escape sequence ending in 'n'");
    EXPECT_EQ(Message("\x1b(B"), "art.ans:1:1: escape character not followed by '['");
    EXPECT_EQ(Message("\x1b[3;4"), "art.ans:1:1: escape sequence cut off at the end of the art");
    EXPECT_NE(Message("\x1b[38;5;200mx").find("unknown colour code 38"), std::string::npos);
    EXPECT_NE(Message("\x1b[1J").find("only ESC[2J"), std::string::npos);
    EXPECT_EQ(Message("\x1b[?7h\x1b[?25lok"), "no error") << "wrap and cursor modes are harmless";
}

TEST(LinesUsed, CountsTheRowsTheArtWritesTo) {
    // The cursor ends on row 4, but only two rows were written. Art that writes nothing still
    // counts as one line.
    EXPECT_EQ(AnsiLinesUsed(Bytes("a\r\nb\r\n\r\n"), kFile), 2);
    EXPECT_EQ(AnsiLinesUsed(Bytes("\x1b[30;1Hz"), kFile), 30);
    EXPECT_EQ(AnsiLinesUsed(Bytes(""), kFile), 1);
}

}  // namespace
}  // namespace retrace::textpage
