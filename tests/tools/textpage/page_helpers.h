// Small helpers for reading pages in tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "page.h"

namespace retrace::textpage::testing {

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The character codes of a run of cells, as a string (row and column 1-based).
inline std::string Codes(const Page& page, int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) {
        text += static_cast<char>(page.At(row - 1, c - 1).code);
    }
    return text;
}

// A whole row with trailing blanks removed.
inline std::string RowText(const Page& page, int row) {
    std::string text = Codes(page, row, 1, kColumns);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

inline std::uint8_t AttributeAt(const Page& page, int row, int column) {
    return page.At(row - 1, column - 1).attribute;
}

}  // namespace retrace::textpage::testing
