// Lettering for the pictures: a line of a bitmap font set in pixels at any size and slant,
// rounded at the corners, bevelled, and shaded point by point by the caller, computed at four
// times the screen resolution and averaged down.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "art.h"
#include "fonts.h"

namespace retrace::pcx::art {

struct LetterStyle {
    const Font* font = nullptr;
    float cell_width = 1;   // pixels per glyph column
    float cell_height = 1;  // pixels per glyph row
    float slant = 0;        // rightward shift per pixel above the line's middle
    float rounding = 0;     // radius, in pixels, that corners are rounded by
    float bevel = 1;        // width, in pixels, of the bevelled rim
};

// A point on the letters' surface as the shader sees it.
struct SurfacePoint {
    float x = 0;  // screen position in pixels
    float y = 0;
    float v = 0;      // 0 at the top of the line, 1 at the bottom of its glyph rows
    float depth = 0;  // distance in pixels from the nearest edge
    Vec3 normal;      // unit normal; z towards the viewer, y downwards
};

using Shader = std::function<Colour(const SurfacePoint&)>;

// The lettering as screen pixels.
struct LetterLayer {
    std::vector<float> cover = std::vector<float>(kPixelCount, 0.0f);  // 0..1 inside
    std::vector<Colour> colour = std::vector<Colour>(kPixelCount);     // outside counts black
    std::vector<float> gap = std::vector<float>(kPixelCount, 1e9f);    // pixels from the letters
    float top = 0;
    float bottom = 0;
    float left = 0;
    float right = 0;

    bool Inside(std::size_t i) const { return cover[i] >= 0.5f; }
};

// Width in pixels of a line in a style, slant not counted.
float LineWidth(std::string_view text, const LetterStyle& style);

// Sets a line with its top at `top`, centred on `centre_x`.
LetterLayer SetLine(std::string_view text, const LetterStyle& style, float centre_x, float top,
                    const Shader& shader);

}  // namespace retrace::pcx::art
