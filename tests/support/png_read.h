// Reads an RGB or RGBA PNG back for a test: width, height and 0x00RRGGBB pixels.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace retrace::testing {

struct Picture {
    // A failed read leaves both sizes at 0 and the pixels empty, so a test can tell it from a real
    // image by the width.
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // Pixels run row by row from the top: in a picture 10 wide, (2, 1) is index 12. Coordinates
    // are not checked.
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline Picture ReadPng(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    // The format must be set between the two read calls: libpng converts to it, and PNG_IMAGE_SIZE
    // computes the buffer from it.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return p;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.pixels.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        p.pixels[i] =
            static_cast<std::uint32_t>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
    }
    return p;
}

}  // namespace retrace::testing
