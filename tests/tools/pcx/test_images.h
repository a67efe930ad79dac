// Pictures for the encoder's tests, each stressing one part of run-length coding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pcx.h"

namespace retrace::pcx::testing {

inline IndexedImage Filled(const std::function<std::uint8_t(int x, int y)>& value) {
    IndexedImage image;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
                value(x, y);
        }
    }
    // A palette where every entry differs from every other.
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        image.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>((i * 7) & 0xFF)};
    }
    image.palette[0] = {0, 0, 0};
    return image;
}

inline std::uint32_t Mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    return v ^ (v >> 16);
}

struct NamedImage {
    std::string name;
    IndexedImage image;
};

// Noise over all 256 values with stretches of every length, so bare pixels, runs of values
// below and above C0h, runs of 63, 64 and more, and row ends all occur.
inline IndexedImage Mixed() {
    return Filled([](int x, int y) {
        const auto cell = static_cast<std::uint32_t>(y * 7 + x / (1 + (y % 70)));
        return static_cast<std::uint8_t>(Mix(cell) & 0xFF);
    });
}

inline std::vector<NamedImage> EncoderImages() {
    return {
        {"flat_low", Filled([](int, int) { return std::uint8_t{0x05}; })},
        {"flat_high", Filled([](int, int) { return std::uint8_t{0xC5}; })},
        {"noise", Filled([](int x, int y) {
             return static_cast<std::uint8_t>(Mix(static_cast<std::uint32_t>(y * 320 + x)));
         })},
        {"mixed", Mixed()},
        {"row_edges", Filled([](int x, int y) {
             // A value that carries on from the end of one row into the next.
             return static_cast<std::uint8_t>(x < 300 ? (y & 1) * 0xC8 : 0x31);
         })},
    };
}

}  // namespace retrace::pcx::testing
