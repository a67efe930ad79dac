/*
 * Reads attribute patches and applies them to a page. ParsePatch turns the text into a list of
 * changes and refuses the whole patch at the first bad line; ApplyPatch then carries the list out
 * without checks of its own. It therefore relies on the list having been parsed for a page of at
 * least as many lines.
 */
#include "patch.h"

#include <charconv>
#include <sstream>

namespace retrace::textpage {
namespace {

constexpr std::string_view kAttributeKeyword = "attribute";
constexpr char kComment = ';';
constexpr int kHexBase = 16;
constexpr int kMaxAttribute = 0xFF;

// Succeeds only if the whole text is a number: "1F" in base 16 gives 31, but "0x1F" stops at the x
// and fails.
bool ParseNumber(const std::string& text, int base, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::vector<AttributeChange> ParsePatch(std::string_view source, int lines,
                                        const std::string& file) {
    std::vector<AttributeChange> changes;
    std::istringstream in{std::string(source)};
    std::string text;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // source.
    for (int number = 1; std::getline(in, text); ++number) {
        if (const auto comment = text.find(kComment); comment != std::string::npos) {
            text.erase(comment);
        }
        std::istringstream fields(text);
        std::string keyword, row, column, attribute, extra;
        if (!(fields >> keyword)) continue;
        // Reading a fifth word must fail; if it succeeds, the line has something left over and is
        // refused.
        if (keyword != kAttributeKeyword || !(fields >> row >> column >> attribute) ||
            (fields >> extra)) {
            throw SourceError(file, number, 0, "expected 'attribute ROW COLUMN HEX'");
        }
        AttributeChange change{0, 0, 0, number};
        int value = 0;
        // The row limit is the length of the page, not of the screen, because ApplyPatch uses the
        // row as an index.
        if (!ParseNumber(row, 10, change.row) || change.row < 1 || change.row > lines) {
            throw SourceError(file, number, 0,
                              "row '" + row + "' is not 1 to " + std::to_string(lines));
        }
        if (!ParseNumber(column, 10, change.column) || change.column < 1 ||
            change.column > kColumns) {
            throw SourceError(file, number, 0, "column '" + column + "' is not 1 to 80");
        }
        // from_chars accepts a minus sign, so negative values need a test of their own.
        if (!ParseNumber(attribute, kHexBase, value) || value < 0 || value > kMaxAttribute) {
            throw SourceError(file, number, 0,
                              "attribute '" + attribute + "' is not a hex byte (00 to FF)");
        }
        change.attribute = static_cast<std::uint8_t>(value);
        changes.push_back(change);
    }
    return changes;
}

// Works on its own copy of the page and leaves character codes alone. If a cell is listed twice,
// the later change wins. Row 22, column 5 becomes At(21, 4), which is cell 21 * 80 + 4 = 1684.
Page ApplyPatch(Page page, const std::vector<AttributeChange>& changes) {
    for (const AttributeChange& change : changes) {
        page.At(change.row - 1, change.column - 1).attribute = change.attribute;
    }
    return page;
}

}  // namespace retrace::textpage
