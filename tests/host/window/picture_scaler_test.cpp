#include "host/window/picture_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace retrace::host {

void PrintTo(const PictureRect& r, std::ostream* out) {
    *out << r.w << "x" << r.h << " at " << r.x << "," << r.y;
}

namespace {

TEST(PlacePicture, KeepsFourToThreeAndWholeScansWhereAsked) {
    struct Case {
        int window_w, window_h, picture_h, scale;
        PictureRect expected;
    };
    const Case cases[] = {
        {960, 720, 400, kFitWindow, {0, 0, 960, 720}},
        {1920, 1080, 400, kFitWindow, {240, 0, 1440, 1080}},  // pillars on a wide screen
        {800, 800, 400, kFitWindow, {0, 100, 800, 600}},      // bars on a tall window
        {960, 720, 400, 1, {213, 160, 533, 400}},             // one row per scan line
        {960, 720, 400, 2, {213, 160, 533, 400}},             // 1067x800 does not fit: 1
        {1920, 1080, 400, 2, {426, 140, 1067, 800}},
        {1920, 1080, 400, kLargestWholeScale, {426, 140, 1067, 800}},
        {2560, 1600, 400, kLargestWholeScale, {213, 0, 2133, 1600}},
        {1920, 1080, 480, kLargestWholeScale, {320, 60, 1280, 960}},  // a VESA 640x480 mode
        {500, 300, 400, kLargestWholeScale, {50, 0, 400, 300}},       // less than 1: fill
        {0, 720, 400, kFitWindow, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlacePicture(c.window_w, c.window_h, c.picture_h, c.scale), c.expected)
            << c.window_w << "x" << c.window_h << " scale " << c.scale;
    }
}

// A picture whose every pixel is its own index, so a drawn pixel names where it came from.
std::vector<std::uint32_t> Indexed(int w, int h) {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
    std::iota(p.begin(), p.end(), 1u);
    return p;
}

// Every choice of vectors draws the same pixels: the plain table, AVX2's and AVX-512's permutes
// (each where this processor has them; the others then fall back to the widest it has).
TEST(PictureScaler, TakesThePixelUnderEachCentre) {
    struct Case {
        int source_w, source_h;
        PictureRect target;
        int pitch;
    };
    const Case cases[] = {
        {720, 400, {0, 0, 960, 720}, 960},     // the default window
        {640, 400, {0, 0, 1280, 960}, 1280},   // columns doubled, rows 2.4
        {720, 400, {3, 5, 1440, 800}, 1450},   // whole in both, offset in a wider surface
        {720, 400, {0, 0, 2160, 1200}, 2160},  // tripled
        {640, 400, {10, 0, 533, 400}, 600},    // narrowed
        {720, 400, {0, 0, 300, 225}, 300},     // shrunk in both
        {720, 400, {7, 2, 997, 750}, 1010},    // blocks of 8 and 16 columns and some over
        {640, 480, {0, 0, 650, 490}, 650},     // barely widened: a block spans all its lanes
        {12, 4, {0, 0, 20, 9}, 20},            // narrower than a block of 16
    };
    for (const StretchVectors vectors :
         {StretchVectors::Widest, StretchVectors::Avx2, StretchVectors::None}) {
        for (const Case& c : cases) {
            const auto source = Indexed(c.source_w, c.source_h);
            const int surface_h = c.target.y + c.target.h + 2;
            std::vector<std::uint32_t> surface(static_cast<std::size_t>(c.pitch) * surface_h, 0);
            PictureScaler scaler(vectors);
            scaler.Configure(c.source_w, c.source_h, c.target);
            const auto rows = scaler.Draw(source, 0, c.source_h, surface.data(), c.pitch);
            EXPECT_EQ(rows.first, c.target.y);
            EXPECT_EQ(rows.last, c.target.y + c.target.h);
            int wrong = 0, outside = 0;
            for (int y = 0; y < surface_h; ++y) {
                for (int x = 0; x < c.pitch; ++x) {
                    const std::uint32_t got = surface[static_cast<std::size_t>(y) * c.pitch + x];
                    const int dx = x - c.target.x, dy = y - c.target.y;
                    if (dx < 0 || dy < 0 || dx >= c.target.w || dy >= c.target.h) {
                        outside += got != 0;
                        continue;
                    }
                    const int sx =
                        static_cast<int>(std::floor((dx + 0.5) * c.source_w / c.target.w));
                    const int sy =
                        static_cast<int>(std::floor((dy + 0.5) * c.source_h / c.target.h));
                    wrong += got != source[static_cast<std::size_t>(sy) * c.source_w + sx];
                }
            }
            EXPECT_EQ(wrong, 0) << c.target.w << "x" << c.target.h << " vectors "
                                << static_cast<int>(vectors);
            EXPECT_EQ(outside, 0) << "drawn outside the picture's rectangle";
        }
    }
}

TEST(PictureScaler, DrawsOnlyTheRowsAskedFor) {
    const auto source = Indexed(720, 400);
    PictureScaler scaler;
    scaler.Configure(720, 400, {0, 0, 960, 720});
    std::vector<std::uint32_t> surface(960 * 720, 0);
    // Source rows 100-149 are destination rows 180-269 at 1.8 rows each.
    const auto rows = scaler.Draw(source, 100, 150, surface.data(), 960);
    EXPECT_EQ(rows.first, 180);
    EXPECT_EQ(rows.last, 270);
    for (int y = 0; y < 720; ++y) {
        const bool inside = y >= rows.first && y < rows.last;
        EXPECT_EQ(surface[static_cast<std::size_t>(y) * 960 + 5] != 0, inside) << "row " << y;
    }
    EXPECT_EQ(scaler.Draw(source, 150, 150, surface.data(), 960).last, 0);
}

}  // namespace
}  // namespace retrace::host
