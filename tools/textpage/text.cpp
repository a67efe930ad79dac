/*
 * Compiles a marked-up UTF-8 text into a framed page of CP437 cells. Parsing decodes the source
 * into numbered lines, reads the header and groups the body into blocks; arranging wraps each
 * block into rows and puts gaps of a minimum height between them. Measuring stops there and counts
 * the lines, while compiling goes on to spread the spare lines over the gaps and draw the frame.
 * Both take the same path up to the count, so they agree on the height a text needs. Source lines
 * and columns travel with the text through each stage, because errors are thrown as SourceError
 * with the place in the source.
 */
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "formats/cp437.h"
#include "formats/text_outline.h"

namespace retrace::textpage {
namespace {

namespace outline = formats::text_outline;

// House colours (attribute bytes): text on black as on the art pages, the title on a blue bar.
constexpr std::uint8_t kBodyAttr = 0x07;
constexpr std::uint8_t kEmphasisAttr = 0x0F;
constexpr std::uint8_t kHeadingAttr = 0x0E;
constexpr std::uint8_t kHeadingRuleAttr = 0x01;
constexpr std::uint8_t kQuoteAttr = 0x03;
constexpr std::uint8_t kQuoteEmphasisAttr = 0x0B;
constexpr std::uint8_t kQuoteBarAttr = 0x09;
constexpr std::uint8_t kQuestionAttr = 0x0B;
constexpr std::uint8_t kQuestionTagAttr = 0x0E;
constexpr std::uint8_t kAnswerAttr = 0x07;
constexpr std::uint8_t kAnswerTagAttr = 0x0A;
constexpr std::uint8_t kMarkerAttr = 0x0B;
constexpr std::uint8_t kNumberAttr = 0x0E;
constexpr std::uint8_t kFrameAttr = 0x09;
constexpr std::uint8_t kFrameDarkAttr = 0x01;
constexpr std::uint8_t kFrameLightAttr = 0x0B;
constexpr std::uint8_t kOrnamentAttr = 0x0E;
constexpr std::uint8_t kTitleBarAttr = 0x1F;
constexpr std::uint8_t kBylineAttr = 0x03;
constexpr std::uint8_t kBylineNameAttr = 0x0B;
constexpr std::uint8_t kIssueAttr = 0x03;
constexpr std::uint8_t kFirstLineCode = 0x00;

// CP437 codes of the frame and its ornaments.
constexpr std::uint8_t kDoubleTopLeft = 0xC9;      // ╔
constexpr std::uint8_t kDoubleTopRight = 0xBB;     // ╗
constexpr std::uint8_t kDoubleBottomLeft = 0xC8;   // ╚
constexpr std::uint8_t kDoubleBottomRight = 0xBC;  // ╝
constexpr std::uint8_t kDoubleHorizontal = 0xCD;   // ═
constexpr std::uint8_t kDoubleVertical = 0xBA;     // ║
constexpr std::uint8_t kTeeLeft = 0xC7;            // ╟
constexpr std::uint8_t kTeeRight = 0xB6;           // ╢
constexpr std::uint8_t kSingleHorizontal = 0xC4;   // ─
constexpr std::uint8_t kLightShade = 0xB0;         // ░
constexpr std::uint8_t kMediumShade = 0xB1;        // ▒
constexpr std::uint8_t kDarkShade = 0xB2;          // ▓
constexpr std::uint8_t kSquare = 0xFE;             // ■
constexpr std::uint8_t kBulletDot = 0xF9;          // ∙
constexpr std::uint8_t kLeftHalfBlock = 0xDD;      // ▌

// Two origins are in use: page columns, and offsets into a Row, whose cell 0 is the first cell
// inside the frame. kTextOffset is the text margin in row offsets, kTextLeft the same margin in
// page columns.
constexpr int kInnerLeft = kFrameLeft + 1;
constexpr int kInnerWidth = kFrameRight - kFrameLeft - 1;
constexpr int kTextOffset = kTextLeft - kInnerLeft;
constexpr int kQuoteIndent = 2;
constexpr int kBulletIndent = 2;
constexpr int kTagGap = 2;
constexpr std::size_t kTitleGap = 2;
// The blank after \xF9 also ends the hex escape; a hex digit directly behind it would be read as
// part of the number.
constexpr std::string_view kIssueMark = " Retrace 1 \xF9 December 1998 ";  // CP437 bytes
constexpr int kIssueMarkFromRight = 3;

constexpr char32_t kSpace = U' ';
constexpr char32_t kNoBreakSpace = 0xA0;  // a blank the wrap never breaks at
constexpr char32_t kTab = U'\t';
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;
constexpr char32_t kEmphasisMark = U'*';
constexpr char32_t kEscapeMark = U'\\';

// ---------------------------------------------------------------------------------------------
// Source lines

struct SourceLine {
    int number = 0;
    std::u32string text;  // code points; text[i] is in column i + 1
};

// A stretch of one source line that a block takes as text.
struct Piece {
    int line = 0;
    // Counted from 1 in the source line, after any marker has been skipped, so that an index into
    // text plus this gives the column to report.
    int column = 0;  // of text[0]
    std::u32string text;
};

// Being noreturn, it lets callers go on as if the check had passed: Decode uses form and Glyph
// dereferences code straight after such a test.
[[noreturn]] void Fail(const std::string& file, int line, int column, const std::string& why) {
    throw SourceError(file, line, column, why);
}

// At least four hex digits, more where needed: 9 gives U+0009, and the largest code point gives
// U+10FFFF, well within the buffer.
std::string CodePointName(char32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// UTF-8: a lead byte announces 0 to 3 continuation bytes, each carrying 6 bits; a code point must
// use the shortest form and may not be a surrogate.
struct Utf8Lead {
    // mask picks the bits of a lead byte that tell the length, bits is the value they must have,
    // and the bits outside mask are the payload. smallest is the first code point that needs this
    // length.
    unsigned char mask;
    unsigned char bits;
    int continuations;
    char32_t smallest;
};
// The four patterns exclude one another, so a byte matches one at most. Bytes 80h to BFh and F8h
// upwards match none and are refused as leads.
constexpr std::array<Utf8Lead, 4> kUtf8Leads = {{{0x80, 0x00, 0, 0x0000},
                                                 {0xE0, 0xC0, 1, 0x0080},
                                                 {0xF0, 0xE0, 2, 0x0800},
                                                 {0xF8, 0xF0, 3, 0x10000}}};
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationBits = 0x80;
constexpr int kContinuationPayloadBits = 6;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

// Splits the source into lines of code points, so columns count characters and not bytes. A
// carriage return before the line feed is dropped, and trailing blanks go at the end, which makes
// a line of blanks as empty as a truly empty one for the parser.
std::vector<SourceLine> Decode(std::string_view source, const std::string& file) {
    std::vector<SourceLine> lines;
    SourceLine current{1, {}};
    std::size_t at = 0;
    while (at < source.size()) {
        const auto lead = static_cast<unsigned char>(source[at]);
        const int column = static_cast<int>(current.text.size()) + 1;
        if (lead == '\n') {
            if (!current.text.empty() && current.text.back() == U'\r') current.text.pop_back();
            lines.push_back(std::move(current));
            // The old value has been moved from, so a fresh line is built rather than reused; its
            // number follows from the lines stored so far.
            current = SourceLine{static_cast<int>(lines.size()) + 1, {}};
            ++at;
            continue;
        }
        const Utf8Lead* form = nullptr;
        for (const Utf8Lead& f : kUtf8Leads) {
            if ((lead & f.mask) == f.bits) form = &f;
        }
        if (!form) Fail(file, current.number, column, "not UTF-8 text");
        // Example: C3h A9h. C3h without its mask bits leaves 3, A9h carries 29h, and 3 << 6 | 29h
        // is E9h, the letter é.
        char32_t cp = lead & static_cast<unsigned char>(~form->mask);
        for (int i = 1; i <= form->continuations; ++i) {
            const std::size_t next = at + static_cast<std::size_t>(i);
            // Past the end of the source the byte reads as 0, which is no continuation byte, so a
            // sequence cut short fails the same test as a malformed one.
            const auto byte = next < source.size() ? static_cast<unsigned char>(source[next]) : 0;
            if ((byte & kContinuationMask) != kContinuationBits) {
                Fail(file, current.number, column, "not UTF-8 text");
            }
            cp = (cp << kContinuationPayloadBits) | (byte & ~kContinuationMask);
        }
        // The length alone does not prove the value: C0h 80h would decode to 0, below the 80h that
        // two bytes start at, and a four-byte form can exceed the last code point.
        if (cp < form->smallest || cp > kLastCodePoint ||
            (cp >= kFirstSurrogate && cp <= kLastSurrogate)) {
            Fail(file, current.number, column, "not UTF-8 text");
        }
        const int extra = form->continuations;
        current.text.push_back(cp);
        at += static_cast<std::size_t>(extra) + 1;
    }
    // A source that ends in a line feed leaves nothing in current and so gains no extra line; a
    // last line without one is still kept.
    if (!current.text.empty()) lines.push_back(std::move(current));
    for (SourceLine& line : lines) {
        while (!line.text.empty() && line.text.back() == kSpace) line.text.pop_back();
    }
    return lines;
}

// Maps one code point to one CP437 byte or fails at its position. Widths can therefore be counted
// in code points before encoding, as TagWidth does. Tabs are tested ahead of the other control
// characters to give their own message.
std::uint8_t Glyph(char32_t cp, const std::string& file, int line, int column) {
    if (cp == kTab) Fail(file, line, column, "tab character; indent with blanks");
    if (cp < kFirstPrintable || (cp >= kDelete && cp <= kLastC1Control)) {
        Fail(file, line, column, "control character " + CodePointName(cp));
    }
    const auto code = cp437::FromUnicode(cp);
    if (!code) {
        Fail(file, line, column,
             "no CP437 glyph for " + CodePointName(cp) + "; the VGA cannot show it");
    }
    return *code;
}

// ---------------------------------------------------------------------------------------------
// Document

enum class Kind { Paragraph, Heading, Quote, Turn, List, Preformatted };
// None marks text outside an interview. A paragraph that carries a speaker is set like that
// speaker's turn.
enum class Speaker { None, Asks, Answers };

// A quote, heading, paragraph or turn has one item holding a piece per source line; a list has an
// item per entry, and preformatted text an item per line with a single piece.
struct Item {
    std::u32string marker;  // list items only
    std::vector<Piece> pieces;
};

// ParseBody puts an item with a piece into each block before closing it, and Render relies on that
// when it takes items.front() and pieces.front() without a test.
struct Block {
    Kind kind = Kind::Paragraph;
    int line = 0;
    Speaker speaker = Speaker::None;
    bool continues_turn = false;  // a later paragraph of a turn: no tag
    bool tight = false;           // follows the block before without a blank source line
    std::vector<Item> items;
};

// A header value whose key was not given has empty text. ParseHeader guarantees the title; the
// speakers' names are demanded only once a turn needs them.
struct Document {
    Piece title;
    Piece byline;
    Piece asks;
    Piece answers;
    std::vector<Block> blocks;
};

bool StartsWith(const std::u32string& text, std::u32string_view prefix) {
    return text.size() >= prefix.size() &&
           std::u32string_view(text).substr(0, prefix.size()) == prefix;
}

// The semicolon must stand in column 1; after a blank it is ordinary text. Both parsers skip
// comments without treating them as blank lines, so a comment inside a paragraph does not split
// it.
bool IsComment(const SourceLine& line) {
    return StartsWith(line.text, U";");
}

// Skips blanks but keeps the source position: for "> abc" and from 1 the text is "abc" in column
// 3.
Piece Rest(const SourceLine& line, std::size_t from) {
    while (from < line.text.size() && line.text[from] == kSpace) ++from;
    return Piece{line.number, static_cast<int>(from) + 1, line.text.substr(from)};
}

// A list marker at the start of a line: "- " or digits, '.', blank. Its length, or 0.
std::size_t ListMarker(const std::u32string& text) {
    // The blank is tested but not counted, so the marker cut out by the caller is the bare "-"
    // that Render compares with.
    if (StartsWith(text, U"- ")) return 1;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= U'0' && text[digits] <= U'9') ++digits;
    // "12. abc" gives 3, the length of "12.". Decode has trimmed trailing blanks, so "12." with
    // nothing behind it is not a marker and stays text.
    if (digits > 0 && digits + 1 < text.size() && text[digits] == U'.' &&
        text[digits + 1] == kSpace) {
        return digits + 1;
    }
    return 0;
}

// Reads the keys up to the first empty line and returns the index of that line, or lines.size()
// when there is none; ParseBody goes on from there. Empty lines and comments before the first key
// are skipped.
std::size_t ParseHeader(const std::vector<SourceLine>& lines, Document& doc,
                        const std::string& file) {
    std::size_t i = 0;
    while (i < lines.size() && (lines[i].text.empty() || IsComment(lines[i]))) ++i;
    for (; i < lines.size() && !lines[i].text.empty(); ++i) {
        const SourceLine& line = lines[i];
        if (IsComment(line)) continue;
        const auto colon = line.text.find(U':');
        if (colon == std::u32string::npos) {
            Fail(file, line.number, 1, "expected 'key: value' in the header (title, by, q, a)");
        }
        const std::u32string key = line.text.substr(0, colon);
        const Piece value = Rest(line, colon + 1);
        Piece* field = nullptr;
        if (key == U"title") {
            field = &doc.title;
        } else if (key == U"by") {
            field = &doc.byline;
        } else if (key == U"q") {
            field = &doc.asks;
        } else if (key == U"a") {
            field = &doc.answers;
        } else {
            Fail(file, line.number, 1, "unknown header key; the keys are title, by, q and a");
        }
        // Non-empty text is enough to detect a repeat, because a key with an empty value is
        // refused by the next test and never stored.
        if (!field->text.empty()) Fail(file, line.number, 1, "header key given twice");
        if (value.text.empty()) Fail(file, line.number, 1, "header key without a value");
        *field = value;
    }
    if (doc.title.text.empty()) {
        Fail(file, lines.empty() ? 1 : lines.front().number, 1,
             "the text must begin with a header holding 'title: ...'");
    }
    return i;
}

// Groups lines into blocks. At most one block is open at a time: a line either extends it, starts
// another, which closes it first, or is refused. An empty line closes it. The markers are tested
// before plain text, so a line starting with "- " or ">" begins a new block even in the middle of
// a paragraph.
void ParseBody(const std::vector<SourceLine>& lines, std::size_t first, Document& doc,
               const std::string& file) {
    std::optional<Block> open;
    // Who spoke last, kept across empty lines so that a following plain paragraph can be given to
    // the same speaker.
    Speaker last_speaker = Speaker::None;
    bool blank_before = true;
    auto close = [&]() {
        if (!open) return;
        // A turn and its later paragraphs set the speaker. Headings, quotes, lists and
        // preformatted blocks end the interview passage, so plain text after them is unspoken; an
        // ordinary paragraph leaves the speaker as it was.
        if (open->kind == Kind::Turn || open->continues_turn) {
            last_speaker = open->speaker;
        } else if (open->kind != Kind::Paragraph) {
            last_speaker = Speaker::None;
        }
        doc.blocks.push_back(std::move(*open));
        open.reset();
    };
    auto start = [&](Kind kind, const SourceLine& line) {
        close();
        // A block is tight when no empty line came before it, and Arrange then puts no gap in
        // front of it.
        open = Block{kind, line.number, Speaker::None, false, !blank_before, {}};
    };
    for (std::size_t i = first; i < lines.size(); ++i) {
        const SourceLine& line = lines[i];
        if (IsComment(line)) continue;
        if (line.text.empty()) {
            close();
            blank_before = true;
            continue;
        }
        const std::u32string& text = line.text;
        if (StartsWith(text, U"## ")) {
            start(Kind::Heading, line);
            // A heading is one line and closes at once, so text on the very next line begins a
            // block of its own instead of extending the heading.
            open->items.push_back(Item{{}, {Rest(line, 3)}});
            close();
        } else if (StartsWith(text, U">")) {
            // Successive lines with ">" gather in one item and are later wrapped as one flowing
            // text. A bare ">" adds an empty piece, which yields no words and so no break.
            if (!open || open->kind != Kind::Quote) start(Kind::Quote, line);
            if (open->items.empty()) open->items.emplace_back();
            open->items.back().pieces.push_back(Rest(line, 1));
        } else if (StartsWith(text, U"|")) {
            if (!open || open->kind != Kind::Preformatted) start(Kind::Preformatted, line);
            // Drops one blank at most, where Rest would drop them all, because indentation matters
            // here: "|  x" keeps " x", starting in column 3.
            const std::size_t from = StartsWith(text, U"| ") ? 2 : 1;
            open->items.push_back(
                Item{{}, {Piece{line.number, static_cast<int>(from) + 1, text.substr(from)}}});
        } else if (StartsWith(text, U"Q: ") || StartsWith(text, U"A: ")) {
            const Speaker speaker = text[0] == U'Q' ? Speaker::Asks : Speaker::Answers;
            // Tested while the line is at hand, so the error points at the turn, and Render can
            // rely on a name being there to print.
            if ((speaker == Speaker::Asks ? doc.asks : doc.answers).text.empty()) {
                Fail(file, line.number, 1,
                     std::string("a turn of '") + (speaker == Speaker::Asks ? "Q" : "A") +
                         "' needs the header key '" + (speaker == Speaker::Asks ? "q" : "a") +
                         ": NAME'");
            }
            // Starts a block even if a turn is open, so a question and its answer on successive
            // lines become two blocks, the second tight.
            start(Kind::Turn, line);
            open->speaker = speaker;
            open->items.push_back(Item{{}, {Rest(line, 2)}});
        } else if (const std::size_t marker = ListMarker(text); marker > 0) {
            // Bulleted and numbered entries may share a list; Render then aligns them to the
            // widest marker.
            if (!open || open->kind != Kind::List) start(Kind::List, line);
            open->items.push_back(Item{text.substr(0, marker), {Rest(line, marker)}});
        } else if (open && (open->kind == Kind::Paragraph || open->kind == Kind::Turn ||
                            (open->kind == Kind::List && text[0] == kSpace))) {
            // Paragraphs and turns accept any unmarked line, but a list only an indented one. An
            // indented "- " is no marker, as markers count in column 1 only, so it too is taken as
            // the entry's text.
            open->items.back().pieces.push_back(Rest(line, 0));
        } else if (open && (open->kind == Kind::Quote || open->kind == Kind::Preformatted ||
                            open->kind == Kind::List)) {
            // In these blocks an unmarked line could be meant as part of the block or as new text,
            // so it is refused instead of assigned.
            Fail(file, line.number, 1,
                 open->kind == Kind::Quote
                     ? "every line of a quote begins with '>'; leave a blank line after it"
                 : open->kind == Kind::List
                     ? "a list item's further lines begin with blanks; leave a blank line after "
                       "the list"
                     : "every preformatted line begins with '|'; leave a blank line after it");
        } else {
            // No block is open here, since the branches above deal with each kind that can be.
            // After "A: Yes." and an empty line, "More." becomes a paragraph of the answering
            // speaker with continues_turn set: indented like the turn, but without the name.
            const bool after_blank = blank_before;
            start(Kind::Paragraph, line);
            if (after_blank && last_speaker != Speaker::None) {
                open->speaker = last_speaker;
                open->continues_turn = true;
            }
            open->items.push_back(Item{{}, {Rest(line, 0)}});
        }
        blank_before = false;
    }
    // The last block has no empty line after it when the source ends with its text, so it must be
    // closed here or it would be lost.
    close();
    if (doc.blocks.empty()) Fail(file, doc.title.line, 1, "the text has no body");
}

Document Parse(std::string_view source, const std::string& file) {
    const std::vector<SourceLine> lines = Decode(source, file);
    Document doc;
    // The header is read while the arguments are evaluated, before ParseBody runs, so the
    // speakers' names are already in doc when turns are checked against them.
    ParseBody(lines, ParseHeader(lines, doc, file), doc, file);
    return doc;
}

// ---------------------------------------------------------------------------------------------
// Inline text

using Cells = std::vector<Cell>;

// One unit for Wrap, which never splits it. It can contain blanks: from no-break spaces, from
// joined pairs, or from a preformatted line. The position is that of its first character.
struct Word {
    Cells cells;
    int line = 0;
    int column = 0;
};

struct Inline {
    std::uint8_t attribute;
    std::uint8_t emphasis;
};

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
// Works on CP437 codes and accepts only unaccented letters; a word with an accented letter or an
// apostrophe is not a plain name for KeepTogether.
bool IsLetter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A figure as written in running text: digits, with thousands commas and a decimal point
// inside ("4,095", "33.6"); "98:" or "1999!" ends a clause, and stands alone.
bool IsNumber(const Cells& w) {
    if (w.empty() || !IsDigit(w.front().code) || !IsDigit(w.back().code)) return false;
    return std::all_of(w.begin(), w.end(), [](const Cell& c) {
        return IsDigit(c.code) || c.code == ',' || c.code == '.';
    });
}

// Looser than IsNumber on purpose of the second half of a pair: in "Windows 98." the full stop
// must not keep the number from being joined.
bool StartsWithNumber(const Cells& w) {
    return !w.empty() && IsDigit(w.front().code);
}

bool IsWord(const Cells& w, std::string_view text) {
    return w.size() == text.size() &&
           std::equal(text.begin(), text.end(), w.begin(),
                      [](char t, const Cell& c) { return c.code == static_cast<std::uint8_t>(t); });
}

// Pairs a line break would tear apart: a figure and the unit or word it counts ("4,095 bytes",
// "16 bits", "320 by"), a dimension's "by" and its second figure ("by 200"), and a capitalised
// name and its number ("Windows 98", "Class 2.0"). Other names are joined in the source with
// no-break spaces.
bool KeepTogether(const Cells& a, const Cells& b) {
    // Whatever word follows a figure is kept with it, as long as it starts with a letter, not just
    // units of measure.
    if (IsNumber(a) && !b.empty() && IsLetter(b.front().code)) return true;
    if (!StartsWithNumber(b)) return false;
    if (IsWord(a, "by") || IsWord(a, "x")) return true;
    // Any capitalised word of plain letters qualifies, so a sentence opening "In 1998" is held
    // together as well.
    return !a.empty() && a.front().code >= 'A' && a.front().code <= 'Z' &&
           std::all_of(a.begin(), a.end(), [](const Cell& c) { return IsLetter(c.code); });
}

// Splits pieces into words (blank-separated, the pieces joined by blanks), joining the pairs
// KeepTogether names into one; with keep_blanks the blanks stay inside the one word returned per
// piece.
std::vector<Word> Words(const std::vector<Piece>& pieces, Inline style, bool keep_blanks,
                        const std::string& file) {
    std::vector<Word> words;
    // Lives outside the piece loop, so emphasis in flowing text may run over the end of a source
    // line. Where blanks are kept it has to close within its own line.
    bool emphasised = false;
    int open_line = 0, open_column = 0;
    for (const Piece& piece : pieces) {
        Word word{{}, piece.line, piece.column};
        // Called at blanks and at the end of a piece, and does nothing for an empty word, so
        // several blanks in a row separate just once.
        auto flush = [&]() {
            if (!word.cells.empty()) words.push_back(std::move(word));
            word = Word{};
        };
        for (std::size_t i = 0; i < piece.text.size(); ++i) {
            const int column = piece.column + static_cast<int>(i);
            char32_t cp = piece.text[i];
            // "\*" gives a plain star and "\\" one backslash; before anything else the backslash
            // is shown as it stands. The column was taken before i moves on, so it points at the
            // backslash.
            if (cp == kEscapeMark && i + 1 < piece.text.size() &&
                (piece.text[i + 1] == kEmphasisMark || piece.text[i + 1] == kEscapeMark)) {
                cp = piece.text[++i];
            } else if (cp == kEmphasisMark) {
                emphasised = !emphasised;
                // Noted at closing marks too, but read only while emphasis is on, when the latest
                // mark is the one that opened it.
                open_line = piece.line;
                open_column = column;
                continue;
            } else if (cp == kSpace && !keep_blanks) {
                flush();
                continue;
            } else if (cp == kNoBreakSpace) {
                // Turned into a blank only after the test that splits words, so it is shown as a
                // blank yet stays inside its word.
                cp = kSpace;
            }
            if (word.cells.empty()) {
                word.line = piece.line;
                word.column = column;
            }
            word.cells.push_back(Cell{Glyph(cp, file, piece.line, column),
                                      emphasised ? style.emphasis : style.attribute});
        }
        if (keep_blanks) {
            // Pushed even when empty, so an empty preformatted line keeps its row; the position
            // then comes from the piece, set when the word was made.
            words.push_back(std::move(word));
            if (emphasised) Fail(file, open_line, open_column, "'*' without its closing '*'");
        } else {
            flush();
        }
    }
    if (emphasised) Fail(file, open_line, open_column, "'*' without its closing '*'");
    if (keep_blanks) return words;
    std::vector<Word> joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Compares the original neighbours, not the joined result, so pairs can chain: in "320 by
        // 200 pixels" each neighbour holds on to the next and one word of 17 cells comes out. It
        // keeps the position of "320".
        if (i > 0 && KeepTogether(words[i - 1].cells, words[i].cells)) {
            Cells& into = joined.back().cells;
            into.push_back(Cell{' ', style.attribute});
            into.insert(into.end(), words[i].cells.begin(), words[i].cells.end());
        } else {
            joined.push_back(words[i]);
        }
    }
    return joined;
}

struct Line {
    Cells cells;
    int source_line = 0;
};

// Fills each line with as many words as fit and starts a new one otherwise. No words give no
// lines, which Render uses to detect a list entry without text. Justification is not attempted;
// the right edge stays ragged.
std::vector<Line> Wrap(const std::vector<Word>& words, int width, std::uint8_t blank_attribute,
                       const std::string& file) {
    std::vector<Line> lines;
    const Word* alone = nullptr;  // the word that began the last line, while it stands alone
    for (const Word& word : words) {
        const int size = static_cast<int>(word.cells.size());
        // Joined words count in full here, so a long chain from KeepTogether can fail although its
        // parts would fit one by one.
        if (size > width) {
            Fail(file, word.line, word.column,
                 "a word of " + std::to_string(size) + " characters does not fit a line of " +
                     std::to_string(width));
        }
        // The 1 is the blank between words: in a width of 68 a line of 60 cells still takes a word
        // of 7, but one of 8 starts the next line.
        if (!lines.empty() && static_cast<int>(lines.back().cells.size()) + 1 + size <= width) {
            lines.back().cells.push_back(Cell{' ', blank_attribute});
            lines.back().cells.insert(lines.back().cells.end(), word.cells.begin(),
                                      word.cells.end());
            alone = nullptr;
        } else {
            lines.push_back(Line{word.cells, word.line});
            alone = &word;
        }
    }
    // A block's last line holding one word reads as a stray: the text is to be reworded.
    if (lines.size() > 1 && alone) {
        // A block of a single line is exempt, and a joined pair counts as one word. The position
        // is that of the stray word, not of the start of the block.
        Fail(file, alone->line, alone->column,
             "the last line would hold this word alone: reword the block");
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Blocks to rows inside the frame

struct Row {
    // A row starts as a full line of blanks in the body colour, so Put only overlays what is
    // written and the rest needs no filling.
    Cells cells = Cells(kInnerWidth, Cell{' ', kBodyAttr});
    int source_line = 0;
    char role = outline::kBlank;  // formats/text_outline.h, upper case where an element begins

    // Copies without clipping: offset plus the text's length must stay within kInnerWidth. Callers
    // see to it by wrapping or checking against the text width first.
    void Put(int offset, const Cells& text) {
        std::copy(text.begin(), text.end(), cells.begin() + offset);
    }
};

// For literals that are CP437 bytes already; they skip the lookup in Glyph and cannot fail.
Cells Text(std::string_view cp437_bytes, std::uint8_t attribute) {
    Cells cells;
    for (const char c : cp437_bytes) cells.push_back(Cell{static_cast<std::uint8_t>(c), attribute});
    return cells;
}

// For header values and list markers: one cell per code point, with no emphasis or escapes, so a
// star in a title is shown as a star.
Cells Encode(const Piece& piece, std::uint8_t attribute, const std::string& file) {
    Cells cells;
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
        cells.push_back(Cell{
            Glyph(piece.text[i], file, piece.line, piece.column + static_cast<int>(i)), attribute});
    }
    return cells;
}

// Holds references, so the document and the file name must outlive it; Arrange keeps it for the
// length of its own call.
struct Layout {
    const Document& doc;
    const std::string& file;
    int tag_width;  // cells taken by the speaker's name and the gap after it
};

void Lines(std::vector<Row>& rows, const std::vector<Line>& lines, int offset) {
    for (const Line& line : lines) {
        Row row;
        row.source_line = line.source_line;
        row.Put(kTextOffset + offset, line.cells);
        rows.push_back(std::move(row));
    }
}

// The rows from `first` on are one element of the outline: the first begins it.
void Mark(std::vector<Row>& rows, std::size_t first, char role) {
    // role must be a lower-case letter, since the capital is found by arithmetic: 'p' - 'a' + 'A'
    // gives 'P'. With no rows from first on, nothing is marked.
    for (std::size_t i = first; i < rows.size(); ++i) rows[i].role = role;
    if (first < rows.size()) {
        rows[first].role = static_cast<char>(role - 'a' + 'A');
    }
}

// Sets one block as rows of the inner width. Each kind splits its pieces with Words, wraps them to
// the text width less its indent, and then writes names, bars or markers into the blank columns
// the indent left. Gaps between blocks are Arrange's concern.
std::vector<Row> Render(const Block& block, const Layout& layout) {
    std::vector<Row> rows;
    const std::string& file = layout.file;
    switch (block.kind) {
        case Kind::Paragraph:
        case Kind::Turn: {
            const bool asks = block.speaker == Speaker::Asks;
            const bool spoken = block.speaker != Speaker::None;
            const Inline style{spoken && asks ? kQuestionAttr : kAnswerAttr, kEmphasisAttr};
            // Depends on the speaker and not on the kind, so later paragraphs of a turn line up
            // under its first one.
            const int indent = spoken ? layout.tag_width : 0;
            const auto words = Words(block.items.front().pieces, style, false, file);
            Lines(rows, Wrap(words, kTextWidth - indent, style.attribute, file), indent);
            Mark(rows, 0,
                 !spoken ? outline::kParagraph
                 : asks  ? outline::kAsks
                         : outline::kAnswers);
            // Only the first paragraph of a turn shows the name. It goes on top of the first row,
            // into the indent, which TagWidth made wide enough for either name and a gap.
            if (block.kind == Kind::Turn) {
                const Piece& name = asks ? layout.doc.asks : layout.doc.answers;
                rows.front().Put(kTextOffset,
                                 Encode(name, asks ? kQuestionTagAttr : kAnswerTagAttr, file));
            }
            break;
        }
        case Kind::Heading: {
            const auto words =
                Words(block.items.front().pieces, {kHeadingAttr, kEmphasisAttr}, false, file);
            const auto lines = Wrap(words, kTextWidth, kHeadingAttr, file);
            // Wrapping serves as the measure here: a second line means the heading is too long,
            // and no line at all means it has no text.
            if (lines.size() != 1) {
                Fail(file, block.line, 1, "a heading must fit one line of 68 characters");
            }
            Lines(rows, lines, 0);
            Mark(rows, 0, outline::kHeading);
            // The rule follows after a blank; a heading of the full width has no room for it.
            const int used = std::min(kTextWidth, static_cast<int>(lines.front().cells.size()) + 1);
            // With a text width of 68, a heading of 10 cells uses 11 with its blank, and the rule
            // fills the other 57.
            Cells rule(static_cast<std::size_t>(kTextWidth - used),
                       Cell{kSingleHorizontal, kHeadingRuleAttr});
            rows.front().Put(kTextOffset + used, rule);
            break;
        }
        case Kind::Quote: {
            const auto words =
                Words(block.items.front().pieces, {kQuoteAttr, kQuoteEmphasisAttr}, false, file);
            Lines(rows, Wrap(words, kTextWidth - kQuoteIndent, kQuoteAttr, file), kQuoteIndent);
            // The bar is drawn on each row after wrapping, in the first of the two indent columns;
            // the second stays blank.
            for (Row& row : rows) row.Put(kTextOffset, {Cell{kLeftHalfBlock, kQuoteBarAttr}});
            Mark(rows, 0, outline::kQuote);
            break;
        }
        case Kind::List: {
            std::size_t marker_width = 0;
            for (const Item& item : block.items) {
                // The whole list shares one indent, taken from its widest marker, so the text of
                // all entries starts in the same column.
                marker_width = std::max(marker_width, item.marker.size());
            }
            const int indent =
                marker_width == 1 ? kBulletIndent : static_cast<int>(marker_width) + 1;
            for (const Item& item : block.items) {
                // Each entry is split by itself, so emphasis has to be closed before the entry
                // ends.
                const auto words = Words(item.pieces, {kBodyAttr, kEmphasisAttr}, false, file);
                const std::size_t first = rows.size();
                Lines(rows, Wrap(words, kTextWidth - indent, kBodyAttr, file), indent);
                if (rows.size() == first) {
                    Fail(file, item.pieces.front().line, 1, "a list item without text");
                }
                const Piece& first_piece = item.pieces.front();
                const Cells marker =
                    item.marker == U"-"
                        ? Cells{Cell{kSquare, kMarkerAttr}}
                        : Encode(Piece{first_piece.line, 1, item.marker}, kNumberAttr, file);
                // Right-aligns the marker: beside "10." the width is 3, so "9." is moved by 1 and
                // the full stops stand under each other.
                rows[first].Put(kTextOffset + static_cast<int>(marker_width - item.marker.size()),
                                marker);
                Mark(rows, first, item.marker == U"-" ? outline::kBullet : outline::kNumbered);
            }
            break;
        }
        case Kind::Preformatted: {
            std::vector<Piece> pieces;
            for (const Item& item : block.items) pieces.push_back(item.pieces.front());
            // Returns one word per piece in the same order, blanks included, so each source line
            // becomes exactly one row and nothing is wrapped.
            for (const Word& line : Words(pieces, {kBodyAttr, kEmphasisAttr}, true, file)) {
                // Measured after Words has removed emphasis marks and escapes, so these do not
                // count towards the width.
                if (static_cast<int>(line.cells.size()) > kTextWidth) {
                    Fail(file, line.line, line.column + kTextWidth,
                         "a preformatted line wider than 68 characters");
                }
                Row row;
                row.source_line = line.line;
                row.Put(kTextOffset, line.cells);
                rows.push_back(std::move(row));
            }
            Mark(rows, 0, outline::kPreformatted);
            break;
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Layout: rows and the blank gaps between them

enum class GapKind {
    Top,
    AfterHeading,
    Tight,
    BeforeHeading,
    Between,
    BeforeOrnament,
    AfterOrnament
};

// Either a gap, using gap and blanks, or one finished row. Keeping gaps apart from rows lets
// Spread widen them without setting the text again.
struct Element {
    bool is_gap = false;
    GapKind gap = GapKind::Between;
    int blanks = 0;  // for gaps: its blank lines
    Row row;
};

Row Ornament() {
    Row row;
    const Cells ornament = {Cell{kBulletDot, kFrameDarkAttr},
                            Cell{kSingleHorizontal, kFrameDarkAttr},
                            Cell{kSingleHorizontal, kFrameAttr},
                            Cell{kDoubleHorizontal, kFrameAttr},
                            Cell{kDoubleHorizontal, kFrameLightAttr},
                            Cell{' ', kBodyAttr},
                            Cell{kSquare, kOrnamentAttr},
                            Cell{' ', kBodyAttr},
                            Cell{kDoubleHorizontal, kFrameLightAttr},
                            Cell{kDoubleHorizontal, kFrameAttr},
                            Cell{kSingleHorizontal, kFrameAttr},
                            Cell{kSingleHorizontal, kFrameDarkAttr},
                            Cell{kBulletDot, kFrameDarkAttr}};
    // Centred in the text width; of an odd remainder the extra cell falls to the right: (68 - 13)
    // / 2 = 27 before it and 28 after.
    row.Put(kTextOffset + (kTextWidth - static_cast<int>(ornament.size())) / 2, ornament);
    row.role = outline::kArt;
    return row;
}

// One width serves both speakers, so questions and answers share a left edge: names of 4 and 7
// letters give 7 + 2 = 9. Without names it is 0.
int TagWidth(const Document& doc) {
    const std::size_t widest = std::max(doc.asks.text.size(), doc.answers.text.size());
    return widest == 0 ? 0 : static_cast<int>(widest) + kTagGap;
}

// Puts the blocks in order with gaps at their least height, then the closing ornament. The result
// is the shortest form of the page; Needed measures it and Spread may only add to it.
std::vector<Element> Arrange(const Document& doc, const std::string& file) {
    const Layout layout{doc, file, TagWidth(doc)};
    std::vector<Element> elements;
    auto gap = [&](GapKind kind, int blanks) {
        elements.push_back(Element{true, kind, blanks, {}});
    };
    gap(GapKind::Top, 1);
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
        const Block& block = doc.blocks[b];
        if (b > 0) {
            // Tested before tightness and before the block's own kind, so what follows a heading
            // sits directly under it even if the source has an empty line there.
            if (doc.blocks[b - 1].kind == Kind::Heading) {
                gap(GapKind::AfterHeading, 0);
            } else if (block.tight) {
                gap(GapKind::Tight, 0);
            } else {
                gap(block.kind == Kind::Heading ? GapKind::BeforeHeading : GapKind::Between, 1);
            }
        }
        for (Row& row : Render(block, layout)) {
            elements.push_back(Element{false, GapKind::Between, 0, std::move(row)});
        }
    }
    gap(GapKind::BeforeOrnament, 1);
    Row ornament = Ornament();
    // The last element is the gap just added, so the one before it is the final text row. Taking
    // its source line lets an overflow that reaches only the ornament still point into the text.
    ornament.source_line = elements[elements.size() - 2].row.source_line;
    elements.push_back(Element{false, GapKind::Between, 0, std::move(ornament)});
    // Costs nothing in the shortest form, but gives Spread a place for spare lines below the
    // ornament.
    gap(GapKind::AfterOrnament, 0);
    return elements;
}

// Body rows and gap blanks on top of kFixedLines, the lines Assemble draws around the body.
int Needed(const std::vector<Element>& elements) {
    int lines = kFixedLines;
    for (const Element& e : elements) lines += e.is_gap ? e.blanks : 1;
    return lines;
}

// The gap under the frame's top, those under headings and those the source closed up keep their
// height on a roomy page, so what belongs together stays together.
bool TakesSlack(GapKind kind) {
    return kind != GapKind::Top && kind != GapKind::AfterHeading && kind != GapKind::Tight;
}

// Spreads spare lines over the gaps: an even share to each, then the rest to the gaps before
// headings, before and after the closing ornament, and between blocks from the top.
void Spread(std::vector<Element>& elements, int spare) {
    // The pointers hold because the vector is not resized below, only the blanks are changed.
    std::vector<Element*> takers;
    for (Element& e : elements) {
        if (e.is_gap && TakesSlack(e.gap)) takers.push_back(&e);
    }
    // There is something to divide by, because Arrange adds the two gaps around the ornament to
    // each text. spare must not be negative; CompileText has refused texts that are too long.
    const int share = spare / static_cast<int>(takers.size());
    int rest = spare % static_cast<int>(takers.size());
    for (Element* e : takers) e->blanks += share;
    constexpr std::array<GapKind, 4> kOrder = {GapKind::BeforeHeading, GapKind::BeforeOrnament,
                                               GapKind::AfterOrnament, GapKind::Between};
    // Example: 11 spare lines and four gaps, one before a heading, one between blocks and the two
    // at the ornament. Each gets 2, and the remaining 3 go to the heading and the ornament's two.
    // The rest is smaller than the number of gaps, so one extra line each uses it up.
    for (const GapKind kind : kOrder) {
        for (Element* e : takers) {
            if (rest > 0 && e->gap == kind) {
                ++e->blanks;
                --rest;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The frame

void FrameRow(Page& page, int r, std::uint8_t left, std::uint8_t fill, std::uint8_t right,
              std::uint8_t attribute) {
    page.At(r, kFrameLeft) = Cell{left, attribute};
    for (int c = kFrameLeft + 1; c < kFrameRight; ++c) page.At(r, c) = Cell{fill, attribute};
    page.At(r, kFrameRight) = Cell{right, attribute};
}

// Writes at a page column, unlike Row::Put, and does not clip; the cells must fit the line.
void Put(Page& page, int r, int column, const Cells& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        page.At(r, column + static_cast<int>(i)) = cells[i];
    }
}

// Draws the side borders first and lays the title bar and byline over the blank line between them.
void TitleRow(Page& page, int r, const Document& doc, const std::string& file) {
    FrameRow(page, r, kDoubleVertical, ' ', kDoubleVertical, kFrameAttr);
    // The title sits on a blue bar that fades out into the black through the shades.
    const Cells lead = {Cell{kLightShade, kFrameDarkAttr}, Cell{kMediumShade, kFrameDarkAttr},
                        Cell{kDarkShade, kFrameDarkAttr}};
    // The mirrored shades: dark next to the bar, light at its outer end.
    const Cells trail(lead.rbegin(), lead.rend());
    Cells bar = lead;
    bar.push_back(Cell{' ', kTitleBarAttr});
    const Cells title = Encode(doc.title, kTitleBarAttr, file);
    bar.insert(bar.end(), title.begin(), title.end());
    bar.push_back(Cell{' ', kTitleBarAttr});
    bar.insert(bar.end(), trail.begin(), trail.end());
    Cells byline;
    if (!doc.byline.text.empty()) {
        byline = Text("by ", kBylineAttr);
        const Cells name = Encode(doc.byline, kBylineNameAttr, file);
        byline.insert(byline.end(), name.begin(), name.end());
    }
    // The bar is the title plus 8 cells of shades and blanks: a title of 20 and a byline of 13
    // need 28 + 2 + 13 = 43. The gap is counted even without a byline.
    if (static_cast<int>(bar.size() + kTitleGap + byline.size()) > kTextWidth) {
        Fail(file, doc.title.line, 1, "the title and byline do not fit the title line");
    }
    // The left shades hang outside the text margin, so the blue itself starts at kTextLeft; the
    // byline ends at the last text column.
    Put(page, r, kTextLeft - static_cast<int>(lead.size()), bar);
    Put(page, r, kTextLeft + kTextWidth - static_cast<int>(byline.size()), byline);
}

// Draws the page from the top down with r as the next free line, and adds a role character for
// each line, so the outline ends up as long as the page. It checks no heights; the elements must
// already add up to lines.
Page Assemble(const Document& doc, const std::vector<Element>& elements, int lines,
              const std::string& file, std::string* outline_out) {
    Page page = MakePage(lines);
    std::string roles = {outline::kArt, outline::kArt, outline::kTitle, outline::kArt};
    for (int c = 0; c < kColumns; ++c) page.At(0, c) = Cell{kFirstLineCode, kLightGreyOnBlack};
    int r = 1;
    FrameRow(page, r++, kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, kFrameAttr);
    TitleRow(page, r++, doc, file);
    FrameRow(page, r++, kTeeLeft, kSingleHorizontal, kTeeRight, kFrameDarkAttr);
    // r has moved on, so the rule is on r - 1. Its ends are part of the double side border and
    // take the border's colour, not the rule's darker one.
    page.At(r - 1, kFrameLeft).attribute = kFrameAttr;
    page.At(r - 1, kFrameRight).attribute = kFrameAttr;
    auto body = [&](const Row& row) {
        roles += row.role;
        page.At(r, kFrameLeft) = Cell{kDoubleVertical, kFrameAttr};
        Put(page, r, kInnerLeft, row.cells);
        page.At(r, kFrameRight) = Cell{kDoubleVertical, kFrameAttr};
        ++r;
    };
    for (const Element& e : elements) {
        if (!e.is_gap) {
            body(e.row);
            continue;
        }
        // A default Row is all blanks with the blank role, so gap lines get their side borders and
        // their place in the outline like text rows.
        for (int i = 0; i < e.blanks; ++i) body(Row{});
    }
    // r has reached the last line only because Spread handed out the whole difference between the
    // needed and the given lines.
    FrameRow(page, r, kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight, kFrameAttr);
    // Overwrites part of the border and leaves three cells of it before the right corner.
    Put(page, r, kFrameRight - kIssueMarkFromRight - static_cast<int>(kIssueMark.size()),
        Text(kIssueMark, kIssueAttr));
    roles += outline::kArt;
    // The outline is optional; a null pointer means the caller does not want it.
    if (outline_out) *outline_out = std::move(roles);
    return page;
}

}  // namespace

// The fewest lines the text fits in. Wrapping really takes place, so errors of spelling, width or
// layout are thrown here as they would be when compiling.
int MeasureText(std::string_view source, const std::string& file) {
    const Document doc = Parse(source, file);
    return Needed(Arrange(doc, file));
}

// Sets the text to a page of exactly the given number of lines, or fails if it needs more. Spread
// must come before Assemble, which draws gaps at the height it finds.
Page CompileText(std::string_view source, int lines, const std::string& file,
                 std::string* outline_out) {
    const Document doc = Parse(source, file);
    std::vector<Element> elements = Arrange(doc, file);
    const int needed = Needed(elements);
    if (needed > lines) {
        // Point at the source line whose text falls past the last line.
        int used = kFixedLines - 1;  // all but the bottom border come before the body
        int line = doc.title.line;
        for (const Element& e : elements) {
            // With 25 lines, the bottom border leaves used at most 24; the row that takes it to 25
            // is the one reported. A gap may cross the limit too, but has no source line, so the
            // search runs on to the next row.
            used += e.is_gap ? e.blanks : 1;
            if (!e.is_gap) line = e.row.source_line;
            if (used > lines - 1 && !e.is_gap) break;
        }
        Fail(file, line, 0,
             "the text needs " + std::to_string(needed) + " lines but has " +
                 std::to_string(lines) +
                 "; from here on it runs past its last line: shorten it by " +
                 std::to_string(needed - lines) + (needed - lines == 1 ? " line" : " lines"));
    }
    // Not negative here, since the longer texts have just failed; at 0 the gaps keep their least
    // height.
    Spread(elements, lines - needed);
    return Assemble(doc, elements, lines, file, outline_out);
}

}  // namespace retrace::textpage
