#include "output/monitor_look.h"

#include <algorithm>
#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace retrace::output {
namespace {

// ---- the beam, across its line ----
// A scan line's pitch is divided into this many steps: an output row's distance from the lines
// above and below it is a whole number of them.
constexpr int kPhases = 64;
// The beam's profile falls from its centre to nothing at its radius, as (1 - t^2)^2 of the
// distance's share t of the radius: a bell without the long tails of a Gaussian, so each output
// row is lit by the two lines beside it alone. The radius follows the channel's value, in
// thousandths of a line's pitch: a dim beam is narrow and leaves a dark gap to the next line (at
// half the pitch it gives a twentieth of its light), a bright one spreads into the gap and, with
// its neighbour, fills it.
constexpr int kDimBeamRadius = 560;     // at value 0
constexpr int kBrightBeamRadius = 880;  // at value 255
// The light at a beam's centre, in thousandths of its value: more than the value, so that a line
// narrower than its pitch keeps most of its brightness on the whole.
constexpr int kBeamGain = 1250;

// ---- along the line ----
// The beam's spot blurs each dot into its neighbours: a dot weighs with the same (1 - t^2)^2 for
// its distance t from the output column, in a radius of this many thousandths of a dot (more
// where the output has fewer columns than the source, so that no dot is lost between columns).
constexpr int kSoftnessRadius = 1100;

// ---- the mask ----
// An aperture grille: stripes of red, green and blue phosphor, one output column each, repeating.
// A stripe passes its own colour whole and the other two dimmed by this many 256ths.
constexpr int kGrilleDim = 40;
constexpr int kWhole = 256;

// ---- the glow ----
// Light scattered in the glass around what is bright: the picture spread over about this many of
// the 400 lines' rows each way (and as far across), added in this many 256ths of its light.
constexpr int kGlowRadiusRows = 4;
constexpr int kGlowShare = 24;

// The columns softened at once by the permutes, and how far past a block's first dot they reach:
// a block takes its dots from two registers of 32 in 16-bit lanes, two taps of each column a
// 32-bit lane.
constexpr int kSoftLanes = 16;
constexpr int kSoftReach = 4 * kSoftLanes;

// The same for the glow's columns.
constexpr int kGlowLanes = 32;
constexpr int kGlowReach = 2 * kGlowLanes;

// The columns of the glow's boxes summed at once, in 16-bit lanes.
constexpr int kBoxLanes = 32;

// Fixed point: a weight or a profile in 4096ths, a position in 65536ths of a dot.
constexpr int kUnitShift = 12;
constexpr int kUnit = 1 << kUnitShift;
constexpr std::int64_t kDot = 1 << 16;
// Light in an output row before it is a pixel: in 64ths of a value.
constexpr int kLightShift = 6;
constexpr int kValues = 256;
// A beam table: per distance (0 to kPhases 64ths) and value.
constexpr std::size_t kBeamTable = static_cast<std::size_t>(kPhases + 1) * kValues;
// The scan lines of the monitor's sweep, whatever the mode.
constexpr int kSweepRows = 400;

// The floor of a / b for b > 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// (1 - t^2)^2 in 4096ths for t = distance / radius (both in the same unit); 0 from the radius on.
constexpr std::int64_t Profile(std::int64_t distance, std::int64_t radius) {
    const std::int64_t t = distance * kUnit / radius;
    if (t >= kUnit) return 0;
    const std::int64_t u = kUnit - t * t / kUnit;
    return u * u / kUnit;
}

constexpr int Channel(std::uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}
constexpr std::uint32_t Pixel(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

// The grille's stripes, in the order they repeat along a row, and the channels' places in a
// pixel.
constexpr int kRed = 0, kGreen = 1, kBlue = 2, kChannels = 3;
constexpr int kChannelShift[kChannels] = {16, 8, 0};

// 1 / span in 2^20ths, rounded up so that a span of one value gives that value back; a sum of at
// most 255 * span times it stays below 2^31.
constexpr std::uint32_t BoxReciprocal(int span) {
    return ((1u << 20) + static_cast<std::uint32_t>(span) - 1) / static_cast<std::uint32_t>(span);
}
constexpr int kBoxShift = 20;

// The same share of a sum of up to 255 * span values as the high half of its 16-bit product with
// a multiplier, shifted right: found for the span by trying every sum, and none (a multiplier of
// 0) where no shift has a multiplier that gives every sum's share.
struct BoxShare16 {
    std::uint32_t multiplier = 0;
    int shift = 0;
};
BoxShare16 BoxShareIn16Bits(int span) {
    const std::uint32_t reciprocal = BoxReciprocal(span);
    const std::uint32_t most = 255u * static_cast<std::uint32_t>(span);
    if (most > 0xFFFF) return {};
    for (int shift = 0; shift < 16; ++shift) {
        // reciprocal / 2^kBoxShift as multiplier / 2^(16 + shift), rounded either way.
        const std::uint64_t scaled = std::uint64_t{reciprocal} << (16 + shift);
        for (const std::uint64_t multiplier :
             {scaled >> kBoxShift, (scaled + (1u << kBoxShift) - 1) >> kBoxShift}) {
            if (multiplier == 0 || multiplier > 0xFFFF) continue;
            bool every = true;
            for (std::uint32_t sum = 0; sum <= most && every; ++sum) {
                every = ((sum * multiplier) >> 16 >> shift) == ((sum * reciprocal) >> kBoxShift);
            }
            if (every) return {static_cast<std::uint32_t>(multiplier), shift};
        }
    }
    return {};
}

// Spreads a line's three channels of light along it: a box of 2 * radius + 1 columns about each,
// the light past the ends none. Each box is the difference of two of the line's running sums
// (`sums`, width + 1 of them per channel), which every column but the few at the ends takes
// alike.
template <typename Out>
void Box(const std::uint16_t* const from[kChannels], Out* const to[kChannels], int width,
         int radius, std::uint32_t* sums) {
    const int span = 2 * radius + 1;
    const std::uint32_t reciprocal = BoxReciprocal(span);
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    // The three channels' sums side by side, each in a register.
    std::uint32_t running[kChannels] = {};
    for (int c = 0; c < kChannels; ++c) sums[c * stride] = 0;
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < kChannels; ++c) {
            running[c] += from[c][x];
            sums[c * stride + static_cast<std::size_t>(x) + 1] = running[c];
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        const std::uint32_t* sum = sums + c * stride;
        Out* out = to[c];
        const auto put = [&](int x, int left, int right) {
            out[x] = static_cast<Out>(((sum[right] - sum[left]) * reciprocal) >> kBoxShift);
        };
        // The columns whose box reaches past the left end, those inside (column radius + i's
        // box from sum i to sum span + i), those past the right.
        const int inside = std::min(radius, width);
        for (int x = 0; x < inside; ++x) put(x, 0, std::min(x + radius + 1, width));
        const int whole = std::max(width - span + 1, 0);
        Out* middle = out + radius;
        for (int i = 0; i < whole; ++i) {
            middle[i] = static_cast<Out>(((sum[span + i] - sum[i]) * reciprocal) >> kBoxShift);
        }
        for (int x = std::max(inside, radius + whole); x < width; ++x) {
            put(x, std::max(x - radius, 0), width);
        }
    }
}

// Per block of `lanes` output columns, the first source dot whose glow they take (`first`) and
// each column's from there (`place`); whether every block's lie within `reach` of its first.
template <typename Place>
bool GlowBlocks(const std::vector<int>& column, int lanes, int reach, std::vector<int>& first,
                std::vector<Place>& place) {
    const std::size_t width = static_cast<std::size_t>(lanes);
    first.assign(column.size() / width, 0);
    place.assign(first.size() * width, 0);
    bool within = true;
    for (std::size_t b = 0; b < first.size(); ++b) {
        first[b] = column[b * width];
        for (std::size_t lane = 0; lane < width; ++lane) {
            const int from = column[b * width + lane] - first[b];
            place[b * width + lane] = static_cast<Place>(from);
            within = within && from < reach;
        }
    }
    return within;
}

// The glow's passes over whole lines, compiled as well for the processor's wider vectors, which
// the loader picks where the processor has them: the same arithmetic in every lane.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RETRACE_LOOK_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define RETRACE_LOOK_CLONES
#endif
RETRACE_LOOK_CLONES void AddHaze(std::uint32_t* sums, const std::uint8_t* haze, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) sums[k] += haze[k];
}
RETRACE_LOOK_CLONES void AddHaze(std::uint16_t* sums, const std::uint8_t* haze, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) sums[k] = static_cast<std::uint16_t>(sums[k] + haze[k]);
}
// One line's step of the sums over a span of lines whose reciprocal is given: the haze of the
// line coming into the span added, the glow of the sums taken (the values spread), the haze of
// the line going out of it taken off. One pass over the sums.
RETRACE_LOOK_CLONES void GlowStep(std::uint32_t* __restrict sums,
                                  const std::uint8_t* __restrict coming,
                                  const std::uint8_t* __restrict going,
                                  std::uint16_t* __restrict glow, std::size_t n,
                                  std::uint32_t reciprocal) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t sum = sums[k] + coming[k];
        glow[k] = static_cast<std::uint16_t>((sum * reciprocal) >> kBoxShift);
        sums[k] = sum - going[k];
    }
}
// A line's pixels as a plane of values per channel.
RETRACE_LOOK_CLONES void SplitChannels(const std::uint32_t* __restrict from, int width,
                                       std::uint16_t* __restrict red,
                                       std::uint16_t* __restrict green,
                                       std::uint16_t* __restrict blue) {
    for (int x = 0; x < width; ++x) {
        red[x] = static_cast<std::uint16_t>(Channel(from[x], kChannelShift[kRed]));
        green[x] = static_cast<std::uint16_t>(Channel(from[x], kChannelShift[kGreen]));
        blue[x] = static_cast<std::uint16_t>(Channel(from[x], kChannelShift[kBlue]));
    }
}

