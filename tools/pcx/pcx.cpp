#include "pcx.h"

#include <algorithm>

namespace retrace::pcx {
namespace {

using formats::pcx::kBitsPerPixel;
using formats::pcx::kBitsPerPixelOffset;
using formats::pcx::kBytesPerLineOffset;
using formats::pcx::kEgaPaletteEntries;
using formats::pcx::kEgaPaletteOffset;
using formats::pcx::kEncodingOffset;
using formats::pcx::kEncodingRunLength;
using formats::pcx::kManufacturerOffset;
using formats::pcx::kManufacturerZsoft;
using formats::pcx::kPaletteInfoColour;
using formats::pcx::kPaletteInfoOffset;
using formats::pcx::kPlanes;
using formats::pcx::kPlanesOffset;
using formats::pcx::kResolutionOffset;
using formats::pcx::kVersionOffset;
using formats::pcx::kVersionWithPalette;
using formats::pcx::kWindowOffset;
// The resolution the tool writes; the magazine never reads it.
constexpr std::uint16_t kResolutionDpi = 150;

// A row is cut into maximal stretches of one value; each is encoded on its own, so no run
// crosses a row boundary.
struct Segment {
    std::size_t start = 0;
    int length = 0;
    std::uint8_t value = 0;
};

bool NeedsRun(std::uint8_t value) {
    return (value & kRunFlag) == kRunFlag;
}

// Shortest encoding of a stretch: full runs of 63, then the rest as a run, or as a bare pixel
// when it is one pixel that may stand alone.
std::size_t MinimalCost(const Segment& s) {
    const auto full = static_cast<std::size_t>(s.length / kMaxRun);
    const int rest = s.length % kMaxRun;
    if (rest == 0) return 2 * full;
    if (rest == 1 && !NeedsRun(s.value)) return 2 * full + 1;
    return 2 * full + 2;
}

// Every pixel as a run of one.
std::size_t MaximalCost(const Segment& s) {
    return 2 * static_cast<std::size_t>(s.length);
}

// Stretches whose shortest encoding ends in a bare pixel: that pixel can become a run of one
// for one more byte, the format's own way of taking up space.
std::size_t BarePixelCount(const Segment& s) {
    return (s.length % kMaxRun == 1 && !NeedsRun(s.value)) ? 1 : 0;
}

std::vector<Segment> Segments(const IndexedImage& image) {
    std::vector<Segment> out;
    for (int y = 0; y < kHeight; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * kWidth;
        int x = 0;
        while (x < kWidth) {
            const std::uint8_t v = image.pixels[row + static_cast<std::size_t>(x)];
            int end = x + 1;
            while (end < kWidth && image.pixels[row + static_cast<std::size_t>(end)] == v) ++end;
            out.push_back({row + static_cast<std::size_t>(x), end - x, v});
            x = end;
        }
    }
    return out;
}

// Spreads `total` units over slots of the given capacities in proportion to them, in order, so
// the extra bytes land evenly across the picture. Requires total <= sum of capacities.
std::vector<std::size_t> Spread(std::size_t total, const std::vector<std::size_t>& capacity) {
    std::size_t sum = 0;
    for (std::size_t c : capacity) sum += c;
    std::vector<std::size_t> out(capacity.size(), 0);
    if (total == 0 || sum == 0) return out;
    std::size_t before = 0;
    for (std::size_t i = 0; i < capacity.size(); ++i) {
        const std::size_t lo = total * before / sum;
        before += capacity[i];
        const std::size_t hi = total * before / sum;
        out[i] = hi - lo;
    }
    return out;
}

// Writes one stretch in exactly `cost` bytes: k codes of which `bare` are bare pixels and the
// rest runs. The first feasible k is the one with the fewest codes.
void EmitSegment(const Segment& s, std::size_t cost, std::vector<std::uint8_t>& out) {
    const auto length = static_cast<std::size_t>(s.length);
    for (std::size_t k = 1; k <= length; ++k) {
        if (2 * k < cost) continue;
        const std::size_t bare = 2 * k - cost;
        if (bare > k || (bare > 0 && NeedsRun(s.value))) continue;
        const std::size_t runs = k - bare;
        const std::size_t run_pixels = length - bare;
        const bool fits = runs == 0 ? run_pixels == 0
                                    : runs <= run_pixels &&
                                          run_pixels <= runs * static_cast<std::size_t>(kMaxRun);
        if (!fits) continue;
        std::size_t left = run_pixels - runs;  // pixels beyond one per run
        for (std::size_t r = 0; r < runs; ++r) {
            const std::size_t more = std::min<std::size_t>(left, kMaxRun - 1);
            left -= more;
            out.push_back(static_cast<std::uint8_t>(kRunFlag | (1 + more)));
            out.push_back(s.value);
        }
        for (std::size_t b = 0; b < bare; ++b) out.push_back(s.value);
        return;
    }
    throw PcxError("internal error: no encoding of a stretch of " + std::to_string(length) +
                   " pixels in " + std::to_string(cost) + " bytes");
}

void PutWord(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t value) {
    out[offset] = static_cast<std::uint8_t>(value & 0xFF);
    out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::vector<std::uint8_t> Header(const Palette& palette) {
    std::vector<std::uint8_t> h(kHeaderSize, 0);
    h[kManufacturerOffset] = kManufacturerZsoft;
    h[kVersionOffset] = kVersionWithPalette;
    h[kEncodingOffset] = kEncodingRunLength;
    h[kBitsPerPixelOffset] = kBitsPerPixel;
    PutWord(h, kWindowOffset + 0, 0);
    PutWord(h, kWindowOffset + 2, 0);
    PutWord(h, kWindowOffset + 4, kWidth - 1);
    PutWord(h, kWindowOffset + 6, kHeight - 1);
    PutWord(h, kResolutionOffset + 0, kResolutionDpi);
    PutWord(h, kResolutionOffset + 2, kResolutionDpi);
    for (std::size_t i = 0; i < kEgaPaletteEntries; ++i) {
        h[kEgaPaletteOffset + 3 * i + 0] = palette[i].r;
        h[kEgaPaletteOffset + 3 * i + 1] = palette[i].g;
        h[kEgaPaletteOffset + 3 * i + 2] = palette[i].b;
    }
    h[kPlanesOffset] = kPlanes;
    PutWord(h, kBytesPerLineOffset, kWidth);
    PutWord(h, kPaletteInfoOffset, kPaletteInfoColour);
    return h;
}

void CheckShape(const IndexedImage& image) {
    if (image.pixels.size() != kPixelCount) {
        throw PcxError("picture has " + std::to_string(image.pixels.size()) +
                       " pixels; a 320x200 picture has 64000");
    }
}

}  // namespace

SizeRange EncodedSizeRange(const IndexedImage& image) {
    CheckShape(image);
    SizeRange range{kFrameSize, kFrameSize};
    for (const Segment& s : Segments(image)) {
        range.minimal += MinimalCost(s);
        range.maximal += MaximalCost(s);
    }
    return range;
}

std::vector<std::uint8_t> Encode(const IndexedImage& image,
                                 std::optional<std::size_t> target_size) {
    CheckShape(image);
    const std::vector<Segment> segments = Segments(image);
    const SizeRange range = EncodedSizeRange(image);
    const std::size_t target = target_size.value_or(range.minimal);
    if (target < range.minimal) {
        throw PcxError("cannot store the picture in " + std::to_string(target) +
                       " bytes: its shortest encoding takes " + std::to_string(range.minimal) +
                       " bytes");
    }
    if (target > range.maximal) {
        throw PcxError("cannot store the picture in " + std::to_string(target) +
                       " bytes: even with every pixel as a run of one it takes only " +
                       std::to_string(range.maximal) + " bytes");
    }

    // First the bare pixels become runs of one, spread over the picture; only if that is not
    // enough are runs split, again spread in proportion to what each stretch can take.
    std::size_t extra = target - range.minimal;
    std::vector<std::size_t> bare_caps;
    for (const Segment& s : segments) bare_caps.push_back(BarePixelCount(s));
    std::size_t bare_total = 0;
    for (std::size_t c : bare_caps) bare_total += c;
    const std::size_t from_bare = std::min(extra, bare_total);
    const std::vector<std::size_t> bare_extra = Spread(from_bare, bare_caps);
    extra -= from_bare;

    // Splitting a stretch of a value that may stand alone grows it by any number of bytes; one
    // of a value C0h or above grows only in steps of two (every piece of it is a run).
    std::vector<std::size_t> low_caps(segments.size(), 0);
    std::vector<std::size_t> high_caps(segments.size(), 0);
    std::size_t low_total = 0;
    std::size_t high_total = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::size_t cap = MaximalCost(segments[i]) - MinimalCost(segments[i]) - bare_caps[i];
        if (NeedsRun(segments[i].value)) {
            high_caps[i] = cap / 2;
            high_total += cap;
        } else {
            low_caps[i] = cap;
            low_total += cap;
        }
    }
    std::size_t high_extra = extra * high_total / std::max<std::size_t>(1, low_total + high_total);
    high_extra -= high_extra % 2;
    if (extra - high_extra > low_total) high_extra = extra - low_total + (extra - low_total) % 2;
    if (high_extra > extra) {
        throw PcxError("cannot store the picture in " + std::to_string(target) +
                       " bytes: every pixel that may stand alone is already a run of one, and "
                       "the remaining runs of values C0h and above grow only in steps of two");
    }
    const std::vector<std::size_t> low_extra = Spread(extra - high_extra, low_caps);
    const std::vector<std::size_t> high_pairs = Spread(high_extra / 2, high_caps);

