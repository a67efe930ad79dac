// The VGA's 8x16 code-page-437 text font: the IBM VGA ROM's glyphs, rasterised at build time from
// their TrueType outlines (Debian's fonts-pc) through the font's Unicode table.
#pragma once

#include <cstdint>

namespace retrace::vgafont {

inline constexpr int kGlyphHeight = 16;

// The 16 rows of a glyph, top first; bit 7 is the leftmost of its 8 pixels.
const std::uint8_t* Glyph(std::uint8_t code);

}  // namespace retrace::vgafont