// What lights one output row: its two scan lines' softened light and the glow of the nearer, per
// channel at the output's width, and the beam tables at its distance from each line, through a
// stripe of the channel's own colour (the other colours' tables follow kBeamTable further on).
struct RowLight {
    const std::uint8_t* above[kChannels];
    const std::uint8_t* below[kChannels];
    const std::uint8_t* glow[kChannels];
    const std::uint16_t* near;
    const std::uint16_t* far;
    // The same tables as bytes, for the permutes of bytes, and room for the light of the line
    // above at every column of each channel.
    const std::uint8_t* near_bytes;
    const std::uint8_t* far_bytes;
    std::uint16_t* near_light;
    // Whether the beams at the row's distance from the line above, and from the line below, are
    // any light at all (a beam reaches less than a line's pitch).
    bool near_lit;
    bool far_lit;
    // Where the glow is kept at the source's dots (see MonitorLook::glow_at_dots_): per block of
    // the permutes of bytes, the first dot whose glow its columns take, and each column's from
    // there; none where it is kept at the output's columns.
    const int* glow_first;
    const std::uint8_t* glow_place;
};

// Light in 64ths of a value, rounded to a value.
constexpr int kHalfValue = 1 << (kLightShift - 1);
// The glow's light per value of the picture spread: its share of a value's light, whole, so that
// the glow is kept as the values spread (a byte) and made light as a row is drawn.
constexpr int kGlowLight = kGlowShare * (1 << kLightShift) / kWhole;
static_assert(kGlowLight * kWhole == kGlowShare * (1 << kLightShift));

// Output column x of a row behind the grille's stripe `stripe`.
inline std::uint32_t Shade(const RowLight& row, int x, int stripe) {
    int value[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        const std::size_t through = c == stripe ? 0 : kBeamTable;
        const int light = row.near[through + row.above[c][x]] + row.far[through + row.below[c][x]] +
                          row.glow[c][x] * kGlowLight;
        value[c] = std::min((light + kHalfValue) >> kLightShift, kValues - 1);
    }
    return Pixel(value[kRed], value[kGreen], value[kBlue]);
}

// Output columns [first, width) of a row.
void ShadeColumns(const RowLight& row, int first, int width, std::uint32_t* to) {
    int x = first;
    for (; x < width && x % kChannels != 0; ++x) to[x] = Shade(row, x, x % kChannels);
    for (; x + kChannels <= width; x += kChannels) {
        to[x] = Shade(row, x, kRed);
        to[x + 1] = Shade(row, x + 1, kGreen);
        to[x + 2] = Shade(row, x + 2, kBlue);
    }
    for (; x < width; ++x) to[x] = Shade(row, x, x % kChannels);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RETRACE_LOOK_AVX2 1
// GCC 12 takes the intrinsics' own undefined registers, which their masks never let through, for
// values used uninitialized.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same row eight columns at a time, with the processor's gathers for the table look-ups: the
// same integer arithmetic on every lane, so the same bytes. Returns how many columns it drew.
__attribute__((target("avx2"))) int ShadeColumnsAvx2(const RowLight& row, int width,
                                                     std::uint32_t* to) {
    constexpr int kLanes = 8;
    const __m256i other = _mm256_set1_epi32(static_cast<int>(kBeamTable));
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i half = _mm256_set1_epi32(kHalfValue);
    const __m256i brightest = _mm256_set1_epi32(kValues - 1);
    const __m256i three = _mm256_set1_epi32(kChannels);
    // Each lane's stripe, x % 3, carried along as x grows by eight.
    __m256i stripe = _mm256_setr_epi32(0, 1, 2, 0, 1, 2, 0, 1);
    const __m256i advance = _mm256_set1_epi32(kLanes % kChannels);
    const auto* near = reinterpret_cast<const int*>(row.near);
    const auto* far = reinterpret_cast<const int*>(row.far);
    int x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        __m256i value[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            const __m256i through =
                _mm256_andnot_si256(_mm256_cmpeq_epi32(stripe, _mm256_set1_epi32(c)), other);
            const __m256i a = _mm256_add_epi32(
                _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.above[c] + x))),
                through);
            const __m256i b = _mm256_add_epi32(
                _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.below[c] + x))),
                through);
            __m256i light =
                _mm256_add_epi32(_mm256_and_si256(_mm256_i32gather_epi32(near, a, 2), low16),
                                 _mm256_and_si256(_mm256_i32gather_epi32(far, b, 2), low16));
            light = _mm256_add_epi32(
                light, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                              reinterpret_cast<const __m128i*>(row.glow[c] + x))),
                                          _mm256_set1_epi32(kGlowLight)));
            value[c] = _mm256_min_epi32(
                _mm256_srli_epi32(_mm256_add_epi32(light, half), kLightShift), brightest);
        }
        const __m256i pixel = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(value[kRed], 16),
                                                              _mm256_slli_epi32(value[kGreen], 8)),
                                              value[kBlue]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), pixel);
        stripe = _mm256_add_epi32(stripe, advance);
        stripe =
            _mm256_sub_epi32(stripe, _mm256_andnot_si256(_mm256_cmpgt_epi32(three, stripe), three));
    }
    return x;
}

