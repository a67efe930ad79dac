// The text page: VGA text-mode cells, 80 per line, each a CP437 character code and an attribute
// byte, lines stored top to bottom without gaps. Some stored pages carry a 6-byte header before
// the first cell (three little-endian words: columns, rows, bytes of cells) that no reader uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace retrace::textpage {

inline constexpr int kColumns = 80;
inline constexpr int kBytesPerCell = 2;
inline constexpr int kBytesPerLine = kColumns * kBytesPerCell;
inline constexpr int kScreenRows = 25;
inline constexpr int kHeaderBytes = 6;
inline constexpr int kHeaderRows = 25;
inline constexpr int kHeaderCellBytes = kHeaderRows * kBytesPerLine;

// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink (the BIOS default mode
// of the attribute controller: a background has only eight colours).
inline constexpr std::uint8_t kForegroundMask = 0x0F;
inline constexpr std::uint8_t kBackgroundMask = 0x70;
inline constexpr int kBackgroundShift = 4;
inline constexpr std::uint8_t kBlinkBit = 0x80;
inline constexpr std::uint8_t kLightGreyOnBlack = 0x07;
inline constexpr std::uint8_t kWhiteOnBlue = 0x1F;

constexpr std::uint8_t MakeAttribute(int foreground, int background, bool blink = false) {
    return static_cast<std::uint8_t>((foreground & kForegroundMask) |
                                     ((background << kBackgroundShift) & kBackgroundMask) |
                                     (blink ? kBlinkBit : 0));
}
constexpr int Foreground(std::uint8_t attribute) {
    return attribute & kForegroundMask;
}
constexpr int Background(std::uint8_t attribute) {
    return (attribute & kBackgroundMask) >> kBackgroundShift;
}
constexpr bool Blinks(std::uint8_t attribute) {
    return (attribute & kBlinkBit) != 0;
}

struct Cell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = kLightGreyOnBlack;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A run of lines; row and column are 0-based here (screen positions elsewhere are 1-based).
struct Page {
    int lines = 0;
    std::vector<Cell> cells;  // lines * kColumns

    Cell& At(int row, int column) {
        return cells[static_cast<std::size_t>(row * kColumns + column)];
    }
    const Cell& At(int row, int column) const {
        return cells[static_cast<std::size_t>(row * kColumns + column)];
    }
};

Page MakePage(int lines, Cell fill = {});

// A fault in a source, reported as "file:line:column: reason" (column 0 is left out).
class SourceError : public std::runtime_error {
  public:
    SourceError(const std::string& file, int line, int column, const std::string& reason);
    int line() const { return line_; }
    int column() const { return column_; }

  private:
    int line_;
    int column_;
};

// The stored bytes of a page, with or without the header in front.
std::vector<std::uint8_t> Serialize(const Page& page, bool with_header);
// The page in stored bytes: a size of whole lines, or of a header (80, 25, 4000) and 25 lines.
// Throws SourceError naming the file otherwise.
Page Deserialize(std::span<const std::uint8_t> bytes, const std::string& file);

}  // namespace retrace::textpage
