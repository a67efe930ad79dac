/*
 * Turns an indexed picture into RGB bytes for viewing. ToRgb draws through whichever palette it is
 * given, so passing it the result of GreyStagePalette shows the grey stage without touching the
 * picture's indices.
 */
#include "preview.h"

namespace retrace::pcx {
namespace {

constexpr int kGreyFirst = 1;
constexpr int kGreyLast = 64;
constexpr int kGreyBase = 30;
constexpr std::uint8_t kDacMax = 63;

// A 6-bit DAC level as 8 bits, the top bits repeated into the low ones (63 becomes 255).
std::uint8_t DacTo8(std::uint8_t v) {
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

}  // namespace

Palette GreyStagePalette(const Palette& picture) {
    Palette p;
    const std::uint8_t white = DacTo8(kDacMax);
    p.fill({white, white, white});
    const Rgb& zero = picture[0];
    // Cutting to 6 bits and widening again gives the level the DAC can show: 100 becomes 25, then
    // 101.
    p[0] = {DacTo8(static_cast<std::uint8_t>(zero.r >> 2)),
            DacTo8(static_cast<std::uint8_t>(zero.g >> 2)),
            DacTo8(static_cast<std::uint8_t>(zero.b >> 2))};
    for (int c = kGreyFirst; c <= kGreyLast; ++c) {
        // Integer halving makes neighbours share a grey: entries 2 and 3 both get level 31, or
        // 125. The ramp runs from 30 (121) to 62 (251).
        const std::uint8_t g = DacTo8(static_cast<std::uint8_t>(c / 2 + kGreyBase));
        p[static_cast<std::size_t>(c)] = {g, g, g};
    }
    return p;
}

std::vector<std::uint8_t> ToRgb(const IndexedImage& image, const Palette& palette, int scale) {
    const auto w = static_cast<std::size_t>(kWidth * scale);
    std::vector<std::uint8_t> out(w * static_cast<std::size_t>(kHeight * scale) * 3);
    for (int y = 0; y < kHeight * scale; ++y) {
        for (int x = 0; x < kWidth * scale; ++x) {
            const Rgb& c = palette[image.At(x / scale, y / scale)];
            const std::size_t o =
                (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3;
            out[o] = c.r;
            out[o + 1] = c.g;
            out[o + 2] = c.b;
        }
    }
    return out;
}

}  // namespace retrace::pcx
