/*
 * Reduces true-colour artwork to palette indices, zone by zone. Quantise checks the artwork and
 * zones, builds each zone's colours from that zone's own pixels, and then walks the picture,
 * choosing the nearest colour of the pixel's zone and passing the rounding error on. All palettes
 * must be finished before the walk, because it turns a position in the sorted zone colours into a
 * palette entry by adding the zone's first entry. Colours arrive as 0 to 1 and are worked on as
 * floats from 0 to 255.
 */
#include "quantise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

namespace retrace::pcx {
namespace {

constexpr float kFull = 255.0f;
constexpr int kRefineRounds = 8;
// The eye weighs green most and blue least; these weights steer both the choice of colours
// and the mapping of pixels to them.
constexpr float kWeightRed = 2.0f;
constexpr float kWeightGreen = 4.0f;
constexpr float kWeightBlue = 3.0f;
constexpr std::array<float, 3> kAxisWeight = {kWeightRed, kWeightGreen, kWeightBlue};
// Brightness by the broadcast luma weights, for ordering a zone's entries.
constexpr float kLumaRed = 0.299f;
constexpr float kLumaGreen = 0.587f;
constexpr float kLumaBlue = 0.114f;
// Floyd-Steinberg weights, in sixteenths: right, below left, below, below right.
constexpr float kDiffuseRight = 7.0f / 16.0f;
constexpr float kDiffuseBelowLeft = 3.0f / 16.0f;
constexpr float kDiffuseBelow = 5.0f / 16.0f;
constexpr float kDiffuseBelowRight = 1.0f / 16.0f;

using Vec = std::array<float, 3>;

// One distinct colour and the number of pixels that have it.
struct Sample {
    Vec c{};
    double weight = 0;
};

std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * kFull));
}

// Rounds to whole bytes first, so a pixel starts out equal to its histogram colour and meets an
// exact palette entry at distance zero.
Vec ToVec(const Colour& c) {
    return {static_cast<float>(ToByte(c.r)), static_cast<float>(ToByte(c.g)),
            static_cast<float>(ToByte(c.b))};
}