#define RETRACE_AVX512 __attribute__((target("avx512f,avx512bw")))
// Per channel and per the first column's stripe, which lanes of a block are behind the
// channel's own stripe, each lane holding the column given.
template <std::size_t kLanes>
constexpr std::array<std::array<std::uint64_t, kChannels>, kChannels> OwnLanes(
    const std::array<std::uint8_t, kLanes>& column) {
    std::array<std::array<std::uint64_t, kChannels>, kChannels> own{};
    for (int first = 0; first < kChannels; ++first) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            own[static_cast<std::size_t>((first + column[lane]) % kChannels)]
               [static_cast<std::size_t>(first)] |= std::uint64_t{1} << lane;
        }
    }
    return own;
}
template <std::size_t kLanes>
constexpr std::array<std::uint8_t, kLanes> InOrder() {
    std::array<std::uint8_t, kLanes> column{};
    for (std::size_t lane = 0; lane < kLanes; ++lane)
        column[lane] = static_cast<std::uint8_t>(lane);
    return column;
}
constexpr auto kOwnWords = OwnLanes<32>(InOrder<32>());
// The permutes of bytes take 64 columns at once. The unpacks of their results take bytes 0 to 7
// of each 128-bit lane to the first register's 16-bit lanes, bytes 8 to 15 to the second's: so
// byte p of a block's indices holds the line's column kUnpackOrder[p], which puts columns 0 to 31
// in the first and 32 to 63 in the second.
constexpr int kByteLanes = 64;
constexpr std::array<std::uint8_t, kByteLanes> UnpackOrder() {
    std::array<std::uint8_t, kByteLanes> column{};
    for (int p = 0; p < kByteLanes; ++p) {
        column[static_cast<std::size_t>(p)] =
            static_cast<std::uint8_t>((p % 16 < 8 ? 0 : kByteLanes / 2) + p / 16 * 8 + p % 8);
    }
    return column;
}
alignas(64) constexpr std::array<std::uint8_t, kByteLanes> kUnpackOrder = UnpackOrder();
constexpr auto kOwnBytes = OwnLanes<kByteLanes>(kUnpackOrder);
// The first `left` lanes of 32, or all.
RETRACE_AVX512 inline __mmask32 Kept(int left) {
    return left >= kBoxLanes ? ~__mmask32{0} : (__mmask32{1} << left) - 1;
}
// A block's boxes at `to`, as many of them as `left` (of 32): in 16 bits, or in bytes (a box of
// values being a value).
RETRACE_AVX512 inline void StoreBoxes(__m512i boxes, int left, std::uint16_t* to) {
    _mm512_mask_storeu_epi16(to, Kept(left), boxes);
}
RETRACE_AVX512 inline void StoreBoxes(__m512i boxes, int left, std::uint8_t* to) {
    _mm512_mask_storeu_epi8(to, Kept(left), _mm512_castsi256_si512(_mm512_cvtepi16_epi8(boxes)));
}
// 64 entries of a table from two registers, by the index's low six bits.
RETRACE_AVX512 inline __m512i Permute(const std::uint16_t* table, __m512i index) {
    return _mm512_permutex2var_epi16(_mm512_loadu_si512(table), index,
                                     _mm512_loadu_si512(table + 32));
}
// A 256-entry table's values at 32 indices, whose bit 7 and bit 6 are given as masks.
RETRACE_AVX512 inline __m512i Lookup(const std::uint16_t* table, __m512i index, __mmask32 bit7,
                                     __mmask32 bit6) {
    const __m512i low =
        _mm512_mask_blend_epi16(bit6, Permute(table, index), Permute(table + 64, index));
    const __m512i high =
        _mm512_mask_blend_epi16(bit6, Permute(table + 128, index), Permute(table + 192, index));
    return _mm512_mask_blend_epi16(bit7, low, high);
}
// A beam's light at 32 columns of a line's channel: from the channel's own table in the lanes
// `own`, from the other colours' elsewhere.
RETRACE_AVX512 inline __m512i Beam(const std::uint8_t* line, const std::uint16_t* table,
                                   __mmask32 own) {
    const __m512i index =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line)));
    const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
    const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
    return _mm512_mask_blend_epi16(own, Lookup(table + kBeamTable, index, bit7, bit6),
                                   Lookup(table, index, bit7, bit6));
}
// A channel's value at 32 columns in 16-bit lanes, from its two beams' light and its glow. The
// sums stay within 16 bits: two beams of at most 255 * 1.25 values' light and the glow's 24/256
// of one.
RETRACE_AVX512 inline __m512i Value(__m512i near, __m512i far, __m256i glow) {
    const __m512i spread = _mm512_cvtepu8_epi16(glow);
    const __m512i light = _mm512_add_epi16(
        _mm512_add_epi16(near, far), _mm512_mullo_epi16(spread, _mm512_set1_epi16(kGlowLight)));
    return _mm512_min_epu16(
        _mm512_srli_epi16(_mm512_add_epi16(light, _mm512_set1_epi16(kHalfValue)), kLightShift),
        _mm512_set1_epi16(kValues - 1));
}
RETRACE_AVX512 inline __m512i Value(__m512i near, __m512i far, const std::uint8_t* glow) {
    return Value(near, far, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(glow)));
}
// 32 columns' values as pixels, red above green and blue. They come out of the unpacks in runs of
// four from each 128-bit lane, low halves in one register and high halves in the other.
RETRACE_AVX512 inline void StorePixels(const __m512i value[kChannels], std::uint32_t* to) {
    const __m512i green_blue = _mm512_or_si512(_mm512_slli_epi16(value[kGreen], 8), value[kBlue]);
    const __m512i low = _mm512_unpacklo_epi16(green_blue, value[kRed]);
    const __m512i high = _mm512_unpackhi_epi16(green_blue, value[kRed]);
    _mm512_storeu_si512(
        to, _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), high));
    _mm512_storeu_si512(to + 16, _mm512_permutex2var_epi64(
                                     low, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), high));
}
// The same row from column x on, 32 columns at a time in 16-bit lanes, each table look-up four
// permutes of its 256 entries in eight registers and three blends by the index's top two bits.
RETRACE_AVX512 int ShadeColumnsAvx512(const RowLight& row, int x, int width, std::uint32_t* to) {
    constexpr int kLanes = 32;
    for (; x + kLanes <= width; x += kLanes) {
        __m512i value[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            const auto lanes = static_cast<__mmask32>(kOwnWords[c][x % kChannels]);
            value[c] = Value(Beam(row.above[c] + x, row.near, lanes),
                             Beam(row.below[c] + x, row.far, lanes), row.glow[c] + x);
        }
        StorePixels(value, to + x);
    }
    return x;
}