    std::vector<std::uint8_t> out = Header(image.palette);
    out.reserve(target);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::size_t cost =
            MinimalCost(segments[i]) + bare_extra[i] + low_extra[i] + 2 * high_pairs[i];
        EmitSegment(segments[i], cost, out);
    }
    out.push_back(kPaletteMarker);
    for (const Rgb& c : image.palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    if (out.size() != target) {
        throw PcxError("internal error: encoded " + std::to_string(out.size()) +
                       " bytes instead of " + std::to_string(target));
    }
    return out;
}

IndexedImage Decode(std::span<const std::uint8_t> file) {
    if (file.size() < kFrameSize) {
        throw PcxError("file of " + std::to_string(file.size()) +
                       " bytes is shorter than a header, a marker and a palette");
    }
    const std::vector<std::uint8_t> expected = Header(Palette{});
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        const bool ega_palette = i >= kEgaPaletteOffset && i < kEgaPaletteOffset + 48;
        if (!ega_palette && file[i] != expected[i]) {
            throw PcxError("header byte " + std::to_string(i) + " is " + std::to_string(file[i]) +
                           ", expected " + std::to_string(expected[i]));
        }
    }
    IndexedImage image;
    std::size_t at = kHeaderSize;
    std::size_t written = 0;
    const std::size_t codes_end = file.size() - 1 - kPaletteSize;
    while (written < kPixelCount) {
        if (at >= codes_end) throw PcxError("codes end before 64000 pixels");
        const std::uint8_t code = file[at++];
        std::size_t count = 1;
        std::uint8_t value = code;
        if (NeedsRun(code)) {
            count = code & kRunCountMask;
            if (count == 0) throw PcxError("run of count 0 at byte " + std::to_string(at - 1));
            if (at >= codes_end) throw PcxError("run at the end of the codes has no value");
            value = file[at++];
        }
        const std::size_t row_left = kWidth - written % kWidth;
        if (count > row_left) {
            throw PcxError("run at byte " + std::to_string(at - 2) + " crosses a row boundary");
        }
        std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(written), count, value);
        written += count;
    }
    if (at != codes_end) {
        throw PcxError(std::to_string(codes_end - at) + " bytes after the 64000th pixel");
    }
    if (file[at] != kPaletteMarker) {
        throw PcxError("palette marker is " + std::to_string(file[at]) + ", expected 12");
    }
    ++at;
    for (Rgb& c : image.palette) {
        c = {file[at], file[at + 1], file[at + 2]};
        at += 3;
    }
    for (std::size_t i = 0; i < kEgaPaletteEntries; ++i) {
        const Rgb& c = image.palette[i];
        const std::size_t o = kEgaPaletteOffset + 3 * i;
        if (file[o] != c.r || file[o + 1] != c.g || file[o + 2] != c.b) {
            throw PcxError("16-colour header palette entry " + std::to_string(i) +
                           " differs from the palette");
        }
    }
    return image;
}

}  // namespace retrace::pcx
