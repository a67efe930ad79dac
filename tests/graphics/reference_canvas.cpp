/*
 * Works out, byte by byte, what drawing calls should leave in a frame buffer held as one vector.
 * The drawing methods take viewport coordinates, apply their own edge rules, add the origin and
 * page row from the shared view, and hand single pixels to Store, which drops what falls outside
 * the vector. ClippedLine cuts a segment and passes it to Line, which walks the points from
 * LinePoints. CopyRect also reads through Load, while ClearPage fills its rows directly.
 */
#include "graphics/reference_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace retrace::graphics::testing {

// Negative coordinates are refused before the casts, which would turn them into huge indexes. On
// the right only the end of memory limits the index, so a column past the line lands in the next
// row: with 640 bytes per line, (650, 2) is byte 1930, row 3 column 10.
void ReferenceCanvas::Store(int sx, int sy, std::uint8_t colour, bool xor_mode) {
    if (sx < 0 || sy < 0) return;
    const std::size_t at = static_cast<std::size_t>(sy) * view_.bytes_per_line + sx;
    if (at >= memory_.size()) return;
    memory_[at] = xor_mode ? memory_[at] ^ colour : colour;
}

std::uint8_t ReferenceCanvas::Load(int sx, int sy) const {
    const std::size_t at = static_cast<std::size_t>(sy) * view_.bytes_per_line + sx;
    return at < memory_.size() ? memory_[at] : 0xFF;
}

void ReferenceCanvas::PutPixel(int x, int y, std::uint8_t colour, bool xor_mode) {
    const View& v = view_;
    // The line end counts even with clipping off, or the pixel would run on into the next row:
    // with origin_x 10 and 640 bytes per line, x = 630 is refused.
    if (x + v.origin_x >= v.bytes_per_line) return;
    if (v.clip && (x < 0 || x > v.max_x || y < 0 || y > v.max_y)) return;
    Store(x + v.origin_x, y + v.page_row + v.origin_y, colour, xor_mode);
}

void ReferenceCanvas::VerticalLine(int x, int y, int length, std::uint8_t colour) {
    const View& v = view_;
    int top = y + v.page_row;
    // Rows above the top use up length: top -3 with length 10 becomes row 0 with length 7.
    if (top < 0) {
        length += top;
        top = 0;
    }
    const int limit = v.clip ? v.max_y + 1 : v.screen_height;
    for (int row = top; row < top + length && row < limit; ++row) {
        Store(x + v.origin_x, row + v.origin_y, colour);
    }
}

std::vector<std::pair<int, int>> ReferenceCanvas::LinePoints(int x1, int y1, int x2, int y2) {
    // Ordering by x gives the same pixels whichever end is named first; only y can then run
    // backwards.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = x2 - x1, ady = std::abs(y2 - y1), sy = y2 >= y1 ? 1 : -1;
    std::vector<std::pair<int, int>> points{{x1, y1}};
    int x = x1, y = y1;
    if (dx <= ady) {
        // An exact half steps x, because e >= 0 includes zero. With dx 2 and ady 4, e goes from -4
        // to 0 (step, back to -8), -4, 0 (step), -4, so x is 1, 1, 2, 2.
        for (int i = 0, e = -ady; i < ady; ++i) {
            y += sy;
            e += 2 * dx;
            if (e >= 0) {
                e -= 2 * ady;
                ++x;
            }
            points.emplace_back(x, y);
        }
    } else {
        for (int i = 0, e = -dx; i < dx; ++i) {
            ++x;
            e += 2 * ady;
            if (e >= 0) {
                e -= 2 * dx;
                y += sy;
            }
            points.emplace_back(x, y);
        }
    }
    return points;
}

void ReferenceCanvas::Line(int x1, int y1, int x2, int y2, std::uint8_t colour, bool xor_mode) {
    const View& v = view_;
    // Both ends get the same offset before the walk, so the origin does not change the shape. No
    // point occurs twice, so XOR never undoes its own pixel.
    for (auto [x, y] : LinePoints(x1 + v.origin_x, y1 + v.origin_y + v.page_row, x2 + v.origin_x,
                                  y2 + v.origin_y + v.page_row)) {
        Store(x, y, colour, xor_mode);
    }
}

