// Lines: the viewport clipper and the Bresenham line in absolute screen coordinates.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "graphics/graphics.h"

namespace retrace::graphics {
namespace {

// One bit per screen edge, so a point beyond a corner carries two and a single AND tells whether
// both ends lie beyond the same edge.
constexpr unsigned kLeft = 1, kRight = 2, kTop = 4, kBottom = 8;

unsigned Outcode(int x, int y, int max_x, int max_y) {
    unsigned code = 0;
    if (x < 0) code |= kLeft;
    if (x > max_x) code |= kRight;
    if (y < 0) code |= kTop;
    if (y > max_y) code |= kBottom;
    return code;
}

// a + (b - a) * num / den in floating point from exact integer differences, rounded to the
// nearest integer with an exact half going to the even neighbour.
int Interpolate(int a, int b, int num, int den) {
    // The divisor is not zero here: a line with equal x at both ends has both ends beyond the same
    // side, and Line drops it before a left or right boundary is computed. The same holds for y.
    const double v = static_cast<double>(a) + static_cast<double>(b - a) *
                                                  static_cast<double>(num) /
                                                  static_cast<double>(den);
    return static_cast<int>(std::nearbyint(v));
}

struct Segment {
    int x1, y1, x2, y2;
};

// Moves (px, py) onto the first boundary it lies beyond. The other coordinate comes from the
// line as it was given, not from endpoints already rounded onto a boundary: a line clipped at
// both ends stays on its own course.
void MoveOntoBoundary(unsigned code, int& px, int& py, const Segment& line, int max_x, int max_y) {
    const int dx = line.x2 - line.x1, dy = line.y2 - line.y1;
    // One boundary is handled per call, sides before top and bottom, so a corner point may need
    // two. With (-10,-30) to (30,10), the first call gives (0,-20), still above the screen, and
    // the second gives (20,0).
    if (code & kLeft) {
        py = Interpolate(line.y1, line.y2, 0 - line.x1, dx);
        px = 0;
    } else if (code & kRight) {
        py = Interpolate(line.y1, line.y2, max_x - line.x1, dx);
        px = max_x;
    } else if (code & kTop) {
        px = Interpolate(line.x1, line.x2, 0 - line.y1, dy);
        py = 0;
    } else {
        px = Interpolate(line.x1, line.x2, max_y - line.y1, dy);
        py = max_y;
    }
}

}  // namespace

void Graphics::Line(std::int16_t ax1, std::int16_t ay1, std::int16_t ax2, std::int16_t ay2) {
    int x1 = ax1, y1 = ay1, x2 = ax2, y2 = ay2;
    const Segment line{x1, y1, x2, y2};
    const int max_x = max_x_, max_y = max_y_;
    auto draw = [&] {
        if (raw_line_) {
            raw_line_(static_cast<std::int16_t>(x1 + origin_x_),
                      static_cast<std::int16_t>(y1 + origin_y_),
                      static_cast<std::int16_t>(x2 + origin_x_),
                      static_cast<std::int16_t>(y2 + origin_y_));
        }
    };
    // Each pass either returns or moves one end onto a boundary, then tests again with the new
    // coordinates.
    for (;;) {
        // With clipping off, the bottom edge is not tested.
        if (x1 >= 0 && x1 <= max_x && x2 >= 0 && x2 <= max_x && y1 >= 0 && y2 >= 0 &&
            (!clip_on_ || (y1 <= max_y && y2 <= max_y))) {
            return draw();
        }
        // A line running down to the left meets this condition in either order, so its ends change
        // places on every pass that gets here. The swap decides which end is clipped first and the
        // order handed to raw_line_.
        if (y2 < y1 || x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        // Without clipping, a line outside the limits is still drawn, with its coordinates
        // unclipped but perhaps exchanged.
        if (!clip_on_) return draw();
        const unsigned c1 = Outcode(x1, y1, max_x, max_y);
        const unsigned c2 = Outcode(x2, y2, max_x, max_y);
        if (c1 == 0 && c2 == 0) return draw();
        // Both ends are beyond one edge, so no part of the line can be visible.
        if (c1 & c2) return;
        if (c1) {
            MoveOntoBoundary(c1, x1, y1, line, max_x, max_y);
        } else {
            MoveOntoBoundary(c2, x2, y2, line, max_x, max_y);
        }
    }
}

void Graphics::RawLine(std::int16_t ax1, std::int16_t ay1, std::int16_t ax2, std::int16_t ay2) {
    int x1 = ax1, x2 = ax2;
    int y1 = ay1 + page_start_row_, y2 = ay2 + page_start_row_;
    // Drawing runs left to right, so x needs a step in one direction only, while y may go either
    // way.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int ady = std::abs(dy);
    const bool down = dy >= 0;
    // The high 16 bits are the bank, the low 16 the offset in it. With 640 bytes per line, row 103
    // and x 10 give 65930: bank 1, offset 394.
    const std::uint32_t linear =
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(y1)) * bytes_per_line_ +
        static_cast<std::uint16_t>(x1);
    const auto bank = static_cast<std::uint16_t>(linear >> 16);
    if (bank != current_bank_) CallForceBank(bank);
    std::uint16_t off = static_cast<std::uint16_t>(linear & 0xFFFF);
    const bool combine = xor_mode_ != 0;

    auto step_right = [&] {
        // The 16-bit offset wraps to 0 exactly when the pixel passes the end of a 64 KB bank.
        if (++off == 0) CallNextBank();
    };
    auto step_vertical = [&] {
        if (down) {
            const std::uint32_t next = static_cast<std::uint32_t>(off) + bytes_per_line_;
            off = static_cast<std::uint16_t>(next);
            if (next > 0xFFFF) CallNextBank();
        } else {
            // The borrow has to be read before the subtraction, because the wrapped offset no
            // longer shows it.
            const bool borrow = off < bytes_per_line_;
            off = static_cast<std::uint16_t>(off - bytes_per_line_);
            if (borrow) CallPrevBank();
        }
    };

    StoreByte(off, line_colour_, combine);
    // Steep lines, exact diagonals and single points step vertically each time. For dx 1 and ady
    // 2, e goes from -2 to 0, which steps right at once, so the columns are 0, 1, 1.
    if (dx <= ady) {
        int e = -ady;
        for (int i = 0; i < ady; ++i) {
            step_vertical();
            e += 2 * dx;
            if (e >= 0) {
                e -= 2 * ady;
                step_right();
            }
            StoreByte(off, line_colour_, combine);
        }
    } else {
        // The same error term with the axes exchanged: for dx 3 and ady 1, e runs -3, -1, 1, and
        // the row changes on the second step.
        int e = -dx;
        for (int i = 0; i < dx; ++i) {
            step_right();
            e += 2 * ady;
            if (e >= 0) {
                e -= 2 * dx;
                step_vertical();
            }
            StoreByte(off, line_colour_, combine);
        }
    }
}

}  // namespace retrace::graphics
