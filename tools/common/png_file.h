// Writing pictures as PNG files, for every tool and host that shows what it made.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace retrace::png {

// 8-bit RGB pixels, three bytes each, row-major. The file appears under its name only when it
// is complete (it is written beside it and renamed). Throws std::runtime_error naming the file.
void WriteRgb(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace retrace::png
