// Every drawing operation in every mode of the mode table, around the bank boundaries, against
// the reference renderer: the frame buffers must agree byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/graphics_fixture.h"
#include "graphics/reference_canvas.h"
#include "machine/vesa.h"

namespace retrace::graphics {
namespace {

using testing::Boundary;
using testing::ReferenceCanvas;
using testing::Rig;

// What a case knows of the screen: its size and two places where the bank changes (inside the
// screen in the banked modes; in mode 13h, near the bottom of the window).
struct Place {
    // The viewport's size, from max_x() + 1 and max_y() + 1, so it is smaller than the screen when
    // the viewport is inset.
    int width, height;
    // In viewport coordinates, with the origin and page start already taken off, so that a case
    // can pass them straight to the drawing calls.
    Boundary first, second;
};

struct Case {
    std::string name;
    // Must make the same changes on both sides in the same order, because later shapes overlap
    // earlier ones.
    std::function<void(Graphics&, ReferenceCanvas&, const Place&)> draw;
};

// The low bit is set, so no byte is zero and the filled part differs from the zeroed memory after
// it. The multiples of 37 repeat every 256 bytes, which would make rows of 1024 bytes identical;
// the i / 613 term shifts them. Byte 1 is 37, for example, and byte 1025 is 39.
std::uint8_t Background(std::size_t i) {
    return static_cast<std::uint8_t>((i * 37 + i / 613) | 1);
}

Boundary Near(const Place& p, const Boundary& b) {
    // Keeps a boundary far enough inside the screen for the shapes drawn around it.
    return Boundary{std::clamp(b.row, 12, p.height - 14), std::clamp(b.column, 80, p.width - 120)};
}

void Pixels(Graphics& g, ReferenceCanvas& ref, const Place& p) {
    const Boundary b = Near(p, p.first);
    for (int dx = -5; dx <= 5; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            // The 33 pixels get 33 different colours, 24 to 56, so one that lands in a neighbour's
            // place shows as a mismatch.
            const auto c = static_cast<std::uint8_t>(40 + dx + 11 * dy);
            g.ops().put_pixel(static_cast<std::int16_t>(b.column + dx),
                              static_cast<std::int16_t>(b.row + dy), c);
            ref.PutPixel(b.column + dx, b.row + dy, c, false);
        }
    }
    // Rows that end and start at the boundary, in XOR mode: twice at one pixel undoes itself.
    g.ops().set_write_mode(1);
    for (int x : {0, p.width - 1}) {
        for (int y : {b.row - 1, b.row, b.row + 1}) {
            g.ops().put_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0x5A);
            ref.PutPixel(x, y, 0x5A, true);
        }
    }
    // The reference is not told of this pair: 0x77 combined twice must give back the background
    // byte it already holds.
    g.ops().put_pixel(3, 3, 0x77);
    g.ops().put_pixel(3, 3, 0x77);
    g.ops().set_write_mode(0);
}

void VerticalLines(Graphics& g, ReferenceCanvas& ref, const Place& p) {
    for (const Boundary& raw : {p.first, p.second}) {
        const Boundary b = Near(p, raw);
        for (int dx : {-2, -1, 0, 1, 2, 47}) {
            // The column comes from the unclamped boundary, so the lines stay at the bank change
            // even close to the viewport's side; the row is clamped, which keeps all nine pixels,
            // four above to four below it, inside.
            const int x = std::clamp(raw.column + dx, 0, p.width - 1);
            const auto c = static_cast<std::uint8_t>(100 + dx);
            g.VerticalLine(static_cast<std::int16_t>(x), static_cast<std::int16_t>(b.row - 4), 9,
                           c);
            ref.VerticalLine(x, b.row - 4, 9, c);
        }
    }
    // The full height, and a line that runs off the bottom of the viewport.
    g.VerticalLine(0, 0, static_cast<std::int16_t>(p.height), 7);
    ref.VerticalLine(0, 0, p.height, 7);
    // Five of the fifty rows lie inside the viewport. The reference gets the same full length and
    // has to deal with the rest by itself.
    g.VerticalLine(static_cast<std::int16_t>(p.width - 1), static_cast<std::int16_t>(p.height - 5),
                   50, 8);
    ref.VerticalLine(p.width - 1, p.height - 5, 50, 8);
}

