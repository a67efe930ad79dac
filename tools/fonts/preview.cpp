/*
 * Draws font sets as RGB images laid out in rows of 16 cells, with a hexadecimal label above each
 * glyph area. The three Render functions compute a cell size, start from a Blank background and
 * paint cell by cell in layers: label, paper, guides, ink, point marks. Later layers cover earlier
 * ones, so the order of the calls matters. Drawing ends in Put, which clips at the image border,
 * so the helpers above it do no bounds checks of their own.
 */
#include "preview.h"

#include "output/png_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace retrace::fonts {
namespace {

constexpr int kGridSide = 16;  // codes per row and per column of a sheet
constexpr int kMargin = 8;
constexpr int kLabelScale = 1;
// The extra 4 pixels separate the label from the glyph area below it.
constexpr int kLabelHeight = kBitmapRows * kLabelScale + 4;
constexpr int kBitmapScale = 4;
constexpr int kStrokeScale = 3;
constexpr int kStrokeWidth = 28;   // x runs 0-27
constexpr int kStrokeHeight = 29;  // y runs 0-28
constexpr int kCellPad = 6;

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kBackground{24, 24, 40};
constexpr Rgb kCellPaper{0, 0, 96};
constexpr Rgb kInk{255, 255, 255};
constexpr Rgb kLabel{160, 200, 160};
constexpr Rgb kMissing{64, 32, 32};
constexpr Rgb kGuide{40, 40, 150};
constexpr Rgb kStrokeInk{255, 240, 120};
constexpr Rgb kPointMark{255, 96, 96};

// Pixels outside the image are dropped silently. Inside, the byte offset is (y * width + x) * 3:
// in an image 100 wide, the pixel (2, 1) starts at byte 306.
void Put(Image& im, int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= im.width || y >= im.height) return;
    const std::size_t at = (static_cast<std::size_t>(y) * im.width + x) * 3;
    im.rgb[at] = c.r;
    im.rgb[at + 1] = c.g;
    im.rgb[at + 2] = c.b;
}

void Fill(Image& im, int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) Put(im, x, y, c);
    }
}

Image Blank(int width, int height) {
    Image im{width, height,
             std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    Fill(im, 0, 0, width, height, kBackground);
    return im;
}

// Paints only the set bits and leaves the rest as it was, so the caller fills the paper first. The
// highest bit of a row is its leftmost pixel.
void DrawGlyph(Image& im, const BitmapGlyph& g, int x0, int y0, int scale, Rgb ink) {
    for (int row = 0; row < kBitmapRows; ++row) {
        for (int col = 0; col < kBitmapRows; ++col) {
            if (g[row] & (0x80 >> col))
                Fill(im, x0 + col * scale, y0 + row * scale, scale, scale, ink);
        }
    }
}

// Code 41h is drawn as the glyphs of '4' and '1'. The font is indexed from header.first, so a
// digit outside its range is skipped and its place stays blank.
void DrawLabel(Image& im, const BitmapSet& font, int code, int x0, int y0) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", code);
    for (int i = 0; i < 2; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= font.header.first && c <= font.header.last) {
            DrawGlyph(im, font.glyphs[c - font.header.first], x0 + i * kBitmapRows * kLabelScale,
                      y0, kLabelScale, kLabel);
        }
    }
}

// A thick line by stepping along its longer axis.
void DrawLine(Image& im, double x0, double y0, double x1, double y1, Rgb c) {
    // The added 1 keeps steps above zero when both ends coincide, so the division below is
    // defined. It also keeps each step under one pixel: from (0,0) to (6,3) there are 7 steps,
    // which leaves no gaps.
    const int steps =
        static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
        const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
        // The 2x2 block covers the computed pixel and its neighbours to the left and above.
        Fill(im, x - 1, y - 1, 2, 2, c);
    }
}

}  // namespace

// Cells run row by row: code 41h (65) lands in column 1 of row 4. Codes outside the header's range
// still get a label, over a kMissing block.
Image RenderBitmapSheet(const BitmapSet& set) {
    const int glyph = kBitmapRows * kBitmapScale;
    const int cell_w = glyph + kCellPad * 2;
    const int cell_h = kLabelHeight + glyph + kCellPad * 2;
    Image im = Blank(kMargin * 2 + cell_w * kGridSide, kMargin * 2 + cell_h * kGridSide);
    for (int code = 0; code < kGridSide * kGridSide; ++code) {
        const int x0 = kMargin + (code % kGridSide) * cell_w + kCellPad;
        const int y0 = kMargin + (code / kGridSide) * cell_h + kCellPad;
        DrawLabel(im, set, code, x0, y0);
        const int gy = y0 + kLabelHeight;
        // This test must come before the lookup below, because glyphs holds entries only from
        // header.first on.
        if (code < set.header.first || code > set.header.last) {
            Fill(im, x0, gy, glyph, glyph, kMissing);
            continue;
        }
        Fill(im, x0, gy, glyph, glyph, kCellPaper);
        DrawGlyph(im, set.glyphs[code - set.header.first], x0, gy, kBitmapScale, kInk);
    }
    return im;
}

