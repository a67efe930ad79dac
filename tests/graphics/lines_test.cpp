// Lines: the Bresenham walk of RawLine, and Line's clipping checked against a brute-force
// clipper on random segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/graphics_fixture.h"
#include "graphics/reference_canvas.h"

namespace retrace::graphics {
namespace {

using testing::Rig;
using Point = std::pair<int, int>;

// A rig in mode 13h, where the frame is 320 x 200 bytes in a single window. EXPECT is used because
// GoogleTest's fatal assertions cannot be used in a constructor.
struct Mode13Rig : Rig {
    Mode13Rig() {
        graphics.GraphicsInit();
        EXPECT_TRUE(graphics.SetGraphMode(0));
    }
    std::set<Point> Drawn() const {
        std::set<Point> points;
        const auto w = pc.vga().graphics_window();
        // Only the 64000 visible bytes are looked at, and a pixel counts as drawn when it is not
        // zero, so lines have to be drawn in a colour other than 0.
        for (int i = 0; i < 64000; ++i) {
            if (w[i]) points.insert({i % 320, i / 320});
        }
        return points;
    }
};

TEST(RawLine, WalksBresenham) {
    struct Case {
        int x1, y1, x2, y2;
        std::set<Point> points;
    };
    // The sets pin down how ties round. From (0, 0) to (4, 2) the exact line is at y = 0.5 for x =
    // 1 and at 1.5 for x = 3, and the pixels go to rows 1 and 2. The same line given backwards has
    // to cover the same pixels.
    const std::vector<Case> cases = {
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {3, 3, 3, 3, {{3, 3}}},
        {4, 2, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},  // ordered by x first
        {2, 0, 0, 2, {{0, 2}, {1, 1}, {2, 0}}},                  // equal counts: steep
        {0, 5, 1, 0, {{0, 5}, {0, 4}, {0, 3}, {1, 2}, {1, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        Mode13Rig rig;
        rig.graphics.RawLine(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1),
                             static_cast<std::int16_t>(c.x2), static_cast<std::int16_t>(c.y2));
        EXPECT_EQ(rig.Drawn(), c.points) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        // Each rig is new, so the start point has the line colour that GraphicsInit leaves, 15.
        EXPECT_EQ(rig.pc.vga().graphics_window()[c.y1 * 320 + c.x1], 15);
    }
}

TEST(Line, ClipsToTheViewportAndDrawsInsideUnchanged) {
    struct Case {
        const char* name;
        bool clip;
        int x1, y1, x2, y2;
        std::set<Point> points;  // screen coordinates
    };
    std::set<Point> row50;
    // The viewport is 100 columns wide with its origin at (20, 10), so row 50 clipped to it covers
    // screen columns 20 to 119 of row 60.
    for (int x = 0; x <= 99; ++x) row50.insert({x + 20, 50 + 10});
    const std::vector<Case> cases = {
        {"AcrossTheViewport", true, -50, 50, 150, 50, row50},
        {"BothLeft", true, -10, -10, -5, 20, {}},
        {"BothBelow", true, 3, 120, 90, 101, {}},
        {"Inside", true, 0, 0, 2, 1, {{20, 10}, {21, 11}, {22, 11}}},
        // Unclipped, x = -1 is the last pixel of the row above the origin's row.
        {"UnclippedLeftOfTheViewport", false, -1, 5, 0, 5, {{19, 15}, {20, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mode13Rig rig;
        ASSERT_TRUE(rig.graphics.SetViewport(20, 10, 119, 109, c.clip ? 1 : 0));
        // Called through the operation table, so the test covers the routine installed there for
        // the mode.
        rig.graphics.ops().line(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1),
                                static_cast<std::int16_t>(c.x2), static_cast<std::int16_t>(c.y2));
        EXPECT_EQ(rig.Drawn(), c.points);
    }
}

// The brute-force clipper: the segment walked in steps of an eighth of a pixel (longer ones
// while it is far from the rectangle, never longer than that distance), the samples inside the
// viewport rectangle [0, maxX] x [0, maxY] giving the visible part's two ends.
double Distance(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}

struct Visible {
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double depth = 0;  // how far the deepest sample lies inside the rectangle
};

Visible BruteForce(int x1, int y1, int x2, int y2, int max_x, int max_y) {
    Visible v;
    // A segment of one point has length 0; taking at least 1 avoids dividing by zero, and the walk
    // then samples the same point until it ends.
    const double length = std::max(Distance(x1, y1, x2, y2), 1.0);
    constexpr double kStep = 0.125;
    for (double walked = 0;;) {
        const double t = std::min(walked / length, 1.0);
        const double x = x1 + (x2 - x1) * t, y = y1 + (y2 - y1) * t;
        // Distance from the sample to the rectangle, zero when the sample is inside or on its
        // edge.
        const double away =
            std::hypot(std::max({0.0, -x, x - max_x}), std::max({0.0, -y, y - max_y}));
        // Decided before the step is added, so the segment's end point is sampled before the loop
        // stops.
        const bool last = t >= 1.0;
        // At 100 pixels away the walk moves 99, which cannot jump over the rectangle; within about
        // a pixel of it the step falls back to an eighth.
        walked += std::max(kStep, away - 1.0);
        if (away > 0) {
            if (last) break;
            continue;
        }
        v.depth = std::max(v.depth, std::min({x, max_x - x, y, max_y - y}));
        // The first sample inside fixes one end, and each later one moves the other.
        if (!v.any) v.x1 = x, v.y1 = y;
        v.x2 = x, v.y2 = y;
        v.any = true;
        if (last) break;
    }
    return v;
}

TEST(Line, ClipsRandomSegmentsLikeABruteForceClipper) {
    Rig rig;
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    ASSERT_TRUE(g.SetGraphMode(3));
    ASSERT_TRUE(g.SetViewport(37, 23, 537, 323, 1));  // 501 x 301
    const int max_x = g.max_x(), max_y = g.max_y();
    struct Drawn {
        bool called = false;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    } drawn;
    // Replaces the drawing routine with a recorder, so Line's clipped ends can be read directly.
    // They arrive in screen coordinates, and the origin is taken off to compare them with the
    // viewport rectangle.
    g.raw_line_entry() = [&](std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        drawn = {true, a - g.origin_x(), b - g.origin_y(), c - g.origin_x(), d - g.origin_y()};
    };
    std::mt19937 random(1998);
    std::uniform_int_distribution<int> near(-900, 1400);
    // Every tenth segment comes from this range, where a difference can reach 64000, more than a
    // signed 16-bit value holds.
    std::uniform_int_distribution<int> far(-32000, 32000);
    constexpr double kSlack = 1.0;  // rounding, and the walk's eighth of a pixel
    int visible = 0;
    for (int i = 0; i < 20000; ++i) {
        auto& d = i % 10 == 0 ? far : near;
        const int x1 = d(random), y1 = d(random), x2 = d(random), y2 = d(random);
        // Has to be cleared for each segment; otherwise a rejected line would be judged by the
        // ends of the one before.
        drawn = {};
        g.Line(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
               static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2));
        const Visible v = BruteForce(x1, y1, x2, y2, max_x, max_y);
        SCOPED_TRACE(::testing::Message() << x1 << "," << y1 << " " << x2 << "," << y2);
        if (!drawn.called) {
            // A line may be dropped only if it misses the viewport or enters it by no more than
            // the slack.
            EXPECT_FALSE(v.any && v.depth > kSlack);
            continue;
        }
        ++visible;
        for (auto [x, y] : {std::pair{drawn.x1, drawn.y1}, std::pair{drawn.x2, drawn.y2}}) {
            ASSERT_TRUE(x >= 0 && x <= max_x && y >= 0 && y <= max_y) << x << "," << y;
        }
        if (!v.any) continue;  // grazing a corner
        // Line may hand over its ends in either order, so both pairings are measured and the
        // closer one counts. The limit is twice the slack because two distances are added.
        const double straight =
            Distance(drawn.x1, drawn.y1, v.x1, v.y1) + Distance(drawn.x2, drawn.y2, v.x2, v.y2);
        const double crossed =
            Distance(drawn.x1, drawn.y1, v.x2, v.y2) + Distance(drawn.x2, drawn.y2, v.x1, v.y1);
        EXPECT_LE(std::min(straight, crossed), 2 * kSlack);
    }
    // Without this a clipper that rejected nearly every segment could still pass on the shallow
    // ones.
    EXPECT_GT(visible, 2000);
}

TEST(Line, ClippedLinesNeverDrawOutsideTheViewport) {
    Rig rig;
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    ASSERT_TRUE(g.SetGraphMode(2));
    ASSERT_TRUE(g.SetViewport(100, 90, 399, 289, 1));
    std::mt19937 random(12);
    std::uniform_int_distribution<int> d(-700, 1000);
    for (int i = 0; i < 300; ++i) {
        // C++ leaves the order in which the arguments are evaluated open, so the segments may
        // differ between compilers; the checks below do not depend on which ones come up.
        g.Line(static_cast<std::int16_t>(d(random)), static_cast<std::int16_t>(d(random)),
               static_cast<std::int16_t>(d(random)), static_cast<std::int16_t>(d(random)));
    }
    const auto m = rig.pc.vga().video_memory();
    int inside = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (!m[y * 640 + x]) continue;
            EXPECT_TRUE(x >= 100 && x <= 399 && y >= 90 && y <= 289) << x << "," << y;
            ++inside;
        }
    }
    // Makes sure that lines were really drawn inside, since an empty screen would pass the loop.
    EXPECT_GT(inside, 1000);
}

}  // namespace
}  // namespace retrace::graphics