void Lines(Graphics& g, ReferenceCanvas& ref, const Place& p) {
    const Boundary b = Near(p, p.first);
    const int cx = b.column, cy = b.row;
    struct Segment {
        int x1, y1, x2, y2;
        bool xor_mode;
    };
    const std::vector<Segment> segments = {
        {cx - 60, cy - 5, cx + 60, cy + 5, false},  // shallow, down
        {cx - 60, cy + 5, cx + 60, cy - 5, false},  // shallow, up
        {cx - 3, cy - 11, cx + 3, cy + 11, false},  // steep, down
        {cx + 3, cy - 11, cx - 3, cy + 11, false},  // steep, given right to left
        {cx - 8, cy + 8, cx + 8, cy - 8, false},    // diagonal, up
        {0, cy, p.width - 1, cy, false},            // a whole row through the boundary
        {0, cy + 1, p.width - 1, cy - 1, true},     // across rows, combined
        {cx, cy - 9, cx, cy + 9, true},             // vertical, combined
        {cx + 1, cy, cx + 1, cy, false},            // one point
    };
    // The write mode is state on the graphics side and an argument on the reference's, so it is
    // set anew for each segment. The combined lines come after plain ones they cross, and their
    // result depends on what is already there.
    for (const Segment& s : segments) {
        g.ops().set_write_mode(s.xor_mode ? 1 : 0);
        g.ops().line(static_cast<std::int16_t>(s.x1), static_cast<std::int16_t>(s.y1),
                     static_cast<std::int16_t>(s.x2), static_cast<std::int16_t>(s.y2));
        // The line operation takes no colour. No case changes the line colour, so the starting one
        // is what the graphics side draws with.
        ref.Line(s.x1, s.y1, s.x2, s.y2, kStartLineColour, s.xor_mode);
    }
    g.ops().set_write_mode(0);
}

void Bars(Graphics& g, ReferenceCanvas& ref, const Place& p) {
    const Boundary b = Near(p, p.first);
    const Boundary b2 = Near(p, p.second);
    struct BarCase {
        std::uint16_t style;
        std::uint8_t colour;
        int x1, y1, x2, y2;
    };
    // Styles 0 to 12 each appear once, with a colour of their own from 9 to 21, so a wrong byte
    // often tells which bar it came from.
    const std::vector<BarCase> bars = {
        {1, 9, b.column - 50, b.row - 2, b.column + 70, b.row + 3},
        {0, 10, b.column + 73, b.row + 4, b.column - 45, b.row - 6},  // corners reversed
        {2, 11, 0, b.row - 4, p.width - 1, b.row + 4},                // whole rows
        {3, 12, b2.column - 9, b2.row - 9, b2.column + 9, b2.row + 9},
        {4, 13, b2.column - 31, b2.row - 1, b2.column + 2, b2.row + 7},
        {5, 14, b.column + 5, b.row - 7, b.column + 12, b.row + 8},
        {6, 15, b.column - 77, b.row - 1, b.column - 60, b.row},
        {7, 16, 3, 2, 40, 9},
        {8, 17, p.width - 30, p.height - 12, p.width + 40, p.height + 20},  // past the corner
        {9, 18, -20, -7, 13, 5},                                            // before the corner
        {10, 19, b.column - 3, b.row - 3, b.column + 3, b.row + 3},
        {11, 20, b.column + 90, b.row - 5, b.column + 100, b.row + 5},
        {12, 21, b2.column + 20, b2.row, b2.column + 28, b2.row + 2},
    };
    for (const BarCase& bar : bars) {
        g.ops().set_fill_style(bar.style, bar.colour);
        g.ops().bar(static_cast<std::int16_t>(bar.x1), static_cast<std::int16_t>(bar.y1),
                    static_cast<std::int16_t>(bar.x2), static_cast<std::int16_t>(bar.y2));
        // The reference keeps no fill style, so it is handed the pattern and both colours. The
        // gaps take kStartBackColour, which no case changes.
        ref.Bar(bar.x1, bar.y1, bar.x2, bar.y2, bar.style, kFillPatterns[bar.style].data(),
                bar.colour, kStartBackColour);
    }
}

