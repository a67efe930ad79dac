/*
 * Unpacks 32-bit pixels into the byte triples the PNG writer takes, and probes an output path by
 * staging a file there and dropping it.
 */
#include "host/session/output_files.h"

#include <vector>

#include "output/png_writer.h"

namespace retrace::host {

void WritePng(const std::string& path, int width, int height,
              std::span<const std::uint32_t> pixels) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rgb(count * 3);
    // A span shorter than the picture leaves the remaining pixels black, as the buffer starts
    // zeroed.
    for (std::size_t i = 0; i < count && i < pixels.size(); ++i) {
        rgb[i * 3] = (pixels[i] >> 16) & 0xFF;
        rgb[i * 3 + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = pixels[i] & 0xFF;
    }
    output::WritePngRgb(path, width, height, rgb);
}

void CheckWritable(const std::string& path) {
    output::StagedFile probe(path);  // refuses a stream; the temporary goes with it
}

}  // namespace retrace::host