// Weighted squared distance; the root is left out because results are only compared with each
// other.
float Distance(const Vec& a, const Vec& b) {
    float d = 0;
    for (std::size_t i = 0; i < 3; ++i) d += kAxisWeight[i] * (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

float Luma(const Vec& c) {
    return kLumaRed * c[0] + kLumaGreen * c[1] + kLumaBlue * c[2];
}

// A half-open range of the sample vector. The boxes together cover the vector without overlap, so
// sorting inside one leaves the others intact.
struct Box {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct BoxStats {
    Vec mean{};
    Vec variance{};
    double error = 0;
};

// Needs a box with at least one sample, since it divides by the total weight. The error is the
// weighted variance times that weight: red values 0 and 10 with weights 1 and 3 have mean 7.5 and
// variance 18.75, adding 2 * 18.75 * 4 = 150.
BoxStats Stats(const std::vector<Sample>& s, const Box& box) {
    BoxStats st;
    double w = 0;
    std::array<double, 3> sum{};
    std::array<double, 3> sq{};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        w += s[i].weight;
        for (std::size_t a = 0; a < 3; ++a) {
            sum[a] += s[i].weight * s[i].c[a];
            sq[a] += s[i].weight * s[i].c[a] * s[i].c[a];
        }
    }
    for (std::size_t a = 0; a < 3; ++a) {
        const double mean = sum[a] / w;
        st.mean[a] = static_cast<float>(mean);
        // Rounding can push the difference slightly below zero for nearly equal values, hence the
        // floor at 0.
        st.variance[a] = static_cast<float>(std::max(0.0, sq[a] / w - mean * mean));
        st.error += kAxisWeight[a] * st.variance[a] * w;
    }
    return st;
}

// Median cut: split the box with the largest weighted error along its widest axis at the
// weighted median, until there are as many boxes as entries.
std::vector<Vec> MedianCut(std::vector<Sample> s, std::size_t entries) {
    std::vector<Box> boxes = {{0, s.size()}};
    std::vector<double> errors = {Stats(s, boxes[0]).error};
    while (boxes.size() < entries) {
        std::size_t pick = boxes.size();
        double worst = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2) continue;
            if (errors[i] > worst) {
                worst = errors[i];
                pick = i;
            }
        }
        // No box is left with two samples and a positive error, so the result may hold fewer
        // colours than asked for; Quantise fills the gap.
        if (pick == boxes.size()) break;
        const Box box = boxes[pick];
        const BoxStats st = Stats(s, box);
        std::size_t axis = 0;
        for (std::size_t a = 1; a < 3; ++a) {
            if (kAxisWeight[a] * st.variance[a] > kAxisWeight[axis] * st.variance[axis]) axis = a;
        }
        const auto first = s.begin() + static_cast<std::ptrdiff_t>(box.begin);
        const auto last = s.begin() + static_cast<std::ptrdiff_t>(box.end);
        std::stable_sort(first, last, [axis](const Sample& a, const Sample& b) {
            return a.c[axis] < b.c[axis];
        });
        double total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) total += s[i].weight;
        double run = 0;
        std::size_t cut = box.begin + 1;
        // Stopping one short of the end keeps both halves non-empty. Weights 5, 1, 1, 1 cut after
        // the first sample, as 5 * 2 >= 8; weights 1, 1, 1, 5 never reach half and cut after the
        // third.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            run += s[i].weight;
            cut = i + 1;
            if (run * 2 >= total) break;
        }
        boxes[pick] = {box.begin, cut};
        boxes.push_back({cut, box.end});
        errors[pick] = Stats(s, boxes[pick]).error;
        errors.push_back(Stats(s, boxes.back()).error);
    }
    std::vector<Vec> centres;
    for (const Box& b : boxes) centres.push_back(Stats(s, b).mean);

    // Lloyd rounds move each colour to the mean of the samples nearest to it.
    for (int round = 0; round < kRefineRounds; ++round) {
        std::vector<std::array<double, 3>> sum(centres.size(), {0, 0, 0});
        std::vector<double> weight(centres.size(), 0);
        for (const Sample& x : s) {
            std::size_t best = 0;
            for (std::size_t k = 1; k < centres.size(); ++k) {
                if (Distance(x.c, centres[k]) < Distance(x.c, centres[best])) best = k;
            }
            weight[best] += x.weight;
            for (std::size_t a = 0; a < 3; ++a) sum[best][a] += x.weight * x.c[a];
        }
        for (std::size_t k = 0; k < centres.size(); ++k) {
            // A colour that attracted no samples stays where it was, which also avoids dividing by
            // zero.
            if (weight[k] == 0) continue;
            for (std::size_t a = 0; a < 3; ++a) {
                centres[k][a] = static_cast<float>(sum[k][a] / weight[k]);
            }
        }
    }
    for (Vec& c : centres) {
        // Whole numbers make the later cast to bytes exact, so pixels are matched against the very
        // colours stored in the palette.
        for (float& v : c) v = std::round(std::clamp(v, 0.0f, kFull));
    }
    return centres;
}

// Counts the zone's pixels per byte colour. The map keeps its keys sorted, so the samples are
// distinct and come in the same order on each run. A zone without pixels gives an empty list.
std::vector<Vec> ZoneColours(const Artwork& art, std::uint8_t zone, std::size_t entries) {
    std::map<std::array<std::uint8_t, 3>, double> histogram;
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        if (art.zone[i] != zone) continue;
        const Colour& c = art.rgb[i];
        histogram[{ToByte(c.r), ToByte(c.g), ToByte(c.b)}] += 1;
    }
    std::vector<Sample> samples;
    for (const auto& [c, w] : histogram) {
        samples.push_back(
            {{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])}, w});
    }
    if (samples.empty()) return {};
    // When the colours fit, they are kept exactly and no averaging takes place.
    if (samples.size() <= entries) {
        std::vector<Vec> exact;
        for (const Sample& x : samples) exact.push_back(x.c);
        return exact;
    }
    return MedianCut(std::move(samples), entries);
}

}  // namespace

