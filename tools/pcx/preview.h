// Looks at a picture as a person sees it: through its palette, or through the grey ramp that
// the closing screen puts on entries 1-64 after its fade to white.
#pragma once

#include <cstdint>
#include <vector>

#include "pcx.h"

namespace retrace::pcx {

// The closing screen's grey stage: entry 0 keeps its colour (black), entries 1-64 become grey
// c div 2 + 30 on the DAC's 6-bit scale, and every other entry stays at the white the fade
// left it at.
Palette GreyStagePalette(const Palette& picture);

// RGB bytes of the picture through a palette, each pixel drawn as a scale x scale block.
std::vector<std::uint8_t> ToRgb(const IndexedImage& image, const Palette& palette, int scale);

}  // namespace retrace::pcx
