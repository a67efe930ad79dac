#include "output/monitor_look.h"

#include <algorithm>
#include <cstddef>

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

// Spreads a line's light along it: a box of 2 * radius + 1 columns about each, the light past the
// ends none.
void Box(const std::uint32_t* from, std::uint32_t* to, int width, int radius) {
    const int span = 2 * radius + 1;
    // 1 / span in 2^20ths, rounded up so that a span of one value gives that value back; a sum
    // of at most 255 * span times it stays below 2^31.
    const std::uint32_t reciprocal = ((1u << 20) + span - 1) / span;
    std::uint32_t r = 0, g = 0, b = 0;
    const auto add = [&](std::uint32_t p) {
        r += p >> 16 & 0xFF;
        g += p >> 8 & 0xFF;
        b += p & 0xFF;
    };
    const auto take = [&](std::uint32_t p) {
        r -= p >> 16 & 0xFF;
        g -= p >> 8 & 0xFF;
        b -= p & 0xFF;
    };
    const auto put = [&](int x) {
        to[x] = (r * reciprocal) >> 20 << 16 | (g * reciprocal) >> 20 << 8 | (b * reciprocal) >> 20;
    };
    for (int x = 0; x < std::min(radius, width); ++x) add(from[x]);
    for (int x = 0; x < width; ++x) {
        if (x + radius < width) add(from[x + radius]);
        if (x - radius - 1 >= 0) take(from[x - radius - 1]);
        put(x);
    }
}

// A row's beam tables, at its distance from the line above (near) and the line below (far):
// [0] through a stripe of the channel's own colour, [1] through another's.
struct Beams {
    const std::uint16_t* near[2];
    const std::uint16_t* far[2];
};
// The grille's stripes, in the order they repeat along a row.
constexpr int kRed = 0, kGreen = 1, kBlue = 2;

// A pixel behind a stripe: each channel's light from the lines above and below and its glow
// (`glow`, per channel), as a value.
template <int kStripe>
std::uint32_t Shade(std::uint32_t above, std::uint32_t below, const std::uint16_t* glow,
                    const Beams& beams) {
    const auto value = [&](int c, int shift) {
        const int through = c == kStripe ? 0 : 1;
        const int light = beams.near[through][Channel(above, shift)] +
                          beams.far[through][Channel(below, shift)] + glow[c];
        return std::min((light + (1 << (kLightShift - 1))) >> kLightShift, kValues - 1);
    };
    return Pixel(value(kRed, 16), value(kGreen, 8), value(kBlue, 0));
}

}  // namespace

MonitorLook::MonitorLook() : beam_(static_cast<std::size_t>(2) * kBeamTable) {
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
    glow_column_.resize(static_cast<std::size_t>(out_w_));
    for (int x = 0; x < out_w_; ++x) {
        glow_column_[static_cast<std::size_t>(x)] =
            static_cast<int>((std::int64_t{2} * x + 1) * source_w_ / (std::int64_t{2} * out_w_));
    }

    lit_.assign(static_cast<std::size_t>(lines_) * out_w_, 0);
    haze_.assign(static_cast<std::size_t>(lines_) * source_w_, 0);
    glow_.assign(static_cast<std::size_t>(lines_) * source_w_ * 3, 0);
    spread_.assign(static_cast<std::size_t>(source_w_), 0);
    sums_.assign(static_cast<std::size_t>(source_w_) * 3, 0);
    dark_glow_.assign(static_cast<std::size_t>(source_w_) * 3, 0);
    dark_.assign(static_cast<std::size_t>(out_w_), 0);
}

void MonitorLook::Soften(std::span<const std::uint32_t> source, int line) {
    const std::uint32_t* from =
        source.data() + static_cast<std::size_t>(line) * rows_per_line_ * source_w_;
    std::uint32_t* to = lit_.data() + static_cast<std::size_t>(line) * out_w_;
    const std::int32_t* w = weights_.data();
    for (int x = 0; x < out_w_; ++x, w += taps_) {
        const std::uint32_t* dot = from + tap_first_[static_cast<std::size_t>(x)];
        std::int32_t r = kUnit / 2, g = kUnit / 2, b = kUnit / 2;
        for (int k = 0; k < taps_; ++k) {
            r += w[k] * Channel(dot[k], 16);
            g += w[k] * Channel(dot[k], 8);
            b += w[k] * Channel(dot[k], 0);
        }
        to[x] = Pixel(r >> kUnitShift, g >> kUnitShift, b >> kUnitShift);
    }
}

