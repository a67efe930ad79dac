/*
 * Turns ANSI art bytes into a text page of character and attribute cells, or measures how many
 * rows the art needs. Both entry points first look for a SAUCE record at the end of the bytes,
 * reject settings the page cannot show, and cut the input down to the art itself. A screen object
 * then walks the art byte by byte, keeping cursor, colours and source position between bytes, and
 * writes cells as characters arrive. Measuring runs the same walk with storing switched off and
 * keeps only the highest row reached. Unsupported input throws a SourceError; faults in the art
 * carry a line and column, faults in the record name the whole file.
 */
#include "ansi.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "formats/sauce.h"

namespace retrace::textpage {
namespace {

// SAUCE00 record layout: offsets into its 128 bytes.
using formats::sauce::kAuthorAt, formats::sauce::kAuthorBytes, formats::sauce::kCommentId,
    formats::sauce::kCommentsAt, formats::sauce::kDataTypeAt, formats::sauce::kDataTypeBinaryText,
    formats::sauce::kDataTypeCharacter, formats::sauce::kDateAt, formats::sauce::kDateBytes,
    formats::sauce::kFileTypeAt, formats::sauce::kGroupAt, formats::sauce::kGroupBytes,
    formats::sauce::kTFlagsAt, formats::sauce::kTInfo1At, formats::sauce::kTInfo2At,
    formats::sauce::kTitleAt, formats::sauce::kTitleBytes;
constexpr std::string_view kSauceId = formats::sauce::kId;
constexpr std::uint8_t kIceColoursFlag = formats::sauce::kFlagIceColours;

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr int kTabStop = 8;
// Rows the cursor may wander below the page before anything is written there; keeps the
// arithmetic small for a source that moves down without bound.
constexpr int kMaxCursorRow = 9999;
// Applied after every digit, so the running value never exceeds 9999 * 10 + 9 before it is
// clamped, and a long run of digits cannot overflow an int.
constexpr int kMaxParameter = 9999;

// SGR colour numbers follow the ANSI order (black, red, green, yellow, blue, magenta, cyan,
// white); the VGA's colour numbers have blue in bit 0 and red in bit 2.
constexpr std::array<int, 8> kAnsiToVga = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kSgrReset = 0;
constexpr int kSgrBold = 1;
constexpr int kSgrBlink = 5;
constexpr int kSgrRapidBlink = 6;
constexpr int kSgrReverse = 7;
constexpr int kSgrNormalIntensity = 22;
constexpr int kSgrBlinkOff = 25;
constexpr int kSgrReverseOff = 27;
// The four colour bases each cover kSgrColours consecutive codes, such as 30-37 here; the offset
// from the base is the index into kAnsiToVga.
constexpr int kSgrForeground = 30;
constexpr int kSgrDefaultForeground = 39;
constexpr int kSgrBackground = 40;
constexpr int kSgrDefaultBackground = 49;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBrightBackground = 100;
constexpr int kSgrColours = 8;
constexpr int kDefaultForeground = 7;
constexpr int kBrightBit = 8;
constexpr int kIceColoursMode = 33;
constexpr int kAutoWrapMode = 7;
constexpr int kCursorVisibleMode = 25;
constexpr int kEraseAll = 2;

// Strips padding from the end only, so leading spaces survive and a field of nothing but spaces or
// NULs becomes empty. The caller must keep at + size within the record; it is not checked here.
std::string Field(std::span<const std::uint8_t> record, std::size_t at, std::size_t size) {
    std::string text(record.begin() + static_cast<std::ptrdiff_t>(at),
                     record.begin() + static_cast<std::ptrdiff_t>(at + size));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The length test comes first, so an id that would run past the end gives false instead of reading
// out of range. Comparing as uint8_t keeps the result independent of whether char is signed.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
    if (at + id.size() > bytes.size()) return false;
    return std::equal(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The art bytes: up to the SAUCE comment block or record, and up to the first end-of-file mark.
std::span<const std::uint8_t> ArtBytes(std::span<const std::uint8_t> bytes,
                                       const std::optional<Sauce>& sauce) {
    // The record is cut off before the search, so bytes of the SAUCE data are never taken for art.
    // Without an end-of-file mark, find returns the end and the whole span is kept.
    std::span<const std::uint8_t> art = sauce ? bytes.first(sauce->data_end) : bytes;
    const auto eof = std::find(art.begin(), art.end(), kEndOfFile);
    return art.first(static_cast<std::size_t>(eof - art.begin()));
}

// The converter's state: the console driver's cursor and current attribute.
class Screen {
  public:
    // The page and the file name are held by reference and must outlive the screen. With record
    // false, characters beyond the page's lines are counted rather than refused.
    Screen(Page& page, int lines, const std::string& file, bool record)
        : page_(page), lines_(lines), file_(file), record_(record) {}

    void Run(std::span<const std::uint8_t> art) {
        art_ = art;
        while (at_ < art_.size()) Step();
    }
    int highest_row() const { return highest_row_; }

  private:
    // The column is the 1-based distance in source bytes from the last line feed, not the column
    // on the page. It depends on at_, so at_ must stand on the offending byte when this is called.
    [[noreturn]] void Fail(const std::string& reason) const {
        throw SourceError(file_, source_line_, static_cast<int>(at_ - line_start_) + 1, reason);
    }

    // Consumes one byte, or one whole escape sequence. Escape and the line feed case return early
    // because they advance at_ themselves; the other cases share the increment at the end.
    void Step() {
        const std::uint8_t byte = art_[at_];
        switch (byte) {
            case kEscape:
                Escape();
                return;
            // After 80 characters and CR LF, this drops the pending wrap and the line feed then
            // moves down one row, so no blank row appears between full lines.
            case kCarriageReturn:
                column_ = 0;
                pending_wrap_ = false;
                break;
            case kLineFeed:
                // Editors on every system end lines with LF alone or CR LF; both begin the next
                // line at its first column.
                NextLine();
                ++at_;
                // The source line advances on line feeds only, apart from row_, which also changes
                // through wraps and cursor moves. line_start_ is taken after at_ has passed the
                // line feed, so the next byte is column 1.
                ++source_line_;
                line_start_ = at_;
                return;
            case kTab:
                // Moves to the next multiple of 8 without writing cells: column 3 goes to 8, and
                // column 75 would go to 80 but stops at 79.
                column_ = std::min(kColumns - 1, (column_ / kTabStop + 1) * kTabStop);
                pending_wrap_ = false;
                break;
            case kBackspace:
                column_ = std::max(0, column_ - 1);
                pending_wrap_ = false;
                break;
            case kBell:
                break;
            default:
                // Control codes without a case above are stored as character codes like any other
                // byte.
                Put(byte);
                break;
        }
        ++at_;
    }

    void NextLine() {
        column_ = 0;
        row_ = std::min(row_ + 1, kMaxCursorRow);
        pending_wrap_ = false;
    }

    // A character in the last column leaves the cursor there until the next character, which
    // begins the next line: a line of 80 cells reads the same with or without a line break.
    void Put(std::uint8_t code) {
        // The delayed wrap must happen before the row test, since it can move the character onto a
        // row the page does not have.
        if (pending_wrap_) NextLine();
        if (row_ >= lines_) {
            if (record_) {
                Fail("text on row " + std::to_string(row_ + 1) + " but the page has " +
                     std::to_string(lines_) + " lines");
            }
        } else {
            page_.At(row_, column_) = Cell{code, Attribute()};
        }
        // Counts rows that receive a character, spaces included. Cursor moves and line feeds alone
        // do not raise it, so a trailing line break adds no row.
        highest_row_ = std::max(highest_row_, row_);
        if (column_ == kColumns - 1) {
            pending_wrap_ = true;
        } else {
            ++column_;
        }
    }

    // Reverse swaps the colours before bold is added, so the bright bit always lands on whichever
    // colour ends up in front. ESC[1;31;44m gives foreground 4 | 8 = 12 on background 1; with
    // reverse also on it gives 1 | 8 = 9 on background 4.
    std::uint8_t Attribute() const {
        int foreground = foreground_;
        int background = background_;
        if (reverse_) std::swap(foreground, background);
        return MakeAttribute(foreground | (bold_ ? kBrightBit : 0), background, blink_);
    }

    // Parses ESC[, an optional '?', numbers separated by ';' and one final byte, then hands them
    // to Sequence. An omitted number is stored as -1, so ESC[;5H yields {-1, 5} and ESC[m yields
    // {-1}.
    void Escape() {
        const std::size_t start = at_;
        if (at_ + 1 >= art_.size() || art_[at_ + 1] != '[') {
            Fail("escape character not followed by '['");
        }
        at_ += 2;
        bool private_mode = false;
        if (at_ < art_.size() && art_[at_] == '?') {
            private_mode = true;
            ++at_;
        }
        std::vector<int> parameters;
        int value = -1;
        while (at_ < art_.size()) {
            const std::uint8_t byte = art_[at_];
            if (byte >= '0' && byte <= '9') {
                value = std::min(kMaxParameter, (value < 0 ? 0 : value * 10) + (byte - '0'));
            } else if (byte == ';') {
                parameters.push_back(value);
                value = -1;
            } else {
                break;
            }
            ++at_;
        }
        if (at_ >= art_.size()) {
            at_ = start;
            Fail("escape sequence cut off at the end of the art");
        }
        // The last number has no ';' after it and is added here. This also means the list is never
        // empty, which lets Sequence read parameters[0] without a test.
        parameters.push_back(value);
        const std::uint8_t final_byte = art_[at_];
        const std::size_t end = at_;
        at_ = start;  // faults in the sequence point at its escape character
        Sequence(private_mode, parameters, final_byte);
        at_ = end + 1;
        // A colour change between the 80th and 81st character must not cancel the wrap; other
        // sequences do, because they may have moved the cursor.
        pending_wrap_ = pending_wrap_ && final_byte == 'm';
    }

    // Missing, omitted and zero parameters all give the fallback, so ESC[A, ESC[0A and ESC[1A each
    // move up one row.
    static int Count(const std::vector<int>& parameters, std::size_t index, int fallback) {
        if (index >= parameters.size() || parameters[index] <= 0) return fallback;
        return parameters[index];
    }

    void Sequence(bool private_mode, const std::vector<int>& parameters, std::uint8_t final_byte) {
        if (private_mode) {
            PrivateMode(parameters, final_byte);
            return;
        }
        const int n = Count(parameters, 0, 1);
        switch (final_byte) {
            case 'm':
                // Codes apply from left to right, and an omitted one counts as a reset: ESC[1;m
                // sets bold and then clears it again.
                for (const int code : parameters) Sgr(code < 0 ? kSgrReset : code);
                return;
            case 'A':
                row_ = std::max(0, row_ - n);
                return;
            case 'B':
                row_ = std::min(kMaxCursorRow, row_ + n);
                return;
            case 'C':
                column_ = std::min(kColumns - 1, column_ + n);
                return;
            case 'D':
                column_ = std::max(0, column_ - n);
                return;
            case 'H':
            case 'f':
                // Positions in the sequence are 1-based and those here 0-based: ESC[5;10H gives
                // row 4, column 9. The clamp comes before the subtraction, so the column never
                // passes 79.
                row_ = std::min(kMaxCursorRow, n) - 1;
                column_ = std::min(kColumns, Count(parameters, 1, 1)) - 1;
                return;
            case 's':
                saved_row_ = row_;
                saved_column_ = column_;
                return;
            case 'u':
                row_ = saved_row_;
                column_ = saved_column_;
                return;
            case 'J':
                // Tests the raw parameter instead of using Count, so a plain ESC[J is refused and
                // not read as some default.
                if (parameters[0] != kEraseAll) Fail("only ESC[2J (erase the screen) is known");
                // Erased cells take the current colours, so a background set beforehand fills the
                // page.
                std::fill(page_.cells.begin(), page_.cells.end(), Cell{' ', Attribute()});
                row_ = 0;
                column_ = 0;
                return;
            case 'K':
                if (parameters[0] > 0) Fail("only ESC[K (erase to the end of the line) is known");
                // Covers the cursor's own cell through column 79 and leaves the cursor in place.
                // The row test skips the loop when the cursor is below the page.
                for (int c = column_; c < kColumns && row_ < lines_; ++c) {
                    page_.At(row_, c) = Cell{' ', Attribute()};
                }
                return;
            default:
                Fail(std::string("unknown escape sequence ending in '") +
                     static_cast<char>(final_byte) + "'");
        }
    }

    // Auto-wrap and cursor visibility are accepted in either direction but change nothing, as is
    // switching iCE colours off. An omitted mode arrives as -1 and fails as unknown.
    void PrivateMode(const std::vector<int>& parameters, std::uint8_t final_byte) {
        if (final_byte != 'h' && final_byte != 'l') {
            Fail("unknown private escape sequence");
        }
        for (const int mode : parameters) {
            if (mode == kIceColoursMode && final_byte == 'h') {
                Fail(
                    "ESC[?33h switches on bright backgrounds (iCE colours); the VGA here blinks "
                    "instead: use backgrounds 40-47 only");
            }
            if (mode != kIceColoursMode && mode != kAutoWrapMode && mode != kCursorVisibleMode) {
                Fail("unknown private mode " + std::to_string(mode));
            }
        }
    }

    // Changes the state used for later cells; those already written keep their attribute. Extended
    // colours are not supported: in ESC[38;5;1m the 38 matches no range and fails.
    void Sgr(int code) {
        if (code == kSgrReset) {
            foreground_ = kDefaultForeground;
            background_ = 0;
            bold_ = blink_ = reverse_ = false;
        } else if (code == kSgrBold) {
            bold_ = true;
        } else if (code == kSgrBlink || code == kSgrRapidBlink) {
            blink_ = true;
        } else if (code == kSgrReverse) {
            reverse_ = true;
        } else if (code == kSgrNormalIntensity) {
            bold_ = false;
        } else if (code == kSgrBlinkOff) {
            blink_ = false;
        } else if (code == kSgrReverseOff) {
            reverse_ = false;
        } else if (code >= kSgrForeground && code < kSgrForeground + kSgrColours) {
            foreground_ = kAnsiToVga[static_cast<std::size_t>(code - kSgrForeground)];
        } else if (code == kSgrDefaultForeground) {
            foreground_ = kDefaultForeground;
        } else if (code >= kSgrBackground && code < kSgrBackground + kSgrColours) {
            background_ = kAnsiToVga[static_cast<std::size_t>(code - kSgrBackground)];
        } else if (code == kSgrDefaultBackground) {
            background_ = 0;
        } else if (code >= kSgrBrightForeground && code < kSgrBrightForeground + kSgrColours) {
            foreground_ = kAnsiToVga[static_cast<std::size_t>(code - kSgrBrightForeground)];
            // Bright foregrounds are expressed through bold, so ESC[91m leaves the same state as
            // ESC[1;31m: foreground 4 with bold set.
            bold_ = true;
        } else if (code >= kSgrBrightBackground && code < kSgrBrightBackground + kSgrColours) {
            Fail("SGR " + std::to_string(code) +
                 " is a bright background (iCE colours); the VGA here blinks instead: use "
                 "backgrounds 40-47 only");
        } else {
            Fail("unknown colour code " + std::to_string(code) + " in ESC[...m");
        }
    }

    Page& page_;
    int lines_;
    const std::string& file_;
    bool record_;
    std::span<const std::uint8_t> art_;
    // at_ and line_start_ are offsets into art_; together with source_line_ they serve error
    // positions, while row_ and column_ are the 0-based cursor on the page.
    std::size_t at_ = 0;
    std::size_t line_start_ = 0;
    int source_line_ = 1;
    int row_ = 0;
    int column_ = 0;
    // Only the position is saved, not the colours. Starting at 0, a restore without an earlier
    // save goes to the top left corner.
    int saved_row_ = 0;
    int saved_column_ = 0;
    bool pending_wrap_ = false;
    int foreground_ = kDefaultForeground;
    int background_ = 0;
    bool bold_ = false;
    bool blink_ = false;
    bool reverse_ = false;
    // -1 means no character has been written yet, which keeps empty art distinct from art on row
    // 0.
    int highest_row_ = -1;
};

void CheckSauce(const std::optional<Sauce>& sauce, const std::string& file) {
    if (!sauce) return;
    if (sauce->data_type != kDataTypeCharacter && sauce->data_type != kDataTypeBinaryText) {
        throw SourceError(
            file, 0, 0,
            "SAUCE data type " + std::to_string(sauce->data_type) + " is not character art");
    }
    if (sauce->ice_colours) {
        throw SourceError(file, 0, 0,
                          "SAUCE asks for bright backgrounds (iCE colours); the VGA here blinks "
                          "instead: clear the iCE flag and use backgrounds 40-47 only");
    }
    // A width of 0 means the record leaves it unset, so it is accepted.
    if (sauce->data_type == kDataTypeCharacter && sauce->width != 0 && sauce->width != kColumns) {
        throw SourceError(
            file, 0, 0,
            "SAUCE gives a width of " + std::to_string(sauce->width) + " columns; a page has 80");
    }
}

}  // namespace

// Returns nullopt when the input is shorter than a record or its last 128 bytes do not begin with
// the id; such input is treated as art throughout. A record announcing comments that are not there
// throws.
std::optional<Sauce> ReadSauce(std::span<const std::uint8_t> bytes, const std::string& file) {
    if (bytes.size() < kSauceBytes) return std::nullopt;
    const std::size_t record_at = bytes.size() - kSauceBytes;
    if (!StartsWith(bytes, record_at, kSauceId)) return std::nullopt;
    const auto record = bytes.subspan(record_at);
    Sauce sauce;
    sauce.title = Field(record, kTitleAt, kTitleBytes);
    sauce.author = Field(record, kAuthorAt, kAuthorBytes);
    sauce.group = Field(record, kGroupAt, kGroupBytes);
    sauce.date = Field(record, kDateAt, kDateBytes);
    sauce.data_type = record[kDataTypeAt];
    sauce.file_type = record[kFileTypeAt];
    // Width and height are stored low byte first: bytes 50h 00h give 80.
    sauce.width = record[kTInfo1At] | (record[kTInfo1At + 1] << 8);
    sauce.height = record[kTInfo2At] | (record[kTInfo2At + 1] << 8);
    sauce.comment_lines = record[kCommentsAt];
    sauce.ice_colours = (record[kTFlagsAt] & kIceColoursFlag) != 0;
    sauce.data_end = record_at;
    if (sauce.comment_lines > 0) {
        const std::size_t block =
            kCommentId.size() + kCommentLineBytes * static_cast<std::size_t>(sauce.comment_lines);
        // The size test must come first: it keeps record_at - block from wrapping below zero. With
        // two comment lines the block is 5 + 2 * 64 = 133 bytes, so a record at 1000 needs its
        // comment id at 867, which then becomes the end of the art.
        if (block > record_at || !StartsWith(bytes, record_at - block, kCommentId)) {
            throw SourceError(file, 0, 0,
                              "SAUCE announces " + std::to_string(sauce.comment_lines) +
                                  " comment lines but no COMNT block stands before it");
        }
        sauce.data_end = record_at - block;
    }
    return sauce;
}

// A character landing on a row at or past `lines` throws instead of being dropped; rows the art
// never reaches stay as MakePage left them.
Page ConvertAnsi(std::span<const std::uint8_t> bytes, int lines, const std::string& file) {
    const auto sauce = ReadSauce(bytes, file);
    CheckSauce(sauce, file);
    Page page = MakePage(lines);
    Screen screen(page, lines, file, true);
    screen.Run(ArtBytes(bytes, sauce));
    return page;
}

// Zero lines put every character beyond the page, so the walk only tracks rows. Art without
// characters gives max(1, -1 + 1) = 1. The result, passed to ConvertAnsi as `lines`, is enough for
// every character of the same art.
int AnsiLinesUsed(std::span<const std::uint8_t> bytes, const std::string& file) {
    const auto sauce = ReadSauce(bytes, file);
    CheckSauce(sauce, file);
    Page none = MakePage(0);
    Screen screen(none, 0, file, false);
    screen.Run(ArtBytes(bytes, sauce));
    return std::max(1, screen.highest_row() + 1);
}

}  // namespace retrace::textpage
