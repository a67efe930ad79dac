/*
 * Turns text-mode cells, each a character byte and an attribute byte, into UTF-8 strings. The path
 * for what is on the screen is VisibleCells, which unrolls the frame's text memory into plain
 * rows, then RowsOfCells and RowText, then JoinRows. WholeTextRows skips the first step and reads
 * text memory from its beginning, whatever the display start. A graphics frame has no text bytes,
 * so both paths end in an empty result.
 */
#include "host/session/screen_text.h"

#include "formats/cp437.h"

namespace retrace::host {
namespace {

constexpr std::uint8_t kEmptyGlyphs[] = {0x00, 0x20, 0xFF};
constexpr std::uint8_t kAttrForeground = 0x0F;
constexpr std::uint8_t kAttrBackground = 0x70;  // bit 7 blinks; eight backgrounds
constexpr int kBackgroundShift = 4;
constexpr std::size_t kRowBytes = machine::kTextColumns * kCellBytes;

}  // namespace

// The attribute counts as well as the glyph: 77h is colour 7 on 7 and blank, 71h is colour 1 on 7
// and shows. F7h is blank too, because the blink bit is masked out of the background.
bool BlankCell(std::uint8_t character, std::uint8_t attribute) {
    for (const std::uint8_t empty : kEmptyGlyphs) {
        if (character == empty) return true;
    }
    return (attribute & kAttrForeground) == (attribute & kAttrBackground) >> kBackgroundShift;
}

// U+00E9 takes the two-byte branch and gives C3 A9; U+2588 takes the last one and gives E2 96 88.
// There is no four-byte form, so a code point above U+FFFF must not be passed.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Every CP437 character lies in the Basic Multilingual Plane.
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Blanks are written as spaces at once, since a later character may make them inner ones. The
// cells A, blank, B, blank build four bytes, and the cut at 3 leaves "A B".
std::string RowText(std::span<const std::uint8_t> cells) {
    std::string out;
    std::size_t kept = 0;  // bytes of `out` up to its last character that is not a blank
    for (std::size_t i = 0; i + 1 < cells.size(); i += kCellBytes) {
        if (BlankCell(cells[i], cells[i + 1])) {
            out += ' ';
        } else {
            AppendUtf8(out, cp437::kToUnicode[cells[i]]);
            kept = out.size();
        }
    }
    // The cut is in bytes, not cells: one cell may have added up to three bytes.
    out.resize(kept);
    return out;
}

std::vector<std::uint8_t> VisibleCells(const machine::Frame& frame) {
    std::vector<std::uint8_t> cells;
    if (frame.text.empty()) return cells;
    // Scan line l of the picture shows scan line l + rowscan of the rows from the start; the
    // CRTC wraps at the end of its 16 K cells, so a row may go on at the start of text memory.
    const std::size_t memory_cells = frame.text.size() / kCellBytes;
    const int rows = kScreenRows + (frame.rowscan % machine::kTextCellHeight != 0 ? 1 : 0);
    // Whole character rows in the row scan move the first cell on by a row each; a remainder
    // leaves the top row partly hidden, which is why a 26th row is then read.
    const std::size_t first =
        frame.start +
        static_cast<std::size_t>(frame.rowscan / machine::kTextCellHeight) * machine::kTextColumns;
    cells.reserve(static_cast<std::size_t>(rows) * kRowBytes);
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * machine::kTextColumns; ++i) {
        // With 16384 cells and a first cell of 16000, the first 384 cells come from the end of
        // memory and the next from cell 0.
        const std::size_t cell = (first + i) % memory_cells;
        cells.push_back(frame.text[cell * kCellBytes]);
        cells.push_back(frame.text[cell * kCellBytes + 1]);
    }
    return cells;
}

// Bytes after the last full row are dropped, and no cells give no rows.
std::vector<std::string> RowsOfCells(std::span<const std::uint8_t> cells) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at + kRowBytes <= cells.size(); at += kRowBytes) {
        rows.push_back(RowText(cells.subspan(at, kRowBytes)));
    }
    return rows;
}

std::vector<std::string> VisibleRows(const machine::Frame& frame) {
    return RowsOfCells(VisibleCells(frame));
}

std::string VisibleText(const machine::Frame& frame) {
    return JoinRows(VisibleRows(frame));
}

// RowText has already trimmed the blanks, so a row that shows nothing is an empty string here.
// Empty rows between two shown ones stay, which keeps the line spacing; memory that is all blank
// gives no rows.
std::vector<std::string> WholeTextRows(const machine::Frame& frame) {
    std::vector<std::string> rows = RowsOfCells(frame.text);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::size_t first = 0;
    while (first < rows.size() && rows[first].empty()) ++first;
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
    return rows;
}

std::string WholeText(const machine::Frame& frame) {
    return JoinRows(WholeTextRows(frame));
}

// The last row gets its newline too, so no rows give an empty string while a single empty row
// gives one newline.
std::string JoinRows(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) {
        out += row;
        out += '\n';
    }
    return out;
}

}  // namespace retrace::host
