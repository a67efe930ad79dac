// Indexed and true-colour PNG files through libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "pcx.h"

namespace retrace::pcx {

// Reads a 320x200 palette PNG (any bit depth up to 8); a palette shorter than 256 entries leaves
// the rest black. Throws PcxError naming the file for anything else.
IndexedImage ReadIndexedPng(const std::filesystem::path& path);

void WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image);

// Writes 8-bit RGB pixels, three bytes per pixel, row 0 first.
void WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint8_t>& rgb);

}  // namespace retrace::pcx