Image RenderStrokeSheet(const StrokeSet& set, const BitmapSet& labels) {
    const int glyph_w = kStrokeWidth * kStrokeScale;
    const int glyph_h = kStrokeHeight * kStrokeScale;
    const int cell_w = glyph_w + kCellPad * 2;
    const int cell_h = kLabelHeight + glyph_h + kCellPad * 2;
    Image im = Blank(kMargin * 2 + cell_w * kGridSide, kMargin * 2 + cell_h * kGridSide);
    for (int code = 0; code < kGridSide * kGridSide; ++code) {
        const int x0 = kMargin + (code % kGridSide) * cell_w + kCellPad;
        const int y0 = kMargin + (code / kGridSide) * cell_h + kCellPad;
        DrawLabel(im, labels, code, x0, y0);
        const int gy = y0 + kLabelHeight;
        if (code < set.header.first || code > set.header.last) {
            Fill(im, x0, gy, glyph_w, glyph_h, kMissing);
            continue;
        }
        Fill(im, x0, gy, glyph_w, glyph_h, kCellPaper);
        // Guides every 3 units: the grid most points sit on.
        for (int u = 0; u < kStrokeHeight; u += 3) {
            // Setting every second pixel makes the guides dotted, so they stay distinct from the
            // strokes drawn over them.
            for (int x = 0; x < glyph_w; x += 2) Put(im, x0 + x, gy + u * kStrokeScale, kGuide);
        }
        for (int u = 0; u < kStrokeWidth; u += 3) {
            for (int y = 0; y < glyph_h; y += 2) Put(im, x0 + u * kStrokeScale, gy + y, kGuide);
        }
        const StrokeGlyph& g = set.glyphs[code - set.header.first];
        // A grid unit is 3 pixels wide and the added 1.0 aims at its middle pixel: x 12 becomes x0
        // + 37.
        auto px = [&](const StrokePoint& p) { return x0 + p.x * kStrokeScale + 1.0; };
        auto py = [&](const StrokePoint& p) { return gy + p.y * kStrokeScale + 1.0; };
        // The points of a glyph lie in one flat list, and a nonzero end flag closes a stroke.
        // Values other than 1, such as 3 or 24, therefore break the line here too.
        bool stroke_start = true;
        for (std::size_t i = 0; i < g.size(); ++i) {
            if (!stroke_start)
                DrawLine(im, px(g[i - 1]), py(g[i - 1]), px(g[i]), py(g[i]), kStrokeInk);
            // A stroke of one point has no segment to draw, so it is shown as a 4x4 square.
            const bool alone = stroke_start && g[i].end_flag != 0;
            if (alone)
                Fill(im, static_cast<int>(px(g[i])) - 2, static_cast<int>(py(g[i])) - 2, 4, 4,
                     kStrokeInk);
            stroke_start = g[i].end_flag != 0;
        }
        // The marks come last, otherwise the lines would hide them.
        for (const StrokePoint& p : g)
            Put(im, static_cast<int>(px(p)), static_cast<int>(py(p)), kPointMark);
    }
    return im;
}

Image RenderHersheySheet(const HersheyFont& font, const BitmapSet& labels) {
    constexpr int kHalfSpan = 16;  // Hershey units either side of the origin shown
    constexpr int kScale = 3;
    constexpr int kCapY = -12;
    constexpr int kBaseline = 9;
    const int side = kHalfSpan * 2 * kScale;
    const int cell_w = side + kCellPad * 2;
    const int cell_h = kLabelHeight + side + kCellPad * 2;
    // Rounds up so that a partly filled last row gets its space: 96 glyphs give 111 / 16 = 6 rows,
    // and 97 give 7.
    const int rows = (static_cast<int>(font.glyphs.size()) + kGridSide - 1) / kGridSide;
    Image im = Blank(kMargin * 2 + cell_w * kGridSide, kMargin * 2 + cell_h * rows);
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        const int x0 = kMargin + static_cast<int>(i % kGridSide) * cell_w + kCellPad;
        const int y0 = kMargin + static_cast<int>(i / kGridSide) * cell_h + kCellPad;
        DrawLabel(im, labels, static_cast<int>(i) + kHersheyFirstCode, x0, y0);
        const int gy = y0 + kLabelHeight;
        Fill(im, x0, gy, side, side, kCellPaper);
        for (int x = 0; x < side; x += 2) {
            // Shifting by kHalfSpan makes y -16 the top of the cell, so the capital line falls at
            // pixel (-12 + 16) * 3 = 12 and the baseline at (9 + 16) * 3 = 75.
            Put(im, x0 + x, gy + (kCapY + kHalfSpan) * kScale, kGuide);
            Put(im, x0 + x, gy + (kBaseline + kHalfSpan) * kScale, kGuide);
        }
        auto px = [&](const HersheyPoint& p) { return x0 + (p.x + kHalfSpan) * kScale + 0.0; };
        auto py = [&](const HersheyPoint& p) { return gy + (p.y + kHalfSpan) * kScale + 0.0; };
        for (const HersheyStroke& s : font.glyphs[i].strokes) {
            for (std::size_t k = 1; k < s.size(); ++k) {
                DrawLine(im, px(s[k - 1]), py(s[k - 1]), px(s[k]), py(s[k]), kStrokeInk);
            }
            // Marks where the stroke begins. For a stroke of a single point this mark is all that
            // shows, as the loop above starts at the second point.
            if (!s.empty())
                Put(im, static_cast<int>(px(s[0])), static_cast<int>(py(s[0])), kPointMark);
        }
    }
    return im;
}

void WritePng(const std::string& path, const Image& im) {
    output::WritePngRgb(path, im.width, im.height, im.rgb);
}

}  // namespace retrace::fonts
