// PNG pictures through libpng, written as every output is (output_file.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace retrace::output {

// 8-bit RGB, three bytes a pixel, row 0 first.
void WritePngRgb(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);
// The same file's bytes, for a writer that puts them in place itself; `path` names it in errors.
std::vector<std::uint8_t> EncodePngRgb(const std::string& path, int width, int height,
                                       std::span<const std::uint8_t> rgb);

// 8-bit RGBA, four bytes a pixel (alpha last, not premultiplied), row 0 first.
void WritePngRgba(const std::string& path, int width, int height,
                  std::span<const std::uint8_t> rgba);

// One palette index a pixel, row 0 first, with its palette of RGB triples (at most 256).
void WritePngIndexed(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> indices,
                     std::span<const std::uint8_t> palette_rgb);

}  // namespace retrace::output