void Images(Graphics& g, ReferenceCanvas& ref, const Place& p) {
    const Boundary b = Near(p, p.first);
    const Boundary b2 = Near(p, p.second);
    struct ImageCase {
        int columns, rows, x, y;
    };
    const std::vector<ImageCase> images = {
        {97, 13, b.column - 40, b.row - 6},
        {8, 30, b2.column - 4, b2.row - 15},
        {p.width, 3, 0, b.row - 1},            // whole rows
        {50, 9, -20, b.row},                   // hidden on the left
        {40, 12, p.width - 25, p.height - 5},  // cut on the right and at the bottom
        {10, 3, 30, -2},                       // only its last row shows
    };
    // A fixed seed repeats the same pixels on each run, and carrying it from image to image gives
    // each one different content. The byte is taken from bits 16 to 23 because the low bits of
    // such a generator repeat after short periods. The first step gives 1103527590, whose pixel is
    // 198.
    std::uint32_t seed = 1;
    for (const ImageCase& im : images) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(im.columns) * im.rows);
        for (auto& px : pixels)
            px = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        const auto block = MakeImageBlock(static_cast<std::uint16_t>(im.columns),
                                          static_cast<std::uint16_t>(im.rows), pixels);
        g.ops().put_image(static_cast<std::int16_t>(im.x), static_cast<std::int16_t>(im.y), block);
        ref.Image(im.x, im.y, im.columns, im.rows, pixels);
    }
}

void Copies(Graphics& g, ReferenceCanvas& ref, const Place& p) {
    const Boundary b = Near(p, p.first);
    const Boundary b2 = Near(p, p.second);
    struct CopyCase {
        int x1, y1, x2, y2, dx, dy;
    };
    // Nothing is drawn first: the background supplies the pixels to move, and each copy works on
    // what the ones before it left. The second shifts its source by one row and one column, so a
    // pixel overwritten before it is read would be found; the third gives both corners reversed.
    const std::vector<CopyCase> copies = {
        {b.column - 30, b.row - 5, b.column + 30, b.row + 5, b2.column - 20, b2.row - 3},
        {b.column - 30, b.row - 5, b.column + 30, b.row + 5, b.column - 29,
         b.row - 4},  // onto itself
        {b2.column + 10, b2.row + 5, b2.column - 40, b2.row - 5, b2.column - 39, b2.row - 6},
        {0, b.row - 2, p.width - 1, b.row + 2, 0, b.row + 3},  // whole rows, downwards
        {-15, 2, 20, 8, 40, b.row},                            // source starts left of the screen
        {p.width - 10, 5, p.width + 30, 6, 5, 20},             // source runs off the right
    };
    for (const CopyCase& c : copies) {
        g.ops().copy_rect(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1),
                          static_cast<std::int16_t>(c.x2), static_cast<std::int16_t>(c.y2),
                          static_cast<std::int16_t>(c.dx), static_cast<std::int16_t>(c.dy));
        ref.CopyRect(c.x1, c.y1, c.x2, c.y2, c.dx, c.dy);
    }
}

void ClearPage(Graphics& g, ReferenceCanvas& ref, const Place&) {
    g.ops().clear_page();
    ref.ClearPage();
}

// An operation is tested in every listed setup once it has a row here; its name marks the failures
// it causes.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"Pixels", Pixels},       {"VerticalLines", VerticalLines},
        {"Lines", Lines},         {"Bars", Bars},
        {"Images", Images},       {"Copies", Copies},
        {"ClearPage", ClearPage},
    };
    return cases;
}

// Mode rows of the table, a viewport inset or not, a page start row.
struct Screenplay {
    std::size_t row;
    bool inset;
    int page_row;
};

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores.
// Row 4 with an inset and page row 5 becomes row4_inset_page5; parts that are off are left out.
std::string Describe(const Screenplay& s) {
    return "row" + std::to_string(s.row) + (s.inset ? "_inset" : "") +
           (s.page_row ? "_page" + std::to_string(s.page_row) : "");
}

// GoogleTest finds this by argument-dependent lookup and prints the setup by name instead of as
// raw bytes.
void PrintTo(const Screenplay& s, std::ostream* out) {
    *out << Describe(s);
}

class Drawing : public ::testing::TestWithParam<Screenplay> {};

