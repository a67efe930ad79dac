// Preview sheets of the font sets: the 256 codes on a 16x16 grid, each cell labelled with its
// code in hexadecimal (drawn with the System Font itself), for checking glyphs by eye.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "font_set.h"
#include "hershey.h"

namespace retrace::fonts {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
};

Image RenderBitmapSheet(const BitmapSet& set);
// `labels` supplies the glyphs of the cell labels.
Image RenderStrokeSheet(const StrokeSet& set, const BitmapSet& labels);

// A Hershey font as it stands, 16 glyphs a row, labelled with their ASCII codes: for choosing
// glyphs for the Small Font table.
Image RenderHersheySheet(const HersheyFont& font, const BitmapSet& labels);

void WritePng(const std::string& path, const Image& image);

}  // namespace retrace::fonts
