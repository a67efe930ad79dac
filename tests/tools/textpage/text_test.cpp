/*
 * Checks the text compiler by its results: a source string goes through CompileText, and the tests
 * read codes and colours back from the finished page. MeasureText gives the fewest lines a source
 * needs, and many tests pass that count on as the page length. Refused sources go through Message,
 * which turns the thrown SourceError into a string, so that place and wording are compared
 * together. FindRow, Body, Codes and AttributeAt count rows and columns from one, while page.At
 * counts both from zero, hence the many offsets of one.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <string>

#include "page_helpers.h"

namespace retrace::textpage {
namespace {

using testing::AttributeAt;
using testing::Codes;
using testing::RowText;

// No test opens this path: the source is handed over as a string, and the name only serves as the
// start of the expected messages.
constexpr char kFile[] = "texts/sample.txt";
// These are CP437 codes as the cells of a page hold them, not Unicode values, so they compare
// directly with the code of a Cell.
constexpr std::uint8_t kBottomLeftCorner = 0xC8;
constexpr std::uint8_t kTopLeftCorner = 0xC9;
constexpr std::uint8_t kSquare = 0xFE;
constexpr std::uint8_t kQuoteBar = 0xDD;

// Gives the error text of a source, or "no error" when it compiles, so one comparison covers both
// outcomes. Only SourceError is caught; another exception escapes and fails the test that called.
std::string Message(std::string_view source, int lines) {
    try {
        CompileText(source, lines, kFile);
    } catch (const SourceError& e) {
        return e.what();
    }
    return "no error";
}

// The text column of a row inside the frame, without trailing blanks.
std::string Body(const Page& page, int row) {
    // kTextLeft counts from zero, as page.At does, but Codes counts columns from one, hence the
    // added one.
    std::string text = Codes(page, row, kTextLeft + 1, kTextWidth);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Returns the first matching row, counted from one, so that zero can mean "not found". The whole
// row is searched, title and frame included, and case matters; a phrase that also stands in the
// title would give the title's row.
int FindRow(const Page& page, std::string_view text) {
    for (int row = 1; row <= page.lines; ++row) {
        if (RowText(page, row).find(text) != std::string::npos) return row;
    }
    return 0;
}

constexpr std::string_view kShort =
    "title: Sample\n"
    "by: Marrowby\n"
    "\n"
    "First paragraph.\n"
    "\n"
    "Second paragraph.\n";

TEST(Frame, BeginsWithTheBlankLineAndEndsWithTheBorder) {
    const Page page = CompileText(kShort, 14, kFile);
    // The length is asserted before the cells are read, because the checks below reach up to index
    // 13, the last of 14 lines.
    ASSERT_EQ(page.lines, 14);
    for (int column = 1; column <= kColumns; ++column) {
        EXPECT_EQ(page.At(0, column - 1), (Cell{0x00, 0x07})) << column;
    }
    // Index 1 is the second line: the frame starts under the blank one. Its bottom corner at index
    // 13 shows that the page has nothing after the border.
    EXPECT_EQ(page.At(1, kFrameLeft).code, kTopLeftCorner);
    EXPECT_EQ(page.At(13, kFrameLeft).code, kBottomLeftCorner);
    EXPECT_NE(FindRow(page, "Sample"), 0);
    EXPECT_NE(RowText(page, 3).find("by Marrowby"), std::string::npos);
    // Title and byline share row 3. FindRow stops at the first match, so this also shows that the
    // title does not appear higher up.
    EXPECT_EQ(FindRow(page, "Sample"), 3);
}

TEST(Wrapping, FillsLinesOfTheFrameWidthInOrder) {
    std::string words;
    // Each word carries a trailing blank, and the loop below adds one after each row it reads, so
    // the two strings can be equal only if no word is lost, doubled or moved.
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
    const std::string source = "title: Wrap\n\n" + words + "\n";
    const Page page = CompileText(source, MeasureText(source, kFile), kFile);
    std::string joined;
    int lines = 0;
    for (int row = 1; row <= page.lines; ++row) {
        const std::string body = Body(page, row);
        // A search backwards from position 0 can match only at the start, which makes this a
        // prefix test. It skips the title, the frame and the blank rows.
        if (body.rfind("word", 0) != 0) continue;
        ++lines;
        EXPECT_LE(static_cast<int>(body.size()), kTextWidth) << body;
        // Greedy: the next word would not have fitted on this line.
        if (row < page.lines && Body(page, row + 1).rfind("word", 0) == 0) {
            // When the next row holds a single word, find returns npos and substr takes the whole
            // row.
            const std::string next = Body(page, row + 1).substr(0, Body(page, row + 1).find(' '));
            // For example, word0 to word10 fill 66 columns; a blank and word11 would make 73, more
            // than 68, so the break there is right.
            EXPECT_GT(body.size() + 1 + next.size(), static_cast<std::size_t>(kTextWidth));
        }
        joined += body + " ";
    }
    EXPECT_EQ(joined, words);
    // The words and their blanks come to 10 * 6 + 50 * 7 = 410 characters. A line takes at most 69
    // of them, its final blank counted, so five lines hold 345 and a sixth is needed.
    EXPECT_GE(lines, 6);
}

TEST(Wrapping, RefusesAWordWiderThanTheFrame) {
    const std::string source =
        "title: Wide\n\nshort\nthen " + std::string(kTextWidth + 1, 'w') + "\n";
    EXPECT_EQ(Message(source, 20),
              "texts/sample.txt:4:6: a word of 69 characters does not fit a line of 68");
}

TEST(Wrapping, RefusesABlockWhoseLastLineHoldsOneWord) {
    // 13 words of 5 characters fill a 68-column line (13 * 5 + 12 blanks = 77 is too many, 11
    // make 65), so the twelfth word starts the second line.
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "abcde ";
    struct Case {
        std::string block;
        std::string error;  // empty: compiles
    };
    // The eleven words with their blanks take 66 characters, so "stray" begins at column 67, or at
    // 69 behind "- ". "two" would end at column 69 and wraps too, but "words" follows it, so the
    // last line holds two words and passes. A block of one line is exempt, even with a single
    // word.
    const Case cases[] = {
        {eleven + "stray",
         "texts/sample.txt:3:67: the last line would hold this word alone: "
         "reword the block"},
        {eleven + "two words", ""},
        {"- " + eleven + "stray", "texts/sample.txt:3:69"},
        {eleven.substr(0, eleven.size() - 1), ""},  // one line of many words
        {"single", ""},                             // one line of one word
    };
    for (const Case& c : cases) {
        const std::string source = "title: Widow\n\n" + c.block + "\n";
        const std::string message = Message(source, 20);
        if (c.error.empty()) {
            EXPECT_EQ(message, "no error") << c.block;
        } else {
            // Only the beginning is compared, which lets a case give just the place and leave the
            // wording to another case.
            EXPECT_EQ(message.rfind(c.error, 0), 0u) << c.block << "\n" << message;
        }
    }
}

TEST(Wrapping, KeepsAFigureWithItsUnitAndANameWithItsNumber) {
    // A filler word makes `head` end the first line exactly; the second line then starts with
    // what the wrap keeps together (a no-break space joins what no rule names).
    struct Case {
        std::string head;
        std::string rest;
        std::string second_line_starts;
    };
    // A blank between head and rest would be a legal break by width alone, so the first seven rows
    // fail unless the whole group moves down. "320 by" shows that a group can have three parts.
    // The last two rows are the opposite: head stays on the first line and only the rest moves.
    const Case cases[] = {
        {"4,095", " bytes", "4,095 bytes"},
        {"16", " bits", "16 bits"},
        {"320", " by 200", "320 by 200"},
        {"320 by", " 200", "320 by 200"},
        {"Windows", " 98", "Windows 98"},
        {"Class", " 2.0", "Class 2.0"},
        {"Restart", "\u00a0in\u00a0MS-DOS\u00a0mode", "Restart in MS-DOS mode"},
        {"1999!", " Next", "Next"},  // a clause's end still breaks
        {"in", " 1999", "1999"},     // so does a small word before a figure
    };
    for (const Case& c : cases) {
        // Filler, one blank and head make exactly 68 columns. With "4,095" the filler is 62 long:
        // 62 + 1 + 5 = 68.
        const std::string filler(kTextWidth - 1 - c.head.size(), 'f');
        // The tail "and so on." keeps the second line from holding one word alone, which would be
        // refused.
        const std::string source =
            "title: Pairs\n\n" + filler + " " + c.head + c.rest + " and so on.\n";
        const Page page = CompileText(source, MeasureText(source, kFile), kFile);
        const int row = FindRow(page, filler);
        ASSERT_NE(row, 0) << c.head;
        EXPECT_EQ(Body(page, row + 1).rfind(c.second_line_starts, 0), 0u)
            << c.head << c.rest << ": " << Body(page, row) << " / " << Body(page, row + 1);
    }
}

TEST(Cp437, MapsTheCharactersTheVgaHas) {
    const Page page =
        CompileText("title: Caf\xC3\xA9\n\n\xC2\xBD \xC2\xB0 \xE2\x96\x91 caf\xC3\xA9\n", 9, kFile);
    // The lowercase "caf" passes over the title, which has "Caf", and finds the body row.
    const int row = FindRow(page, "caf");
    ASSERT_NE(row, 0);
    // Ten cells for ten characters: each UTF-8 sequence of two or three bytes has become a single
    // CP437 code.
    EXPECT_EQ(Codes(page, row, kTextLeft + 1, 10), "\xAB \xF8 \xB0 caf\x82");
    EXPECT_NE(RowText(page, 3).find("Caf\x82"), std::string::npos);
}

TEST(Cp437, RefusesWhatItCannotShowWithLineAndColumn) {
    struct Case {
        std::string source;
        std::string message;
    };
    // Columns count characters from one, so the sign after "It" is at 3 and the one after "title:
    // T" at 9. The header is checked like the body. The last two rows are broken UTF-8: a lead
    // byte with nothing valid after it, and an overlong form of a slash.
    const std::vector<Case> cases = {
        {"title: T\n\nIt\xE2\x80\x99s\n",
         "texts/sample.txt:3:3: no CP437 glyph for U+2019; the VGA cannot show it"},
        {"title: T\n\nok\n\xE2\x82\xAC\n",
         "texts/sample.txt:4:1: no CP437 glyph for U+20AC; the VGA cannot show it"},
        {"title: T\xE2\x80\x94x\n\nok\n",
         "texts/sample.txt:1:9: no CP437 glyph for U+2014; the VGA cannot show it"},
        {"title: T\n\na\tb\n", "texts/sample.txt:3:2: tab character; indent with blanks"},
        {"title: T\n\nab\x01\n", "texts/sample.txt:3:3: control character U+0001"},
        {"title: T\n\nab\xC3\n", "texts/sample.txt:3:3: not UTF-8 text"},
        {"title: T\n\n\xC0\xAF\n", "texts/sample.txt:3:1: not UTF-8 text"},
    };
    for (const Case& c : cases) EXPECT_EQ(Message(c.source, 20), c.message);
}

TEST(Emphasis, BrightensTheMarkedWords) {
    // The marking stars take no cell, while the escaped ones are shown. Offsets in the finished
    // row are therefore 6 for "bright", 13 for "words" and 25 for the first visible star, which
    // must stay plain.
    const Page page = CompileText("title: T\n\nplain *bright words* plain \\*star\\*\n", 9, kFile);
    const int row = FindRow(page, "plain bright words plain *star*");
    ASSERT_NE(row, 0);
    const int column = kTextLeft + 1;
    EXPECT_EQ(AttributeAt(page, row, column), 0x07);
    EXPECT_EQ(AttributeAt(page, row, column + 6), 0x0F);
    EXPECT_EQ(AttributeAt(page, row, column + 12), 0x07) << "the blank between is plain";
    EXPECT_EQ(AttributeAt(page, row, column + 13), 0x0F);
    EXPECT_EQ(AttributeAt(page, row, column + 25), 0x07);
    // The error points at the star that opens the emphasis, column 4, not at the place where the
    // block ends.
    EXPECT_EQ(Message("title: T\n\nan *open\n\nword\n", 20),
              "texts/sample.txt:3:4: '*' without its closing '*'");
}

TEST(Counts, EveryCountFromTheFewestUpIsMetExactly) {
    constexpr std::string_view source =
        "title: Counts\n\n## Heading\nText under it.\n\nMore text.\n\n## Another\nEnd.\n";
    const int fewest = MeasureText(source, kFile);
    // Eight lengths in a row are tried, so spare lines must be taken up one at a time, for odd and
    // even counts alike.
    for (int lines = fewest; lines < fewest + 8; ++lines) {
        const Page page = CompileText(source, lines, kFile);
        ASSERT_EQ(page.lines, lines);
        EXPECT_EQ(page.At(lines - 1, kFrameLeft).code, kBottomLeftCorner);
        // The text is laid out, never padded: its lines appear once each, in order, and a
        // heading keeps its paragraph directly under it.
        const int heading = FindRow(page, "Heading");
        const int another = FindRow(page, "Another");
        EXPECT_EQ(FindRow(page, "Text under it."), heading + 1);
        EXPECT_EQ(FindRow(page, "End."), another + 1);
        EXPECT_LT(FindRow(page, "More text."), another);
        // Counts rows that hold a square, not squares. The source has no list, because list items
        // are marked with the same code and would be counted too.
        int ornaments = 0;
        for (int row = 1; row <= lines; ++row) {
            if (RowText(page, row).find('\xFE') != std::string::npos) ++ornaments;
        }
        EXPECT_EQ(ornaments, 1) << lines;
    }
}

TEST(Counts, TooLongIsRefusedAtTheLineThatFallsOff) {
    std::string source = "title: Long\n\n";
    for (int i = 1; i <= 12; ++i) source += "Paragraph " + std::to_string(i) + ".\n\n";
    const int fewest = MeasureText(source, kFile);
    EXPECT_EQ(fewest, 5 + 1 + 12 + 11 + 2);
    // 12 paragraphs on source lines 3, 5, ..., 25; 20 lines hold seven of them, so the eighth
    // (line 17) is the first to fall off.
    EXPECT_EQ(Message(source, 20),
              "texts/sample.txt:17: the text needs 31 lines but has 20; from here on it runs past "
              "its last line: shorten it by 11 lines");
    // The phrase must be the very end of the message, which proves the singular: with "1 lines" it
    // would start one character too early, and if it were missing, find would give npos.
    EXPECT_EQ(Message(source, fewest - 1).find("shorten it by 1 line"),
              Message(source, fewest - 1).size() - std::string("shorten it by 1 line").size());
    EXPECT_EQ(Message(source, fewest), "no error");
}

TEST(Markup, GivesEachKindItsPlaceAndColour) {
    constexpr std::string_view source =
        "title: Talk\nq: Retrace\na: Inkwright\n\n"
        "## Pixels\n"
        "Q: Why?\n"
        "A: Because.\n"
        "\n"
        "A second paragraph of the answer.\n"
        "\n"
        "> Quoted words.\n"
        "\n"
        "- item one\n"
        "- item two\n"
        "  goes on\n"
        "\n"
        "9. nine\n"
        "10. ten\n"
        "\n"
        "|   kept   as  is\n";
    // At the fewest lines each gap is as small as it can be, so the fixed row distances checked
    // below hold.
    const Page page = CompileText(source, MeasureText(source, kFile), kFile);
    const int tag = 11;  // "Inkwright" and two blanks
    const int heading = FindRow(page, "Pixels");
    EXPECT_EQ(AttributeAt(page, heading, kTextLeft + 1), 0x0E);
    // "Pixels" takes six cells from kTextLeft, so the cell at offset 8 is past the word and must
    // belong to the rule.
    EXPECT_EQ(page.At(heading - 1, kTextLeft + 8).code, 0xC4) << "a rule follows the heading";

    const int question = heading + 1;
    // The text column is set by the longer name: "Retrace" has 7 letters and gets 4 blanks, so
    // that "Why?" starts at the same column as "Because."
    EXPECT_EQ(Codes(page, question, kTextLeft + 1, tag + 4), "Retrace    Why?");
    EXPECT_EQ(AttributeAt(page, question, kTextLeft + 1), 0x0E);
    EXPECT_EQ(AttributeAt(page, question, kTextLeft + 1 + tag), 0x0B);
    EXPECT_EQ(FindRow(page, "Inkwright  Because."), question + 1) << "no gap inside a turn";
    EXPECT_EQ(AttributeAt(page, question + 1, kTextLeft + 1), 0x0A);
    EXPECT_EQ(AttributeAt(page, question + 1, kTextLeft + 1 + tag), 0x07);

    const int more = FindRow(page, "A second paragraph");
    // The answer is one row below the question, then comes a blank row, then this paragraph, which
    // makes three.
    EXPECT_EQ(more, question + 3);
    EXPECT_EQ(Codes(page, more, kTextLeft + 1, tag + 1), std::string(tag, ' ') + "A")
        << "the answer goes on under its text, without the tag";

    const int quote = FindRow(page, "Quoted words.");
    EXPECT_EQ(page.At(quote - 1, kTextLeft).code, kQuoteBar);
    // The bar is in the first text cell and a blank in the second, so the quoted words start at
    // the third.
    EXPECT_EQ(AttributeAt(page, quote, kTextLeft + 3), 0x03);

    const int item = FindRow(page, "item one");
    EXPECT_EQ(page.At(item - 1, kTextLeft).code, kSquare);
    EXPECT_EQ(FindRow(page, "\xFE item two goes on"), item + 1) << "an item's lines join";
    const int nine = FindRow(page, " 9. nine");
    EXPECT_NE(nine, 0) << "numbers line up on their dots";
    EXPECT_EQ(Codes(page, nine + 1, kTextLeft + 1, 7), "10. ten");
    EXPECT_EQ(AttributeAt(page, nine + 1, kTextLeft + 1), 0x0E);

    // Runs of blanks inside the line survive here, unlike in a paragraph, where lines are joined
    // and wrapped.
    EXPECT_NE(FindRow(page, "  kept   as  is"), 0);
}

TEST(Markup, RefusesWhatItDoesNotKnow) {
    struct Case {
        std::string source;
        std::string message;
    };
    // Faults of a whole text, such as a missing title or body, are placed at 1:1. A line that is
    // too wide is placed at its first character beyond the limit: "| " takes columns 1 and 2, so
    // the 69th x is at column 71.
    const std::vector<Case> cases = {
        {"no header\n",
         "texts/sample.txt:1:1: expected 'key: value' in the header (title, by, q, a)"},
        {"by: X\n\ntext\n",
         "texts/sample.txt:1:1: the text must begin with a header holding 'title: ...'"},
        {"title: T\nfont: big\n\ntext\n",
         "texts/sample.txt:2:1: unknown header key; the keys are title, by, q and a"},
        {"title: T\ntitle: U\n\ntext\n", "texts/sample.txt:2:1: header key given twice"},
        {"title: T\n", "texts/sample.txt:1:1: the text has no body"},
        {"title: T\n\nQ: who?\n",
         "texts/sample.txt:3:1: a turn of 'Q' needs the header key 'q: NAME'"},
        {"title: T\n\n> quote\nplain\n",
         "texts/sample.txt:4:1: every line of a quote begins with '>'; leave a blank line after "
         "it"},
        {"title: T\n\n| " + std::string(kTextWidth + 1, 'x') + "\n",
         "texts/sample.txt:3:71: a preformatted line wider than 68 characters"},
        {"title: " + std::string(60, 'T') + "\nby: Someone\n\ntext\n",
         "texts/sample.txt:1:1: the title and byline do not fit the title line"},
    };
    for (const Case& c : cases) EXPECT_EQ(Message(c.source, 30), c.message) << c.source;
}

TEST(Markup, CommentsAndLineEndingsDoNotShow) {
    const Page unix_page = CompileText("title: T\n; a note\n\nSame text.\n", 9, kFile);
    // Differs from the first source in its line ends, in the place of the comment, which is in the
    // body rather than the header, and in trailing blanks. Comparing all cells covers codes and
    // colours at once.
    const Page dos_page = CompileText("title: T\r\n\r\n; a note\r\nSame text.   \r\n", 9, kFile);
    EXPECT_EQ(unix_page.cells, dos_page.cells);
    EXPECT_EQ(FindRow(unix_page, "note"), 0);
}

}  // namespace
}  // namespace retrace::textpage
