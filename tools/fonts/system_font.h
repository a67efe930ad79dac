// The System Font: 8x8 bitmap glyphs for the 256 codes of code page 437. Glyphs come from the
// console fonts, looked up through their Unicode tables, and from a hand-drawn source for the
// codes those fonts lack. The hand-drawn source is a list of glyphs, each a line "code XX"
// (hexadecimal) followed by 8 rows of 8 characters, '#' for ink and '.' for paper; ';' starts a
// comment line. "code XX replaces" draws over a glyph the console fonts have.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "font_set.h"

namespace retrace::fonts {

inline constexpr int kSystemFontCodes = 256;
inline constexpr std::size_t kSystemFontSize = kHeaderSize + kSystemFontCodes * kBitmapRows;

struct DrawnGlyph {
    BitmapGlyph rows{};
    bool replaces = false;
    int line = 0;
};

struct DrawnGlyphs {
    std::string file;
    std::map<int, DrawnGlyph> glyphs;  // by code
};

// Parses the hand-drawn glyphs; `name` is used in messages. Throws SourceError.
DrawnGlyphs ParseDrawnGlyphs(const std::string& text, const std::string& name);

// Where each code's glyph came from: "drawn" or the console font's file name.
using GlyphOrigins = std::array<std::string, kSystemFontCodes>;

// Builds the set: a drawn glyph wins, otherwise the first console font that has the code's
// character. Throws SourceError naming every code that has no glyph, and for a drawn glyph that
// shadows a console glyph without "replaces" or says "replaces" where there is nothing to replace.
BitmapSet BuildSystemFont(const DrawnGlyphs& drawn, const std::vector<std::string>& psf_paths,
                          GlyphOrigins* origins = nullptr);

Header SystemFontHeader();

}  // namespace retrace::fonts