TEST_P(Drawing, AgreesWithTheReferenceRenderer) {
    const Screenplay setup = GetParam();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that no write mode, fill style or pixel is carried over from
        // the one before.
        Rig rig(true);
        Graphics& g = rig.graphics;
        g.GraphicsInit();
        ASSERT_TRUE(g.SetGraphMode(setup.row));
        const int width = g.screen_width(), height = g.screen_height();
        const bool banked = g.banked_mode() != 0;
        // The frame and some memory past it; the rest stays zero on both sides.
        const std::size_t bytes =
            banked ? std::min(machine::kVesaMemorySize,
                              static_cast<std::size_t>(height + 32) * g.bytes_per_line())
                   : kWindowBytes;
        // Filled after the mode is set and before the reference reads the frame memory, so both
        // sides start from the same bytes.
        testing::FillFrameMemory(rig.pc, bytes, Background);
        if (setup.inset) {
            // The four margins differ, 13 left, 7 above, 20 right and 9 below, so edges mixed up
            // with each other would show. At 320 x 200 this leaves 287 x 184.
            ASSERT_TRUE(g.SetViewport(13, 7, static_cast<std::int16_t>(width - 21),
                                      static_cast<std::int16_t>(height - 10), 1));
        }
        g.SetPageStartRow(static_cast<std::int16_t>(setup.page_row));
        // Built after the viewport and page start are set, because it takes down their values at
        // this moment.
        testing::View view{width,     height,    g.bytes_per_line(), g.origin_x(),  g.origin_y(),
                           g.max_x(), g.max_y(), g.clip_on() != 0,   setup.page_row};
        ReferenceCanvas ref(testing::FrameMemory(rig.pc), view);
        const std::vector<std::uint8_t> before = ref.memory();
        Place place{g.max_x() + 1, g.max_y() + 1, testing::BankBoundary(width, 1),
                    testing::BankBoundary(width, 2)};
        // The boundary is a place in memory, while drawing adds the origin and the page row; both
        // come off first. With the origin at (13, 7) and page row 5, row 100, column 400 becomes
        // row 88, column 387.
        place.first.row -= g.origin_y() + setup.page_row;
        place.first.column -= g.origin_x();
        place.second.row -= g.origin_y() + setup.page_row;
        place.second.column -= g.origin_x();
        if (!banked) {  // no boundary inside the 64000 bytes: use the window's last rows
            // These are viewport coordinates already, so they replace the shifted values. In the
            // 287 x 184 inset they are row 178, column 143 and row 164, column 95; Near then pulls
            // the first up to row 170.
            place.first = {place.height - 6, place.width / 2};
            place.second = {place.height - 20, place.width / 3};
        }
        const std::uint64_t moves_before = banked ? rig.pc.vesa()->window_moves() : 0;
        c.draw(g, ref, place);
        const auto got = testing::FrameMemory(rig.pc);
        const auto& want = ref.memory();
        ASSERT_EQ(got.size(), want.size());
        std::size_t mismatches = 0, first = 0;
        // Compares all the memory, not just the viewport, so a stray write in the margins or past
        // the frame counts too. The offset of the first mismatch becomes a row and column of
        // memory, with the page start included.
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] != want[i] && mismatches++ == 0) first = i;
        }
        EXPECT_EQ(mismatches, 0u) << "first at row " << first / g.bytes_per_line() << " column "
                                  << first % g.bytes_per_line() << ": " << int(got[first])
                                  << " instead of " << int(want[first]);
        if (banked) {
            // Asks for at least two window moves, which shows that the case did not do all its
            // work in a single bank.
            EXPECT_GT(rig.pc.vesa()->window_moves(), moves_before + 1);
        }
        // If the reference had changed nothing, two untouched buffers would agree and the case
        // would prove nothing.
        EXPECT_NE(want, before) << "the case drew nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Drawing,
                         ::testing::Values(Screenplay{0, false, 0}, Screenplay{1, false, 0},
                                           Screenplay{2, false, 0}, Screenplay{3, false, 0},
                                           Screenplay{4, false, 0}, Screenplay{5, false, 0},
                                           Screenplay{6, false, 0}, Screenplay{3, true, 0},
                                           Screenplay{4, true, 5}, Screenplay{0, true, 3}),
                         [](const auto& info) { return Describe(info.param); });

}  // namespace
}  // namespace retrace::graphics
