/*
 * Converts between a page in memory and its stored bytes, and builds the located error text that
 * the tool's parsers throw. Serialize writes the cells in order, two bytes each, after an optional
 * header, and Deserialize drops that header again, so a page comes back the same either way. Only
 * one exact size and header is accepted as a page with a header.
 */
#include "page.h"

namespace retrace::textpage {
namespace {

std::string Locate(const std::string& file, int line, int column) {
    // Appended piece by piece: GCC 12 at -O3 warns of overlap (-Wrestrict) in ":" + to_string().
    std::string where = file;
    if (line > 0) where.append(1, ':').append(std::to_string(line));
    if (column > 0) where.append(1, ':').append(std::to_string(column));
    return where;
}

// Low byte first, so 4000 (0FA0h) is stored as A0h 0Fh.
void PutWord(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Reads at and at + 1 without a bounds check, so the caller must test the size first.
int GetWord(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

}  // namespace

Page MakePage(int lines, Cell fill) {
    return Page{lines, std::vector<Cell>(static_cast<std::size_t>(lines * kColumns), fill)};
}

SourceError::SourceError(const std::string& file, int line, int column, const std::string& reason)
    : std::runtime_error(Locate(file, line, column) + ": " + reason),
      line_(line),
      column_(column) {}

std::vector<std::uint8_t> Serialize(const Page& page, bool with_header) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(kHeaderBytes + page.lines * kBytesPerLine));
    if (with_header) {
        PutWord(out, kColumns);
        PutWord(out, kHeaderRows);
        PutWord(out, kHeaderCellBytes);
    }
    for (const Cell& cell : page.cells) {
        out.push_back(cell.code);
        out.push_back(cell.attribute);
    }
    return out;
}

Page Deserialize(std::span<const std::uint8_t> bytes, const std::string& file) {
    std::size_t first = 0;
    // The size test comes first in the chain and guards the GetWord calls. A page with a header
    // has 4006 bytes, 6 more than 25 whole lines, so it cannot be mistaken for one without.
    if (bytes.size() == kHeaderBytes + kHeaderCellBytes && GetWord(bytes, 0) == kColumns &&
        GetWord(bytes, 2) == kHeaderRows && GetWord(bytes, 4) == kHeaderCellBytes) {
        first = kHeaderBytes;
    } else if (bytes.empty() || bytes.size() % kBytesPerLine != 0) {
        throw SourceError(
            file, 0, 0,
            std::to_string(bytes.size()) +
                " bytes is neither whole lines of 160 bytes nor a page with a header");
    }
    // Exact in both cases: 4006 - 6 = 4000 bytes give 25 lines, and other sizes have passed the
    // remainder test.
    const int lines = static_cast<int>((bytes.size() - first) / kBytesPerLine);
    Page page = MakePage(lines);
    for (std::size_t i = 0; i < page.cells.size(); ++i) {
        page.cells[i] = Cell{bytes[first + 2 * i], bytes[first + 2 * i + 1]};
    }
    return page;
}

}  // namespace retrace::textpage
