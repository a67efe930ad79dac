// Pictures of text pages as the VGA shows them in text mode 3: 9x16 character cells from the
// 8x16 ROM font, the ninth column repeating the eighth for the line-drawing codes C0h-DFh, and
// the sixteen colours of the default palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page.h"

namespace retrace::textpage {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr std::uint8_t kFirstLineGraphic = 0xC0;
inline constexpr std::uint8_t kLastLineGraphic = 0xDF;
// The raster band over colour 0: red rising one DAC step per scan line from 0 to 63, then
// falling back to 0, 128 scan lines in all.
inline constexpr int kBandLines = 128;
inline constexpr int kDacMax = 63;

struct Rgb {
    std::uint8_t red, green, blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr std::array<Rgb, 16> kVgaColours = {{{0x00, 0x00, 0x00},
                                                     {0x00, 0x00, 0xAA},
                                                     {0x00, 0xAA, 0x00},
                                                     {0x00, 0xAA, 0xAA},
                                                     {0xAA, 0x00, 0x00},
                                                     {0xAA, 0x00, 0xAA},
                                                     {0xAA, 0x55, 0x00},
                                                     {0xAA, 0xAA, 0xAA},
                                                     {0x55, 0x55, 0x55},
                                                     {0x55, 0x55, 0xFF},
                                                     {0x55, 0xFF, 0x55},
                                                     {0x55, 0xFF, 0xFF},
                                                     {0xFF, 0x55, 0x55},
                                                     {0xFF, 0x55, 0xFF},
                                                     {0xFF, 0xFF, 0x55},
                                                     {0xFF, 0xFF, 0xFF}}};

struct RenderOptions {
    std::optional<Rgb> colour0;         // colour 0 turned to this (the fade to white)
    std::optional<int> band_scan_line;  // the raster band starting on this scan line
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes per pixel

    Rgb At(int x, int y) const {
        const std::size_t at = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x));
        return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

// Blinking cells are drawn in their shown phase.
Image Render(const Page& page, const RenderOptions& options = {});

// Throws std::runtime_error naming the file when it cannot be written.
void WritePng(const Image& image, const std::string& path);

}  // namespace retrace::textpage
