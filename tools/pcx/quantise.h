// Reduction of a true-colour picture to the 256 palette entries of a PCX picture. Every pixel
// belongs to a zone, and each zone owns a range of palette entries: the colours of a zone are
// chosen from its own pixels and its pixels are drawn only with its own entries. That is how a
// picture keeps, say, a message in entries 1-64 apart from the scene in entries 65-255.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pcx.h"

namespace retrace::pcx {

// A colour with components 0..1 (values outside are clamped when quantised).
struct Colour {
    float r = 0;
    float g = 0;
    float b = 0;
};

// A true-colour 320x200 picture, the zone of each pixel and how much of its quantisation error
// (0 none, 1 all) is passed on by Floyd-Steinberg error diffusion to its neighbours of the same
// zone that are dithered too; a pixel of strength 0 neither passes nor takes any.
struct Artwork {
    std::vector<Colour> rgb = std::vector<Colour>(kPixelCount);
    std::vector<std::uint8_t> zone = std::vector<std::uint8_t>(kPixelCount, 0);
    std::vector<float> dither = std::vector<float>(kPixelCount, 0.0f);
};

struct Zone {
    std::uint8_t first = 0;  // first palette entry of the zone
    std::uint8_t last = 0;   // last palette entry, inclusive
    // A zone of one entry may pin its colour (palette entry 0 is black in both pictures).
    std::optional<Rgb> fixed;
};

// Chooses each zone's colours by median cut and a few k-means rounds, orders them by
// brightness within the zone (so that a picture shown through a grey or blue ramp of its index
// order keeps its shading) and maps every pixel to the nearest colour of its zone. Zone ranges
// must not overlap; throws PcxError when they do or when a pixel names a zone that is missing.
IndexedImage Quantise(const Artwork& art, std::span<const Zone> zones);

}  // namespace retrace::pcx
