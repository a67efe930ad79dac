// The 256-colour PCX picture as the magazine stores it: 320x200 pixels, 8 bits per pixel, one
// plane, run-length encoded, followed by the marker byte 0Ch and a 768-byte palette of 8-bit
// components.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/pcx.h"

namespace retrace::pcx {

using formats::pcx::kFrameSize;
using formats::pcx::kHeaderSize;
using formats::pcx::kHeight;
using formats::pcx::kMaxRun;
using formats::pcx::kPaletteEntries;
using formats::pcx::kPaletteMarker;
using formats::pcx::kPaletteSize;
using formats::pcx::kPixelCount;
using formats::pcx::kRunCountMask;
using formats::pcx::kWidth;
// A code byte with both top bits set is a run; its low six bits are the count.
inline constexpr std::uint8_t kRunFlag = formats::pcx::kRunFlags;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, kPaletteEntries>;

// A 320x200 picture of palette indices, row 0 first, with its 8-bit palette.
struct IndexedImage {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kPixelCount, 0);
    Palette palette{};

    std::uint8_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
    }
    friend bool operator==(const IndexedImage&, const IndexedImage&) = default;
};

class PcxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The smallest and largest whole-file sizes in which a picture can be stored with runs that
// never cross a row and never have count 0.
struct SizeRange {
    std::size_t minimal = 0;
    std::size_t maximal = 0;
};

SizeRange EncodedSizeRange(const IndexedImage& image);

// Encodes the picture. Without a target it uses the shortest encoding; with one it stores some
// pixels as runs of one (or splits runs) until the file is exactly that size, and throws
// PcxError saying why when no encoding of that size exists.
std::vector<std::uint8_t> Encode(const IndexedImage& image,
                                 std::optional<std::size_t> target_size = std::nullopt);

// Reads a picture back, checking every header field, that the codes expand to exactly 64,000
// pixels without a run crossing a row or a run of count 0, the marker, and the file's length.
IndexedImage Decode(std::span<const std::uint8_t> file);

}  // namespace retrace::pcx