// With AVX-512's permutes of bytes (VBMI), a table look-up takes 64 indices at once from the
// table's low bytes and high bytes apart, 128 entries a permute. Per distance, the tables
// through a stripe of the channel's own colour and through another's, each its low bytes and
// then its high bytes.
#define RETRACE_AVX512_BYTES __attribute__((target("avx512f,avx512bw,avx512vbmi")))
constexpr std::size_t kOtherBytes = 2 * kValues;
constexpr std::size_t kBeamBytes = 2 * kOtherBytes;
// A distance's beam tables as bytes in registers, loaded once for a row's pass over its columns:
// through the channel's own stripe its low bytes and its high bytes, then through another's.
struct BeamBytesInRegisters {
    __m512i own_low[4], own_high[4], other_low[4], other_high[4];
};
RETRACE_AVX512_BYTES inline void LoadBeamBytes(const std::uint8_t* table,
                                               BeamBytesInRegisters& to) {
    for (int k = 0; k < 4; ++k) {
        to.own_low[k] = _mm512_loadu_si512(table + 64 * k);
        to.own_high[k] = _mm512_loadu_si512(table + kValues + 64 * k);
        to.other_low[k] = _mm512_loadu_si512(table + kOtherBytes + 64 * k);
        to.other_high[k] = _mm512_loadu_si512(table + kOtherBytes + kValues + 64 * k);
    }
}
// A 256-entry table of bytes at 64 indices, whose bit 7 is given as a mask.
RETRACE_AVX512_BYTES inline __m512i LookupBytes(const __m512i table[4], __m512i index,
                                                __mmask64 bit7) {
    return _mm512_mask_blend_epi8(bit7, _mm512_permutex2var_epi8(table[0], index, table[1]),
                                  _mm512_permutex2var_epi8(table[2], index, table[3]));
}
// A beam's light at 64 columns of a line's channel, from the channel's own table in the lanes
// `own` and from the other colours' elsewhere, in 16-bit lanes: the unpacks of the low and high
// bytes put columns 0 to 31 in `first` and 32 to 63 in `second`, the line's bytes being taken
// in kUnpackOrder.
RETRACE_AVX512_BYTES inline void BeamBytes(const std::uint8_t* line, __m512i unpacked,
                                           const BeamBytesInRegisters& table, __mmask64 own,
                                           __m512i& first, __m512i& second) {
    const __m512i index = _mm512_permutexvar_epi8(unpacked, _mm512_loadu_si512(line));
    const __mmask64 bit7 = _mm512_movepi8_mask(index);
    const __m512i low = _mm512_mask_blend_epi8(own, LookupBytes(table.other_low, index, bit7),
                                               LookupBytes(table.own_low, index, bit7));
    const __m512i high = _mm512_mask_blend_epi8(own, LookupBytes(table.other_high, index, bit7),
                                                LookupBytes(table.own_high, index, bit7));
    first = _mm512_unpacklo_epi8(low, high);
    second = _mm512_unpackhi_epi8(low, high);
}
// The row 64 columns at a time with the byte tables, in two passes over its columns so that each
// holds one distance's tables in registers: the beams of the line above into row.near_light,
// then those of the line below added to them with the glow. Returns how many columns it drew.
RETRACE_AVX512_BYTES int ShadeColumnsBytes(const RowLight& row, int width, std::uint32_t* to) {
    constexpr int kLanes = kByteLanes;
    const __m512i unpacked = _mm512_load_si512(kUnpackOrder.data());
    const int blocks = width / kLanes;
    // A row as far from a line as a beam reaches takes no light from it: one pass, or none.
    const bool both = row.near_lit && row.far_lit;
    const bool either = row.near_lit || row.far_lit;
    BeamBytesInRegisters table;
    if (both) {
        LoadBeamBytes(row.near_bytes, table);
        for (int b = 0; b < blocks; ++b) {
            const int x = b * kLanes;
            for (int c = 0; c < kChannels; ++c) {
                __m512i near[2];
                BeamBytes(row.above[c] + x, unpacked, table, kOwnBytes[c][x % kChannels], near[0],
                          near[1]);
                std::uint16_t* light = row.near_light + static_cast<std::ptrdiff_t>(c) * width + x;
                _mm512_storeu_si512(light, near[0]);
                _mm512_storeu_si512(light + kLanes / 2, near[1]);
            }
        }
    }
    const std::uint8_t* const* lines = row.far_lit ? row.below : row.above;
    if (either) LoadBeamBytes(row.far_lit ? row.far_bytes : row.near_bytes, table);
    for (int b = 0; b < blocks; ++b) {
        const int x = b * kLanes;
        __m512i value[2][kChannels];
        for (int c = 0; c < kChannels; ++c) {
            __m512i beam[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
            if (either) {
                BeamBytes(lines[c] + x, unpacked, table, kOwnBytes[c][x % kChannels], beam[0],
                          beam[1]);
            }
            __m512i near[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
            if (both) {
                const std::uint16_t* light =
                    row.near_light + static_cast<std::ptrdiff_t>(c) * width + x;
                near[0] = _mm512_loadu_si512(light);
                near[1] = _mm512_loadu_si512(light + kLanes / 2);
            }
            // The glow at the block's columns, or at the source's dots, each column taking the
            // glow of the dot under its centre.
            const __m512i glow =
                row.glow_first != nullptr
                    ? _mm512_permutexvar_epi8(_mm512_loadu_si512(row.glow_place + x),
                                              _mm512_loadu_si512(row.glow[c] + row.glow_first[b]))
                    : _mm512_loadu_si512(row.glow[c] + x);
            value[0][c] = Value(near[0], beam[0], _mm512_castsi512_si256(glow));
            value[1][c] = Value(near[1], beam[1], _mm512_extracti64x4_epi64(glow, 1));
        }
        StorePixels(value[0], to + x);
        StorePixels(value[1], to + x + kLanes / 2);
    }
    return blocks * kLanes;
}

// A line's three channels softened along it, kSoftLanes columns at a time: each block's dots
// from two registers of 32 in 16-bit lanes, a permute per pair of taps picking each column's two
// dots side by side and a multiply-add weighing them (the weights, at most 4096, and the dots fit
// 16-bit lanes, their products and sums 32-bit ones). The channels' planes follow each other
// `plane_stride` dots apart, their light `to_stride` columns apart.
RETRACE_AVX512 void SoftenBlocks(const std::uint16_t* plane, std::ptrdiff_t plane_stride,
                                 const int* first, const std::uint16_t* place,
                                 const std::int16_t* weight, int blocks, int pairs,
                                 std::uint8_t* to, std::ptrdiff_t to_stride) {
    for (int b = 0; b < blocks;
         ++b, place += pairs * 2 * kSoftLanes, weight += pairs * 2 * kSoftLanes) {
        __m512i light[kChannels];
        __m512i low[kChannels], high[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            const std::uint16_t* dots = plane + c * plane_stride + first[b];
            low[c] = _mm512_loadu_si512(dots);
            high[c] = _mm512_loadu_si512(dots + 2 * kSoftLanes);
            light[c] = _mm512_set1_epi32(kUnit / 2);
        }
        for (int k = 0; k < pairs; ++k) {
            const __m512i at = _mm512_loadu_si512(place + k * 2 * kSoftLanes);
            const __m512i weights = _mm512_loadu_si512(weight + k * 2 * kSoftLanes);
            for (int c = 0; c < kChannels; ++c) {
                light[c] = _mm512_add_epi32(
                    light[c],
                    _mm512_madd_epi16(_mm512_permutex2var_epi16(low[c], at, high[c]), weights));
            }
        }
        for (int c = 0; c < kChannels; ++c) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c * to_stride + b * kSoftLanes),
                             _mm512_cvtepi32_epi8(_mm512_srli_epi32(light[c], kUnitShift)));
        }
    }
}
// GlowStep in 16-bit lanes, 32 at a time, for a span whose sums fit them and whose share has a
// multiplier (see BoxShareIn16Bits).
template <typename Glow>
RETRACE_AVX512 void GlowStepWords(std::uint16_t* sums, const std::uint8_t* coming,
                                  const std::uint8_t* going, Glow* glow, std::size_t n,
                                  BoxShare16 share) {
    const __m512i multiplier = _mm512_set1_epi16(static_cast<std::int16_t>(share.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(share.shift);
    for (std::size_t k = 0; k < n; k += kBoxLanes) {
        const __mmask32 kept = Kept(static_cast<int>(std::min<std::size_t>(n - k, kBoxLanes)));
        const __m512i sum = _mm512_add_epi16(_mm512_maskz_loadu_epi16(kept, sums + k),
                                             _mm512_cvtepu8_epi16(_mm512_castsi512_si256(
                                                 _mm512_maskz_loadu_epi8(kept, coming + k))));
        const __m512i value = _mm512_srl_epi16(_mm512_mulhi_epu16(sum, multiplier), shift);
        StoreBoxes(value, static_cast<int>(n - k), glow + k);
        _mm512_mask_storeu_epi16(
            sums + k, kept,
            _mm512_sub_epi16(sum, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(
                                      _mm512_maskz_loadu_epi8(kept, going + k)))));
    }
}
// A line's three channels of glow at the output's columns, kGlowLanes at a time: each block's
// columns take theirs from the kGlowReach dots from the block's first, a permute picking each
// column's. The channels follow each other `stride` dots apart, and `to_stride` columns apart.
RETRACE_AVX512 void SpreadBlocks(const std::uint16_t* glow, std::ptrdiff_t stride, const int* first,
                                 const std::uint16_t* place, int blocks, std::uint8_t* to,
                                 std::ptrdiff_t to_stride) {
    for (int b = 0; b < blocks; ++b, place += kGlowLanes) {
        const __m512i at = _mm512_loadu_si512(place);
        for (int c = 0; c < kChannels; ++c) {
            const std::uint16_t* dots = glow + c * stride + first[b];
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(to + c * to_stride + b * kGlowLanes),
                _mm512_cvtepi16_epi8(_mm512_permutex2var_epi16(
                    _mm512_loadu_si512(dots), at, _mm512_loadu_si512(dots + kGlowLanes))));
        }
    }
}
// 16-bit lanes hold the sum of a span of up to this many values.
constexpr int kBoxLanesSpan = 65535 / 255;
// The radius up to which a box is summed from pairs of dots moved along by whole pairs.
constexpr int kBoxPairShifts = 16;
// 16 boxes' sums, each times the reciprocal of their span.
RETRACE_AVX512 inline __m256i BoxShare(__m256i sums, __m512i reciprocal) {
    const __m512i wide = _mm512_cvtepu16_epi32(sums);
    return _mm512_cvtepi32_epi16(
        _mm512_srli_epi32(_mm512_mullo_epi32(wide, reciprocal), kBoxShift));
}
// The boxes of a block's columns from their sums.
RETRACE_AVX512 inline __m512i Boxes(__m512i total, BoxShare16 share, __m512i multiplier,
                                    __m512i times) {
    return share.multiplier != 0
               ? _mm512_srl_epi16(_mm512_mulhi_epu16(total, multiplier),
                                  _mm_cvtsi32_si128(share.shift))
               : _mm512_inserti64x4(
                     _mm512_castsi256_si512(BoxShare(_mm512_castsi512_si256(total), times)),
                     BoxShare(_mm512_extracti64x4_epi64(total, 1), times), 1);
}
// The sums of 32 pairs of neighbouring dots from `dot` on.
RETRACE_AVX512 inline __m512i Pairs(const std::uint16_t* dot) {
    return _mm512_add_epi16(_mm512_loadu_si512(dot), _mm512_loadu_si512(dot + 1));
}
// Box for one channel kBoxLanes columns at a time, each box the sum of its span in 16-bit lanes
// (which hold 255 * span for a span of up to kBoxLanesSpan), its share taken by `share` where it
// has a multiplier (see BoxShareIn16Bits). The line has at least `radius` dots of no light on
// either side, and room past them for a block's reach, so every column sums its whole span,
// those at the ends too; the last block keeps the line's columns alone. In 16-bit lanes the order
// of the additions changes nothing.
template <typename Box>
RETRACE_AVX512 void BoxColumns(const std::uint16_t* from, Box* to, int width, int radius,
                               BoxShare16 share) {
    const int span = 2 * radius + 1;
    const __m512i times = _mm512_set1_epi32(static_cast<int>(BoxReciprocal(span)));
    const __m512i multiplier = _mm512_set1_epi16(static_cast<std::int16_t>(share.multiplier));
    if (radius <= kBoxPairShifts) {
        // The span as `radius` sums of two neighbouring dots, every other one, and its last dot:
        // the pairs' sums from the block's first dot on, two registers of them, moved along by
        // whole pairs (32-bit lanes) with the permutes.
        __m512i along[kBoxPairShifts];
        for (int i = 1; i < radius; ++i) {
            along[i] = _mm512_add_epi32(
                _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                _mm512_set1_epi32(i));
        }
        __m512i here = Pairs(from - radius);
        for (int x = 0; x < width; x += kBoxLanes) {
            const __m512i next = Pairs(from + x + kBoxLanes - radius);
            __m512i total = _mm512_add_epi16(here, _mm512_loadu_si512(from + x + radius));
            for (int i = 1; i < radius; ++i) {
                total = _mm512_add_epi16(total, _mm512_permutex2var_epi32(here, along[i], next));
            }
            StoreBoxes(Boxes(total, share, multiplier, times), width - x, to + x);
            here = next;
        }
        return;
    }
    for (int x = 0; x < width; x += kBoxLanes) {
        // Four sums of the span's dots in turn, so that the additions overlap.
        __m512i sum[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                          _mm512_setzero_si512()};
        const std::uint16_t* row = from + x - radius;
        int j = 0;
        for (; j + 4 <= span; j += 4) {
            for (int k = 0; k < 4; ++k) {
                sum[k] = _mm512_add_epi16(sum[k], _mm512_loadu_si512(row + j + k));
            }
        }
        for (; j < span; ++j) sum[0] = _mm512_add_epi16(sum[0], _mm512_loadu_si512(row + j));
        const __m512i total =
            _mm512_add_epi16(_mm512_add_epi16(sum[0], sum[1]), _mm512_add_epi16(sum[2], sum[3]));
        StoreBoxes(Boxes(total, share, multiplier, times), width - x, to + x);
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

// The beam tables hold one entry more than they use: the gathers read two bytes past the last.
MonitorLook::MonitorLook([[maybe_unused]] LookVectors vectors)
    : beam_(static_cast<std::size_t>(2) * kBeamTable + 1) {
#ifdef RETRACE_LOOK_AVX2
    gathers_ = vectors != LookVectors::None && __builtin_cpu_supports("avx2");
    permutes_ = (vectors == LookVectors::Widest || vectors == LookVectors::Avx512Words) &&
                __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    bytes_ = permutes_ && vectors == LookVectors::Widest && __builtin_cpu_supports("avx512vbmi");
#endif
    for (int d = 0; d <= kPhases; ++d) {
        for (int v = 0; v < kValues; ++v) {
            const std::int64_t radius =
                kDimBeamRadius + (kBrightBeamRadius - kDimBeamRadius) * v / (kValues - 1);
            // d 64ths of a pitch against a radius in thousandths of one.
            const std::int64_t profile = Profile(std::int64_t{d} * 1000, radius * kPhases);
            const std::int64_t scale = std::int64_t{kUnit} * 1000;
            const std::int64_t light = v * profile * kBeamGain * (1 << kLightShift);
            const std::size_t at = static_cast<std::size_t>(d) * kValues + v;
            // Through the stripe of the channel's own colour, and through another's.
            beam_[at] = static_cast<std::uint16_t>((light + scale / 2) / scale);
            beam_[kBeamTable + at] = static_cast<std::uint16_t>(
                (light * (kWhole - kGrilleDim) + scale * kWhole / 2) / (scale * kWhole));
        }
    }
    lit_at_.assign(kPhases + 1, false);
    for (std::size_t at = 0; at < kBeamTable; ++at) {
        if (beam_[at] != 0 || beam_[kBeamTable + at] != 0) lit_at_[at / kValues] = true;
    }
#ifdef RETRACE_LOOK_AVX2
    if (bytes_) {
        beam_bytes_.resize(static_cast<std::size_t>(kPhases + 1) * kBeamBytes);
        for (std::size_t d = 0; d <= kPhases; ++d) {
            for (std::size_t v = 0; v < kValues; ++v) {
                const std::size_t at = d * kValues + v;
                std::uint8_t* bytes = beam_bytes_.data() + d * kBeamBytes + v;
                bytes[0] = static_cast<std::uint8_t>(beam_[at]);
                bytes[kValues] = static_cast<std::uint8_t>(beam_[at] >> 8);
                bytes[kOtherBytes] = static_cast<std::uint8_t>(beam_[kBeamTable + at]);
                bytes[kOtherBytes + kValues] =
                    static_cast<std::uint8_t>(beam_[kBeamTable + at] >> 8);
            }
        }
    }
#endif
}

void MonitorLook::Configure(int source_w, int source_h, int rows_per_line, int out_w, int out_h) {
    source_w_ = std::max(source_w, 1);
    source_h_ = std::max(source_h, 1);
    rows_per_line_ = std::clamp(rows_per_line, 1, source_h_);
    out_w_ = std::max(out_w, 1);
    out_h_ = std::max(out_h, 1);
    lines_ = std::max(source_h_ / rows_per_line_, 1);

    // Each output column's dots: the column's centre at u dots, each dot within the radius
    // weighed by its distance, the dots past the picture's edges counted as the edge's.
    std::int64_t radius = std::int64_t{kSoftnessRadius} * kDot / 1000;
    if (out_w_ < source_w_) radius = radius * source_w_ / out_w_;
    std::vector<std::vector<std::int32_t>> weighed(static_cast<std::size_t>(out_w_));
    tap_first_.assign(static_cast<std::size_t>(out_w_), 0);
    taps_ = 1;
    for (int x = 0; x < out_w_; ++x) {
        const std::int64_t u = FloorDiv(((std::int64_t{2} * x + 1) * source_w_ - out_w_) * kDot,
                                        std::int64_t{2} * out_w_);
        const std::int64_t first = FloorDiv(u - radius, kDot) + 1;
        const std::int64_t last = FloorDiv(u + radius, kDot);
        const int from = static_cast<int>(std::clamp<std::int64_t>(first, 0, source_w_ - 1));
        const int to = static_cast<int>(std::clamp<std::int64_t>(last, 0, source_w_ - 1));
        std::vector<std::int64_t> raw(static_cast<std::size_t>(to - from + 1), 0);
        std::int64_t total = 0;
        for (std::int64_t j = first; j <= last; ++j) {
            const std::int64_t w = Profile(u > j * kDot ? u - j * kDot : j * kDot - u, radius);
            raw[static_cast<std::size_t>(std::clamp<std::int64_t>(j, from, to) - from)] += w;
            total += w;
        }
        // In 4096ths summing to 4096 exactly, the rounding's remainder to the heaviest.
        std::vector<std::int32_t>& w = weighed[static_cast<std::size_t>(x)];
        std::int32_t sum = 0;
        std::size_t heaviest = 0;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            w.push_back(static_cast<std::int32_t>(total ? raw[k] * kUnit / total : 0));
            sum += w.back();
            if (raw[k] > raw[heaviest]) heaviest = k;
        }
        w[heaviest] += kUnit - sum;
        tap_first_[static_cast<std::size_t>(x)] = from;
        taps_ = std::max(taps_, static_cast<int>(w.size()));
    }
    // Every column weighs the same number of dots, those it does not need by 0 (after its own,
    // or before them at the picture's right edge), so that the loop over them is the same in
    // every column.
    weights_.assign(static_cast<std::size_t>(out_w_) * taps_, 0);
    for (int x = 0; x < out_w_; ++x) {
        const std::vector<std::int32_t>& w = weighed[static_cast<std::size_t>(x)];
        int& first = tap_first_[static_cast<std::size_t>(x)];
        const int shift = std::max(first + taps_ - source_w_, 0);
        first -= shift;
        std::copy(w.begin(), w.end(),
                  weights_.begin() + static_cast<std::ptrdiff_t>(x) * taps_ + shift);
    }
    // For the permutes: per block of kSoftLanes columns, the first dot they weigh, and per pair of
    // taps and column the two dots' places from there and their weights (the last pair's second
    // of an odd number weighing nothing); when every block's dots lie within kSoftReach of its
    // first (always, unless the output is much narrower than the source).
    soft_blocks_ = 0;
    soft_pairs_ = (taps_ + 1) / 2;
    soft_first_.assign(static_cast<std::size_t>(out_w_ / kSoftLanes), 0);
    soft_place_.assign(soft_first_.size() * soft_pairs_ * 2 * kSoftLanes, 0);
    soft_weight_.assign(soft_place_.size(), 0);
    bool within = true;
    for (std::size_t b = 0; b < soft_first_.size(); ++b) {
        const std::size_t x0 = b * kSoftLanes;
        soft_first_[b] = tap_first_[x0];
        for (int k = 0; k < taps_; ++k) {
            for (int lane = 0; lane < kSoftLanes; ++lane) {
                const std::size_t x = x0 + static_cast<std::size_t>(lane);
                const std::size_t at =
                    ((b * soft_pairs_ + static_cast<std::size_t>(k / 2)) * kSoftLanes +
                     static_cast<std::size_t>(lane)) *
                        2 +
                    static_cast<std::size_t>(k % 2);
                const int place = tap_first_[x] + k - soft_first_[b];
                within = within && place < kSoftReach;
                soft_place_[at] = static_cast<std::uint16_t>(std::min(place, kSoftReach - 1));
                soft_weight_[at] = static_cast<std::int16_t>(
                    weights_[x * static_cast<std::size_t>(taps_) + static_cast<std::size_t>(k)]);
            }
        }
    }
    if (within) soft_blocks_ = static_cast<int>(soft_first_.size());

    // Each output row's place among the scan lines: its centre v lines down from the first
    // line's centre, in 64ths, between line floor(v) and the next.
    upper_.resize(static_cast<std::size_t>(out_h_));
    phase_.resize(static_cast<std::size_t>(out_h_));
    for (int y = 0; y < out_h_; ++y) {
        const std::int64_t v = FloorDiv(((std::int64_t{2} * y + 1) * lines_ - out_h_) * kPhases,
                                        std::int64_t{2} * out_h_);
        const std::int64_t upper = FloorDiv(v, kPhases);
        upper_[static_cast<std::size_t>(y)] = static_cast<int>(upper);
        phase_[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(v - upper * kPhases);
    }

    // The glow's reach, the same on the glass in both modes: rows of the sweep, as the source's
    // dots of a 4:3 picture and as scan lines of the mode. It is spread over the source's dots
    // and lines, and each output column takes the glow of the dot under its centre: so smooth a
    // light needs no finer grid.
    glow_dots_ = std::max(1, (kGlowRadiusRows * source_w_ * 3 + 2 * kSweepRows) / (4 * kSweepRows));
    glow_lines_ = std::max(1, kGlowRadiusRows * lines_ / kSweepRows);
    const BoxShare16 share = BoxShareIn16Bits(2 * glow_dots_ + 1);
    box_multiplier_ = share.multiplier;
    box_shift_ = share.shift;
    const BoxShare16 line_share = BoxShareIn16Bits(2 * glow_lines_ + 1);
    line_multiplier_ = line_share.multiplier;
    line_shift_ = line_share.shift;
    glow_column_.resize(static_cast<std::size_t>(out_w_));
    for (int x = 0; x < out_w_; ++x) {
        glow_column_[static_cast<std::size_t>(x)] =
            static_cast<int>((std::int64_t{2} * x + 1) * source_w_ / (std::int64_t{2} * out_w_));
    }

    // For the permutes: per block of kGlowLanes columns, the first dot whose glow they take and
    // each column's from there, when all lie within kGlowReach of it.
    glow_blocks_ = GlowBlocks(glow_column_, kGlowLanes, kGlowReach, glow_first_, glow_place_)
                       ? static_cast<int>(glow_first_.size())
                       : 0;
    // Where the rows take 64 columns at a time with the permutes of bytes, whole rows of them,
    // and every block's columns take their glow from the 64 dots from its first: the glow kept at
    // the source's dots, each row picking its columns' with a permute, so that no pass spreads it.
    glow_at_dots_ = false;
#ifdef RETRACE_LOOK_AVX2
    glow_at_dots_ =
        GlowBlocks(glow_column_, kByteLanes, kByteLanes, glow_dot_first_, glow_dot_place_) &&
        bytes_ && out_w_ % kByteLanes == 0 && line_multiplier_ != 0;
#endif
    glow_width_ = glow_at_dots_ ? source_w_ : out_w_;

    const auto planes = [](int lines, int width) {
        return static_cast<std::size_t>(lines) * kChannels * width;
    };
    lit_.assign(planes(lines_, out_w_), 0);
    haze_.assign(planes(lines_, source_w_), 0);
    // With room for a block's reach past the last dot.
    glow_.assign(planes(lines_, glow_width_) + kGlowReach, 0);
    // Each plane with the glow's reach of no light on either side, past the right one the reach of
    // a block of the boxes' and the softening's permutes (which need no light there).
    dot_margin_ = (glow_dots_ + kBoxLanes - 1) / kBoxLanes * kBoxLanes;
    dot_stride_ = dot_margin_ + source_w_ + dot_margin_ + std::max(kBoxLanes, kSoftReach);
    dots_.assign(static_cast<std::size_t>(2) * kChannels * dot_stride_, 0);
    // With room for the permutes' reach past the last dot.
    line_glow_.assign(planes(1, source_w_) + kGlowReach, 0);
    running_.assign((static_cast<std::size_t>(source_w_) + 1) * kChannels, 0);
    sums_.assign(planes(1, source_w_), 0);
    word_sums_.assign(planes(1, source_w_), 0);
    no_haze_.assign(planes(1, source_w_), 0);
    dark_.assign(planes(1, out_w_), 0);
    dark_glow_.assign(planes(1, glow_width_) + kGlowReach, 0);
    near_light_.assign(bytes_ ? planes(1, out_w_) : 0, 0);
}

std::uint16_t* MonitorLook::Dots(int plane) {
    return dots_.data() + static_cast<std::size_t>(plane) * dot_stride_ + dot_margin_;
}

void MonitorLook::Soften(std::span<const std::uint32_t> source, int line) {
    // The line's dots, a plane for each channel.
    SplitChannels(source.data() + static_cast<std::size_t>(line) * rows_per_line_ * source_w_,
                  source_w_, Dots(kRed), Dots(kGreen), Dots(kBlue));
    int first = 0;
#ifdef RETRACE_LOOK_AVX2
    if (permutes_) {
        SoftenBlocks(Dots(0), dot_stride_, soft_first_.data(), soft_place_.data(),
                     soft_weight_.data(), soft_blocks_, soft_pairs_,
                     lit_.data() + static_cast<std::size_t>(line) * kChannels * out_w_, out_w_);
        first = soft_blocks_ * kSoftLanes;
    }
#endif
    for (int c = 0; c < kChannels; ++c) {
        const std::uint16_t* plane = Dots(c);
        std::uint8_t* to = lit_.data() + (static_cast<std::size_t>(line) * kChannels + c) * out_w_;
        int x = first;
        const std::int32_t* w = weights_.data() + static_cast<std::size_t>(x) * taps_;
        for (; x < out_w_; ++x, w += taps_) {
            const std::uint16_t* dot = plane + tap_first_[static_cast<std::size_t>(x)];
            std::int32_t light = kUnit / 2;
            for (int k = 0; k < taps_; ++k) light += w[k] * dot[k];
            to[x] = static_cast<std::uint8_t>(light >> kUnitShift);
        }
    }
}

void MonitorLook::Haze(int line) {
    // Two boxes, one after the other: a tent, which spreads the light without the box's edges.
    // The line's dots are in the first planes of dots_ (Soften put them there).
    const std::uint16_t* dots[kChannels];
    std::uint16_t* spread[kChannels];
    std::uint8_t* haze[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        dots[c] = Dots(c);
        spread[c] = Dots(kChannels + c);
        haze[c] = haze_.data() + (static_cast<std::size_t>(line) * kChannels + c) * source_w_;
    }
#ifdef RETRACE_LOOK_AVX2
    if (permutes_ && 2 * glow_dots_ + 1 <= kBoxLanesSpan) {
        for (int c = 0; c < kChannels; ++c) {
            BoxColumns(dots[c], spread[c], source_w_, glow_dots_, {box_multiplier_, box_shift_});
        }
        for (int c = 0; c < kChannels; ++c) {
            BoxColumns(spread[c], haze[c], source_w_, glow_dots_, {box_multiplier_, box_shift_});
        }
        return;
    }
#endif
    Box(dots, spread, source_w_, glow_dots_, running_.data());
    Box(spread, haze, source_w_, glow_dots_, running_.data());
}

void MonitorLook::Glow(int first_line, int last_line) {
    // Each line's glow: the haze of the lines within glow_lines_ of it, none past the picture.
    const std::uint32_t reciprocal = BoxReciprocal(2 * glow_lines_ + 1);
    const std::size_t line_size = sums_.size();
    // A line past the picture's has no haze.
    const auto haze = [&](int line) {
        return line >= 0 && line < lines_
                   ? haze_.data() + static_cast<std::size_t>(line) * line_size
                   : no_haze_.data();
    };
    // The sums in 16-bit lanes where they fit and the span's share has a multiplier.
    bool words = false;
#ifdef RETRACE_LOOK_AVX2
    words = permutes_ && line_multiplier_ != 0;
    if (words) std::fill(word_sums_.begin(), word_sums_.end(), std::uint16_t{0});
#endif
    if (!words) std::fill(sums_.begin(), sums_.end(), 0u);
    for (int k = std::max(first_line - glow_lines_, 0); k < first_line + glow_lines_; ++k) {
        if (words) {
            AddHaze(word_sums_.data(), haze(k), line_size);
        } else {
            AddHaze(sums_.data(), haze(k), line_size);
        }
    }
    for (int line = first_line; line < last_line; ++line) {
        if (!words) {
            GlowStep(sums_.data(), haze(line + glow_lines_), haze(line - glow_lines_),
                     line_glow_.data(), line_size, reciprocal);
        }
        std::uint8_t* glow =
            glow_.data() + static_cast<std::size_t>(line) * kChannels * glow_width_;
#ifdef RETRACE_LOOK_AVX2
        if (glow_at_dots_) {
            GlowStepWords(word_sums_.data(), haze(line + glow_lines_), haze(line - glow_lines_),
                          glow, line_size, {line_multiplier_, line_shift_});
            continue;
        }
        if (words) {
            GlowStepWords(word_sums_.data(), haze(line + glow_lines_), haze(line - glow_lines_),
                          line_glow_.data(), line_size, {line_multiplier_, line_shift_});
        }
#endif
        // Then at the output's width, each column the glow of the dot under its centre.
        int first = 0;
#ifdef RETRACE_LOOK_AVX2
        if (permutes_) {
            SpreadBlocks(line_glow_.data(), source_w_, glow_first_.data(), glow_place_.data(),
                         glow_blocks_, glow, out_w_);
            first = glow_blocks_ * kGlowLanes;
        }
#endif
        for (int c = 0; c < kChannels; ++c) {
            const std::uint16_t* from = line_glow_.data() + static_cast<std::size_t>(c) * source_w_;
            std::uint8_t* to = glow + static_cast<std::size_t>(c) * out_w_;
            for (int x = first; x < out_w_; ++x) {
                to[x] = static_cast<std::uint8_t>(from[glow_column_[static_cast<std::size_t>(x)]]);
            }
        }
    }
}

void MonitorLook::DrawRow(int y, std::uint32_t* to) {
    const int upper = upper_[static_cast<std::size_t>(y)];
    const int phase = phase_[static_cast<std::size_t>(y)];
    const auto inside = [this](int l) { return l >= 0 && l < lines_; };
    // The glow of the nearer line: it changes only between the lines, where the beam is dimmest,
    // and by little, being spread over several.
    const int nearer = phase < kPhases / 2 ? upper : upper + 1;
    RowLight row{};
    for (int c = 0; c < kChannels; ++c) {
        const auto at = [&](int l) {
            return (static_cast<std::size_t>(l) * kChannels + c) * out_w_;
        };
        const std::size_t dark = static_cast<std::size_t>(c) * out_w_;
        row.above[c] = inside(upper) ? lit_.data() + at(upper) : dark_.data() + dark;
        row.below[c] = inside(upper + 1) ? lit_.data() + at(upper + 1) : dark_.data() + dark;
        row.glow[c] = inside(nearer)
                          ? glow_.data() + (static_cast<std::size_t>(nearer) * kChannels +
                                            static_cast<std::size_t>(c)) *
                                               glow_width_
                          : dark_glow_.data() + static_cast<std::size_t>(c) * glow_width_;
    }
    // The beam tables at the row's distance from the line above and from the line below.
    row.near = beam_.data() + static_cast<std::size_t>(phase) * kValues;
    row.far = beam_.data() + static_cast<std::size_t>(kPhases - phase) * kValues;
    int first = 0;
#ifdef RETRACE_LOOK_AVX2
    if (bytes_) {
        row.near_bytes = beam_bytes_.data() + static_cast<std::size_t>(phase) * kBeamBytes;
        row.far_bytes = beam_bytes_.data() + static_cast<std::size_t>(kPhases - phase) * kBeamBytes;
        row.near_light = near_light_.data();
        if (glow_at_dots_) {
            row.glow_first = glow_dot_first_.data();
            row.glow_place = glow_dot_place_.data();
        }
        row.near_lit = lit_at_[static_cast<std::size_t>(phase)];
        row.far_lit = lit_at_[static_cast<std::size_t>(kPhases - phase)];
        first = ShadeColumnsBytes(row, out_w_, to);
    }
    if (permutes_) {
        if (first < out_w_) first = ShadeColumnsAvx512(row, first, out_w_, to);
    } else if (gathers_) {
        first = ShadeColumnsAvx2(row, out_w_, to);
    }
#endif
    ShadeColumns(row, first, out_w_, to);
}

MonitorLook::Rows MonitorLook::Draw(std::span<const std::uint32_t> source, int first, int last,
                                    std::uint32_t* pixels, int pitch) {
    first = std::clamp(first, 0, source_h_);
    last = std::clamp(last, first, source_h_);
    if (source.size() < static_cast<std::size_t>(source_w_) * source_h_ || first == last) return {};
    const int first_line = first / rows_per_line_;
    const int last_line = std::min((last + rows_per_line_ - 1) / rows_per_line_, lines_);
    for (int line = first_line; line < last_line; ++line) {
        Soften(source, line);
        Haze(line);
    }
    const int glow_first = std::max(first_line - glow_lines_, 0);
    const int glow_last = std::min(last_line + glow_lines_, lines_);
    Glow(glow_first, glow_last);
    // The rows lit by a line whose glow changed: those with it above or below them.
    const int y_first = static_cast<int>(
        std::lower_bound(upper_.begin(), upper_.end(), glow_first - 1) - upper_.begin());
    const int y_last = static_cast<int>(std::lower_bound(upper_.begin(), upper_.end(), glow_last) -
                                        upper_.begin());
    for (int y = y_first; y < y_last; ++y) {
        DrawRow(y, pixels + static_cast<std::ptrdiff_t>(y) * pitch);
    }
    return {y_first, y_last};
}

std::vector<std::uint32_t> MonitorPicture(int source_w, int source_h, int rows_per_line,
                                          std::span<const std::uint32_t> source, int out_w,
                                          int out_h) {
    MonitorLook look;
    look.Configure(source_w, source_h, rows_per_line, out_w, out_h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(look.out_width()) * look.out_height());
    look.Draw(source, 0, source_h, out.data(), look.out_width());
    return out;
}

}  // namespace retrace::output
