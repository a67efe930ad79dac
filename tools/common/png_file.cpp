/*
 * Writes a picture through libpng's simplified API to a neighbouring .part file and renames it
 * over the target; on either failure the .part file is removed before the exception leaves.
 */
#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace retrace::png {

void WriteRgb(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb) {
    // The size check comes before libpng reads the buffer, because the library gets only a pointer
    // and a row length; a 2 x 2 picture needs exactly 12 bytes.
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        throw std::runtime_error(path + ": the pixels do not make a " + std::to_string(width) +
                                 "x" + std::to_string(height) + " picture");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const std::string part = path + ".part";
    if (!png_image_write_to_file(&image, part.c_str(), 0, rgb.data(), width * 3, nullptr)) {
        std::remove(part.c_str());
        throw std::runtime_error(path + ": cannot be written (" + image.message + ")");
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        throw std::runtime_error(path + ": cannot be written");
    }
}

}  // namespace retrace::png