IndexedImage Quantise(const Artwork& art, std::span<const Zone> zones) {
    if (art.rgb.size() != kPixelCount || art.zone.size() != kPixelCount ||
        art.dither.size() != kPixelCount) {
        throw PcxError("artwork is not 320x200");
    }
    std::array<bool, kPaletteEntries> taken{};
    for (const Zone& z : zones) {
        if (z.last < z.first) throw PcxError("zone with its last entry before its first");
        if (z.fixed && z.first != z.last) throw PcxError("a pinned colour needs a one-entry zone");
        // The counter is an int so that it can pass 255 and end the loop for a zone that reaches
        // the last entry.
        for (int e = z.first; e <= z.last; ++e) {
            if (taken[static_cast<std::size_t>(e)]) {
                throw PcxError("palette entry " + std::to_string(e) + " is in two zones");
            }
            taken[static_cast<std::size_t>(e)] = true;
        }
    }
    // A pixel's zone number indexes the zones and their colours below without another check, so it
    // must be in range here.
    for (std::uint8_t z : art.zone) {
        if (z >= zones.size()) throw PcxError("pixel in zone " + std::to_string(z) + " of none");
    }

    IndexedImage out;
    std::vector<std::vector<Vec>> zone_palette(zones.size());
    for (std::size_t zi = 0; zi < zones.size(); ++zi) {
        const Zone& z = zones[zi];
        const std::size_t entries = static_cast<std::size_t>(z.last - z.first) + 1;
        std::vector<Vec> colours;
        if (z.fixed) {
            colours = {{static_cast<float>(z.fixed->r), static_cast<float>(z.fixed->g),
                        static_cast<float>(z.fixed->b)}};
        } else {
            colours = ZoneColours(art, static_cast<std::uint8_t>(zi), entries);
        }
        // Spare entries repeat black and sort to the dark end.
        while (colours.size() < entries) colours.push_back({0, 0, 0});
        // Entries run from dark to bright within a zone. Comparing components on equal brightness
        // gives different colours a fixed order.
        std::stable_sort(colours.begin(), colours.end(), [](const Vec& a, const Vec& b) {
            const float la = Luma(a);
            const float lb = Luma(b);
            if (la != lb) return la < lb;
            return a < b;
        });
        for (std::size_t k = 0; k < entries; ++k) {
            out.palette[z.first + k] = {static_cast<std::uint8_t>(colours[k][0]),
                                        static_cast<std::uint8_t>(colours[k][1]),
                                        static_cast<std::uint8_t>(colours[k][2])};
        }
        // Kept in the same order as the palette entries, so position k here is entry first + k.
        zone_palette[zi] = std::move(colours);
    }

    // The pixel colours plus the error received so far. Rows go top to bottom and pixels left to
    // right, so error reaches only pixels not yet chosen.
    std::vector<Vec> work(kPixelCount);
    for (std::size_t i = 0; i < kPixelCount; ++i) work[i] = ToVec(art.rgb[i]);
    const auto diffuse = [&](int x, int y, std::uint8_t zone, const Vec& err, float share) {
        if (x < 0 || x >= kWidth || y >= kHeight) return;
        const std::size_t j = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
        // Error never enters another zone, whose colours could not make up for it, nor a pixel
        // with dithering off, which keeps its plain nearest colour. A refused share is dropped,
        // not handed to other neighbours.
        if (art.zone[j] != zone || art.dither[j] <= 0) return;
        for (std::size_t a = 0; a < 3; ++a) work[j][a] += err[a] * share;
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
            const std::uint8_t zi = art.zone[i];
            const std::vector<Vec>& pal = zone_palette[zi];
            Vec want = work[i];
            // Clamping before the search keeps piled-up error from asking for a colour outside the
            // range, and the excess is not passed on.
            for (float& v : want) v = std::clamp(v, 0.0f, kFull);
            std::size_t best = 0;
            for (std::size_t k = 1; k < pal.size(); ++k) {
                // The strict comparison gives ties to the lower entry, so among repeated colours
                // the first is used.
                if (Distance(want, pal[k]) < Distance(want, pal[best])) best = k;
            }
            out.pixels[i] = static_cast<std::uint8_t>(zones[zi].first + best);
            const float strength = std::clamp(art.dither[i], 0.0f, 1.0f);
            if (strength <= 0) continue;
            Vec err{};
            // Strength scales what is passed on: a wanted 100 stored as 84 at strength 0.5 leaves
            // 8, of which 3.5 goes right, 1.5 below left, 2.5 below and 0.5 below right.
            for (std::size_t a = 0; a < 3; ++a) err[a] = (want[a] - pal[best][a]) * strength;
            diffuse(x + 1, y, zi, err, kDiffuseRight);
            diffuse(x - 1, y + 1, zi, err, kDiffuseBelowLeft);
            diffuse(x, y + 1, zi, err, kDiffuseBelow);
            diffuse(x + 1, y + 1, zi, err, kDiffuseBelowRight);
        }
    }
    return out;
}

}  // namespace retrace::pcx
