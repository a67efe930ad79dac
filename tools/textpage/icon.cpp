/*
 * Cuts a block of cells out of a rendered page as a square RGBA picture, resamples it to a wanted
 * side and prints the bytes as C++ source. IconArt decides what is clear, writing alpha as either
 * 0 or 255, and its square result meets the precondition of ScaleSquare, which adds the partial
 * alphas along the edges. Both find their bytes through PixelAt, which holds the row-by-row layout
 * in one place. Bad geometry is thrown as std::runtime_error before a picture is allocated.
 */
#include "icon.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace retrace::textpage {
namespace {

constexpr std::size_t kRgbBytes = 3;
constexpr std::size_t kRgbaBytes = 4;
constexpr int kOpaque = 255;

// With x = 0 and y = height the offset is the size of the whole buffer, which is how the pictures
// below are sized.
std::size_t PixelAt(int x, int y, int width, std::size_t bytes) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
           bytes;
}

// How much of the source pixel [i, i + 1) the span [from, to) covers.
double Overlap(int i, double from, double to) {
    // Overlap(1, 1.5, 3.0) is min(3, 2) - max(1.5, 1) = 0.5; spans that do not meet would come out
    // negative, hence the floor of 0.
    return std::max(0.0, std::min(to, i + 1.0) - std::max(from, static_cast<double>(i)));
}

}  // namespace

RgbaImage IconArt(const Image& page, CellArea area) {
    const int width = area.columns * kCellWidth;
    const int height = area.rows * kCellHeight;
    const int left = area.column * kCellWidth;
    const int top = area.row * kCellHeight;
    if (area.columns <= 0 || area.rows <= 0 || left < 0 || top < 0 || left + width > page.width ||
        top + height > page.height) {
        throw std::runtime_error("the icon's cells lie outside the page");
    }
    RgbaImage square;
    square.width = square.height = std::max(width, height);
    // All bytes start at 0, so the margins and the pixels skipped below stay clear.
    square.rgba.assign(PixelAt(0, square.height, square.width, kRgbaBytes), 0);
    // An odd difference rounds down, leaving the spare pixel on the right or at the bottom.
    const int dx = (square.width - width) / 2;
    const int dy = (square.height - height) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb colour = page.At(left + x, top + y);
            // The test is on the colour shown, so black strokes inside the drawing turn clear as
            // well as its surroundings.
            if (colour == kVgaColours[0]) continue;
            const std::size_t at = PixelAt(dx + x, dy + y, square.width, kRgbaBytes);
            square.rgba[at] = colour.red;
            square.rgba[at + 1] = colour.green;
            square.rgba[at + 2] = colour.blue;
            square.rgba[at + 3] = kOpaque;
        }
    }
    return square;
}

RgbaImage ScaleSquare(const RgbaImage& square, int side) {
    if (side <= 0 || square.width <= 0 || square.width != square.height) {
        throw std::runtime_error("an icon is scaled from a square to a square");
    }
    RgbaImage out;
    out.width = out.height = side;
    out.rgba.resize(PixelAt(0, side, side, kRgbaBytes));
    // Source pixels per output pixel: from 144 to 96 it is 1.5, so output pixel 1 spans 1.5 to
    // 3.0, half of source pixel 1 and all of pixel 2.
    const double step = static_cast<double>(square.width) / side;
    for (int y = 0; y < side; ++y) {
        const double y0 = y * step, y1 = (y + 1) * step;
        for (int x = 0; x < side; ++x) {
            const double x0 = x * step, x1 = (x + 1) * step;
            double sum[4] = {};
            // The bound by the source's height keeps a y1 rounded slightly too high from reading a
            // row past the end.
            for (int sy = static_cast<int>(y0); sy < std::min<double>(y1, square.height); ++sy) {
                const double wy = Overlap(sy, y0, y1);
                for (int sx = static_cast<int>(x0); sx < std::min<double>(x1, square.width); ++sx) {
                    const std::size_t at = PixelAt(sx, sy, square.width, kRgbaBytes);
                    const double weight = wy * Overlap(sx, x0, x1);
                    const double alpha = weight * square.rgba[at + 3];
                    for (std::size_t c = 0; c < kRgbBytes; ++c)
                        sum[c] += alpha * square.rgba[at + c];
                    sum[3] += alpha;
                }
            }
            const std::size_t at = PixelAt(x, y, side, kRgbaBytes);
            const double area = step * step;
            for (std::size_t c = 0; c < kRgbBytes; ++c) {
                // Colour is divided by the summed alpha, not the area: half opaque red 200 and
                // half clear gives red 200 with alpha 128. A wholly clear span has no sum to
                // divide by and becomes 0.
                out.rgba[at + c] =
                    sum[3] > 0 ? static_cast<std::uint8_t>(std::lround(sum[c] / sum[3])) : 0;
            }
            out.rgba[at + 3] = static_cast<std::uint8_t>(std::lround(sum[3] / area));
        }
    }
    return out;
}

// The include matters: a const array at namespace scope is local to its source file unless an
// extern declaration comes before it.
std::string PixelSource(const RgbaImage& image, const std::string& header,
                        const std::string& symbol) {
    std::string out = "// Written by retrace-icon: " + std::to_string(image.width) + "x" +
                      std::to_string(image.height) + " RGBA, rows top first.\n#include \"" +
                      header + "\"\n\nconst std::uint8_t " + symbol + "[] = {";
    constexpr std::size_t kBytesPerLine = 16;
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        out += (i % kBytesPerLine == 0 ? "\n    " : " ") + std::to_string(image.rgba[i]) + ",";
    }
    return out + "\n};\n";
}

}  // namespace retrace::textpage
