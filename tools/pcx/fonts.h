// The two bitmap fonts the pictures are lettered with, drawn for this magazine: a bold display
// face for logos and headlines (capitals, digits, a little punctuation) and a small text face
// with lower case and descenders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace retrace::pcx {

struct Glyph {
    char code = 0;
    std::vector<std::string> rows;  // '#' set, '.' clear; all rows of one width

    int Width() const { return rows.empty() ? 0 : static_cast<int>(rows.front().size()); }
    bool Set(int col, int row) const {
        return row >= 0 && row < static_cast<int>(rows.size()) && col >= 0 && col < Width() &&
               rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] == '#';
    }
};

struct Font {
    std::string name;
    int height = 0;      // rows per glyph, descenders included
    int cap_height = 0;  // rows from the top to the baseline
    int spacing = 0;     // clear columns between glyphs
    std::vector<Glyph> glyphs;

    const Glyph* Find(char code) const;
    // Width in glyph columns of a line, spacing included; the line must have only known codes.
    int LineWidth(std::string_view text) const;
    // First character of the text that the font does not have, or npos.
    std::size_t FirstMissing(std::string_view text) const;
};

const Font& DisplayFont();
const Font& TextFont();

}  // namespace retrace::pcx
