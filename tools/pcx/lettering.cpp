/*
 * Turns a line of bitmap glyphs into per-pixel coverage, colour and distance. SetLine samples the
 * slanted glyphs on a grid finer than the screen, softens that mask with Blur and cuts it back to
 * inside or outside. Distance then measures both sides of the cut: the inner distance shapes the
 * bevel and its normals, the outer one becomes the gap that outlines are drawn from. The order
 * matters, since distances must come from the rounded shape and not from the raw glyphs.
 */
#include "lettering.h"

#include <limits>

namespace retrace::pcx::art {
namespace {

constexpr int kSuper = 4;      // samples per pixel along each axis
// Must stay finite: cross subtracts two samples, and infinity minus infinity would give NaN.
constexpr double kFar = 1e20;  // squared distance standing for "no feature"
constexpr int kBlurPasses = 2;

// Exact squared Euclidean distance transform of one line (Felzenszwalb and Huttenlocher):
// the lower envelope of the parabolas rooted at every sample.
void DistanceLine(std::vector<double>& f, std::size_t n, std::size_t stride, std::size_t base) {
    // The last loop overwrites f while it still needs the original samples, so it reads them from
    // this copy.
    std::vector<double> in(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = f[base + i * stride];
    // v lists the roots of the parabolas on the envelope from left to right; v[k] is the lowest
    // between z[k] and z[k + 1].
    std::vector<std::size_t> v(n);
    std::vector<double> z(n + 1);
    std::size_t k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    const auto cross = [&](std::size_t q, std::size_t p) {
        const auto fq = static_cast<double>(q);
        const auto fp = static_cast<double>(p);
        return ((in[q] + fq * fq) - (in[p] + fp * fp)) / (2 * fq - 2 * fp);
    };
    for (std::size_t q = 1; q < n; ++q) {
        double s = cross(q, v[k]);
        // Drops parabolas that the new one hides. For samples 0, 9, 0 the roots 1 and 0 meet at 5,
        // but 2 and 1 meet at -3, so root 1 goes and 2 meets 0 at 1. The loop ends at k = 0 at the
        // latest, because z[0] is minus infinity.
        while (s <= z[k]) {
            --k;
            s = cross(q, v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (std::size_t q = 0; q < n; ++q) {
        const auto fq = static_cast<double>(q);
        while (z[k + 1] < fq) ++k;
        const double d = fq - static_cast<double>(v[k]);
        f[base + q * stride] = d * d + in[v[k]];
    }
}

// Distance from every sample to the nearest sample where `feature` is true, in samples.
std::vector<float> Distance(const std::vector<bool>& feature, std::size_t w, std::size_t h) {
    std::vector<double> f(w * h);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = feature[i] ? 0.0 : kFar;
    // The column pass leaves squared vertical distances, to which the row pass adds the horizontal
    // part. A feature 3 rows and 4 columns away gives 9, then 9 + 16 = 25, and the root is 5.
    for (std::size_t x = 0; x < w; ++x) DistanceLine(f, h, w, x);
    for (std::size_t y = 0; y < h; ++y) DistanceLine(f, w, 1, y * w);
    std::vector<float> out(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) out[i] = static_cast<float>(std::sqrt(f[i]));
    return out;
}

// Box blur of radius r along rows and columns.
void Blur(std::vector<float>& m, std::size_t w, std::size_t h, int r) {
    if (r <= 0) return;
    std::vector<float> tmp(m.size());
    const auto pass = [&](std::size_t n, std::size_t lines, std::size_t stride, std::size_t step,
                          const std::vector<float>& src, std::vector<float>& dst) {
        for (std::size_t l = 0; l < lines; ++l) {
            for (std::size_t i = 0; i < n; ++i) {
                float sum = 0;
                int count = 0;
                for (int d = -r; d <= r; ++d) {
                    const long j = static_cast<long>(i) + d;
                    // Samples beyond the edge count as empty, so the divisor stays 2r + 1 and the
                    // mask fades towards the border.
                    if (j < 0 || j >= static_cast<long>(n)) {
                        ++count;
                        continue;
                    }
                    sum += src[l * step + static_cast<std::size_t>(j) * stride];
                    ++count;
                }
                dst[l * step + i * stride] = sum / static_cast<float>(count);
            }
        }
    };
    pass(w, h, 1, w, m, tmp);
    pass(h, w, w, 1, tmp, m);
}

}  // namespace

float LineWidth(std::string_view text, const LetterStyle& style) {
    return static_cast<float>(style.font->LineWidth(text)) * style.cell_width;
}

LetterLayer SetLine(std::string_view text, const LetterStyle& style, float centre_x, float top,
                    const Shader& shader) {
    const Font& font = *style.font;
    const float height = static_cast<float>(font.height) * style.cell_height;
    const float width = LineWidth(text, style);
    const float left = centre_x - width / 2;
    // The slant pivots halfway between top and baseline, so capitals lean equally to both sides
    // and the line stays centred.
    const float middle = top + static_cast<float>(font.cap_height) * style.cell_height / 2;

    // Where each glyph starts, in glyph columns from the left of the line.
    std::vector<std::pair<int, const Glyph*>> placed;
    int column = 0;
    // Find's result is used unchecked, so the text may hold only codes the font has.
    for (char c : text) {
        const Glyph* g = font.Find(c);
        placed.emplace_back(column, g);
        column += g->Width() + font.spacing;
    }
    // Maps a screen point back to a glyph cell by undoing the slant: at slant 0.22, a point 10
    // pixels above the middle is looked up 2.2 pixels further left.
    const auto set = [&](float x, float y) {
        const float row_f = (y - top) / style.cell_height;
        const float col_f = (x - left - style.slant * (middle - y)) / style.cell_width;
        // Tested before the casts, which truncate towards zero and would turn -0.5 into row or
        // column 0.
        if (row_f < 0 || col_f < 0) return false;
        const int row = static_cast<int>(row_f);
        const int col = static_cast<int>(col_f);
        for (const auto& [start, g] : placed) {
            if (col >= start && col < start + g->Width()) return g->Set(col - start, row);
        }
        return false;
    };

    // Samples cover the line's box with a margin for rounding, bevel and outlines.
    const float margin = style.rounding + style.bevel + 12.0f;
    const float slant_reach = std::fabs(style.slant) * height;
    // Clamping to the screen keeps every sample's pixel valid for At; whole-pixel bounds make each
    // block of kSuper by kSuper samples fall in a single pixel.
    const int x0 = std::max(0, static_cast<int>(std::floor(left - slant_reach - margin)));
    const int x1 =
        std::min(kWidth, static_cast<int>(std::ceil(left + width + slant_reach + margin)));
    const int y0 = std::max(0, static_cast<int>(std::floor(top - margin)));
    const int y1 = std::min(kHeight, static_cast<int>(std::ceil(top + height + margin)));
    const auto w = static_cast<std::size_t>((x1 - x0) * kSuper);
    const auto h = static_cast<std::size_t>((y1 - y0) * kSuper);
    const float step = 1.0f / kSuper;
    const auto sample_x = [&](std::size_t sx) {
        return static_cast<float>(x0) + (static_cast<float>(sx) + 0.5f) * step;
    };
    const auto sample_y = [&](std::size_t sy) {
        return static_cast<float>(y0) + (static_cast<float>(sy) + 0.5f) * step;
    };

    std::vector<float> soft(w * h);
    for (std::size_t sy = 0; sy < h; ++sy) {
        for (std::size_t sx = 0; sx < w; ++sx) soft[sy * w + sx] = set(sample_x(sx), sample_y(sy));
    }
    // Blurring and cutting at half rounds convex corners and fills concave ones.
    for (int p = 0; p < kBlurPasses; ++p) {
        // The radius is converted to samples and shared among the passes: 2.2 pixels give 2.2 * 4
        // / 2 = 4.4, rounded to 4 for each pass.
        Blur(soft, w, h, static_cast<int>(std::lround(style.rounding * kSuper / kBlurPasses)));
    }
    std::vector<bool> inside(w * h);
    std::vector<bool> outside(w * h);
    for (std::size_t i = 0; i < soft.size(); ++i) {
        inside[i] = soft[i] >= 0.5f;
        outside[i] = !inside[i];
    }
    const std::vector<float> depth = Distance(outside, w, h);
    const std::vector<float> gap = Distance(inside, w, h);

    // The rim rises as a quarter round of the bevel's width; the face is flat.
    std::vector<float> rise(w * h);
    for (std::size_t i = 0; i < rise.size(); ++i) {
        // Steep at the edge and level at the bevel's inner end: halfway in, t is 0.5 and the rise
        // is already 0.75 of the bevel.
        const float t = Clamp01(depth[i] * step / style.bevel);
        rise[i] = style.bevel * (1.0f - (1.0f - t) * (1.0f - t));
    }
    LetterLayer out;
    out.top = top;
    out.bottom = top + height;
    out.left = left;
    out.right = left + width;
    const float samples = static_cast<float>(kSuper * kSuper);
    for (std::size_t sy = 0; sy < h; ++sy) {
        for (std::size_t sx = 0; sx < w; ++sx) {
            const std::size_t i = sy * w + sx;
            const int px = x0 + static_cast<int>(sx) / kSuper;
            const int py = y0 + static_cast<int>(sy) / kSuper;
            const std::size_t p = At(px, py);
            // Recorded before the inside test so that pixels around the letters get a gap too; the
            // nearest sample wins, and pixels outside the box keep the layer's initial large
            // value.
            out.gap[p] = std::min(out.gap[p], gap[i] * step);
            if (!inside[i]) continue;
            // At the grid's edge a missing neighbour is replaced by the sample itself, and the
            // slope is divided by the span actually covered.
            const std::size_t xl = sx > 0 ? i - 1 : i;
            const std::size_t xr = sx + 1 < w ? i + 1 : i;
            const std::size_t yu = sy > 0 ? i - w : i;
            const std::size_t yd = sy + 1 < h ? i + w : i;
            const float dx = (rise[xr] - rise[xl]) / (static_cast<float>(xr - xl) * step + 1e-6f);
            const float dy =
                (rise[yd] - rise[yu]) / (static_cast<float>((yd - yu) / w) * step + 1e-6f);
            SurfacePoint sp;
            sp.x = sample_x(sx);
            sp.y = sample_y(sy);
            sp.v = (sp.y - top) / height;
            sp.depth = depth[i] * step;
            // On the flat face both slopes are zero and the normal points straight at the viewer;
            // on the rim it tilts outwards, away from the rising side.
            sp.normal = Normalise({-dx, -dy, 1.0f});
            // Colour is summed already weighted by cover: with 12 of 16 samples inside, cover is
            // 0.75 and colour is 0.75 of their mean. Users must divide by cover to get the full
            // colour back.
            out.cover[p] += 1.0f / samples;
            out.colour[p] = out.colour[p] + shader(sp) * (1.0f / samples);
        }
    }
    return out;
}

}  // namespace retrace::pcx::art
