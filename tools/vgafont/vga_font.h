// The VGA's 8x16 code-page-437 text font, taken at build time from the Linux console's
// default8x16 font through its Unicode table.
#pragma once

#include <cstdint>

namespace retrace::vgafont {

inline constexpr int kGlyphHeight = 16;

// The 16 rows of a glyph, top first; bit 7 is the leftmost of its 8 pixels.
const std::uint8_t* Glyph(std::uint8_t code);

}  // namespace retrace::vgafont