void MonitorLook::Haze(std::span<const std::uint32_t> source, int line) {
    // Two boxes, one after the other: a tent, which spreads the light without the box's edges.
    const std::uint32_t* from =
        source.data() + static_cast<std::size_t>(line) * rows_per_line_ * source_w_;
    Box(from, spread_.data(), source_w_, glow_dots_);
    Box(spread_.data(), haze_.data() + static_cast<std::size_t>(line) * source_w_, source_w_,
        glow_dots_);
}

void MonitorLook::Glow(int first_line, int last_line) {
    // Each line's glow: the haze of the lines within glow_lines_ of it, none past the picture.
    const int span = 2 * glow_lines_ + 1;
    const std::int64_t reciprocal = ((std::int64_t{1} << 20) + span - 1) / span;
    std::fill(sums_.begin(), sums_.end(), 0);
    const auto add = [this](int line, int sign) {
        if (line < 0 || line >= lines_) return;
        const std::uint32_t* haze = haze_.data() + static_cast<std::size_t>(line) * source_w_;
        std::int32_t* sum = sums_.data();
        for (int x = 0; x < source_w_; ++x, sum += 3) {
            sum[0] += sign * Channel(haze[x], 16);
            sum[1] += sign * Channel(haze[x], 8);
            sum[2] += sign * Channel(haze[x], 0);
        }
    };
    for (int k = first_line - glow_lines_; k < first_line + glow_lines_; ++k) add(k, 1);
    for (int line = first_line; line < last_line; ++line) {
        add(line + glow_lines_, 1);
        // As light (64ths of a value), its share taken.
        std::uint16_t* glow = glow_.data() + static_cast<std::size_t>(line) * source_w_ * 3;
        for (std::size_t k = 0; k < sums_.size(); ++k) {
            const std::int64_t value = (sums_[k] * reciprocal) >> 20;
            glow[k] = static_cast<std::uint16_t>((value * kGlowShare << kLightShift) >> 8);
        }
        add(line - glow_lines_, -1);
    }
}

void MonitorLook::DrawRow(int y, std::uint32_t* to) {
    const int upper = upper_[static_cast<std::size_t>(y)];
    const int phase = phase_[static_cast<std::size_t>(y)];
    const auto lit = [this](int l) {
        return l >= 0 && l < lines_ ? lit_.data() + static_cast<std::size_t>(l) * out_w_
                                    : dark_.data();
    };
    // The glow of the nearer line: it changes only between the lines, where the beam is dimmest,
    // and by little, being spread over several.
    const int nearer = phase < kPhases / 2 ? upper : upper + 1;
    const std::uint16_t* glow =
        nearer >= 0 && nearer < lines_
            ? glow_.data() + static_cast<std::size_t>(nearer) * source_w_ * 3
            : dark_glow_.data();
    const std::uint32_t* above = lit(upper);
    const std::uint32_t* below = lit(upper + 1);
    // The beam tables at the row's distance from the line above and the line below, through a
    // stripe of the channel's own colour and through another's.
    const std::uint16_t* near_own = beam_.data() + static_cast<std::size_t>(phase) * kValues;
    const std::uint16_t* far_own =
        beam_.data() + static_cast<std::size_t>(kPhases - phase) * kValues;
    const std::uint16_t* near_other = near_own + kBeamTable;
    const std::uint16_t* far_other = far_own + kBeamTable;
    const Beams beams{{near_own, near_other}, {far_own, far_other}};
    const auto shade = [&]<int kStripe>(int x) {
        to[x] = Shade<kStripe>(above[x], below[x],
                               glow + static_cast<std::size_t>(glow_column_[x]) * 3, beams);
    };
    int x = 0;
    for (; x + 3 <= out_w_; x += 3) {
        shade.operator()<kRed>(x);
        shade.operator()<kGreen>(x + 1);
        shade.operator()<kBlue>(x + 2);
    }
    if (x < out_w_) shade.operator()<kRed>(x++);
    if (x < out_w_) shade.operator()<kGreen>(x);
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
        Haze(source, line);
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