void ReferenceCanvas::ClippedLine(int x1, int y1, int x2, int y2, std::uint8_t colour,
                                  bool xor_mode) {
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0, t1 = 1;
    // Each boundary as p * t <= q.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {static_cast<double>(x1), static_cast<double>(view_.max_x - x1),
                         static_cast<double>(y1), static_cast<double>(view_.max_y - y1)};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this boundary: the segment is wholly outside it or not limited by it, and
        // there is no crossing to divide for.
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        const double t = q[i] / p[i];
        // Negative p means the segment enters across this boundary, positive that it leaves. From
        // (-10, 0) to (10, 10) the left edge gives -10 / -20 = 0.5, so drawing starts at (0, 5).
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) return;
    auto at = [](int a, double d, double t) { return static_cast<int>(std::nearbyint(a + d * t)); };
    Line(at(x1, dx, t0), at(y1, dy, t0), at(x1, dx, t1), at(y1, dy, t1), colour, xor_mode);
}

void ReferenceCanvas::Bar(int x1, int y1, int x2, int y2, std::uint16_t style,
                          const std::uint8_t* pattern, std::uint8_t fill, std::uint8_t back) {
    const View& v = view_;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 > v.max_x || x2 < 0 || y2 < 0 || x1 >= v.screen_width) return;
    if (v.clip && y1 >= v.screen_height) return;
    // Without clipping the right edge is the screen's, seen from the origin: width 640 and
    // origin_x 10 give 629.
    const int last_column =
        v.clip ? std::min(x2, v.max_x) : std::min(x2, v.screen_width - 1 - v.origin_x);
    const int last_row = v.clip ? std::min(y2, v.max_y) : y2;
    for (int row = std::max(y1, 0); row <= last_row; ++row) {
        for (int column = std::max(x1, 0); column <= last_column; ++column) {
            // Styles 0 and 1 are solid and never read the pattern. Otherwise the pattern row
            // follows the page row but the bit follows the viewport column, lowest bit leftmost:
            // column 9 tests bit 1.
            const bool ink = style <= 1 || ((pattern[(row + v.page_row) & 7] >> (column & 7)) & 1);
            Store(column + v.origin_x, row + v.page_row + v.origin_y, ink ? fill : back);
        }
    }
}

void ReferenceCanvas::Image(int x, int y, int columns, int rows,
                            std::span<const std::uint8_t> pixels) {
    const View& v = view_;
    if (x > v.max_x) return;
    for (int j = 0; j < rows; ++j) {
        const int row = y + j;
        if (row < 0 || (v.clip && row > v.max_y)) continue;
        for (int i = 0; i < columns; ++i) {
            const int column = x + i;
            // Skipped pixels still count in the source index, so the visible part keeps its place
            // in the image.
            if (column < 0 || column >= v.screen_width || (v.clip && column > v.max_x)) continue;
            Store(column + v.origin_x, row + v.page_row + v.origin_y,
                  pixels[static_cast<std::size_t>(j) * columns + i]);
        }
    }
}

// Every source byte on the screen (columns 0 to screenWidth - 1, rows from 0) goes to the same
// place relative to the destination corner; the source is read whole before anything is written.
void ReferenceCanvas::CopyRect(int x1, int y1, int x2, int y2, int dx, int dy) {
    const View& v = view_;
    const int width = std::min(std::abs(x2 - x1) + 1, v.screen_width);
    if (y1 > y2) std::swap(y1, y2);
    struct Byte {
        int x, y;
        std::uint8_t value;
    };
    std::vector<Byte> moved;
    for (int row = std::max(y1, 0); row <= y2; ++row) {
        for (int i = 0; i < width; ++i) {
            const int column = x1 + i;
            if (column < 0 || column >= v.screen_width) continue;
            // Offsets count from the unclipped corner: with y1 = -2 and dy = 10, source row 0 goes
            // to row 12.
            moved.push_back(
                {dx + i, dy + row - y1, Load(column + v.origin_x, row + v.page_row + v.origin_y)});
        }
    }
    for (const Byte& b : moved) {
        if (b.x < 0 || b.x >= v.screen_width || b.y < 0) continue;
        Store(b.x + v.origin_x, b.y + v.page_row + v.origin_y, b.value);
    }
}

void ReferenceCanvas::ClearPage() {
    const std::size_t first = static_cast<std::size_t>(view_.page_row) * view_.bytes_per_line;
    const std::size_t end =
        first + static_cast<std::size_t>(view_.screen_height) * view_.bytes_per_line;
    // Both ends are limited to the vector's size, so a page reaching past memory is cleared only
    // as far as it exists.
    std::fill(memory_.begin() + static_cast<std::ptrdiff_t>(std::min(first, memory_.size())),
              memory_.begin() + static_cast<std::ptrdiff_t>(std::min(end, memory_.size())), 0);
}

}  // namespace retrace::graphics::testing
