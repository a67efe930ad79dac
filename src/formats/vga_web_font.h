// The VGA text font as a web font: the TrueType outlines the text mode's glyphs are rasterised
// from (Debian's fonts-pc), compressed to WOFF2 at build time, and the licence they come under.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace retrace::vgafont {

std::span<const std::uint8_t> WebFont();
// The font's copyright and licence, as its package states them.
std::string_view WebFontLicence();

}  // namespace retrace::vgafont
