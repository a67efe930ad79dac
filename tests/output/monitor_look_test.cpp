// The monitor's look on small test frames: what the beam does with bright and dim lines and with
// mode 13h's doubled lines, black kept black, and the same bytes whether drawn whole or by the
// rows that changed.
#include "output/monitor_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace retrace::testing {
namespace {

using output::MonitorLook;
using output::MonitorPicture;

constexpr int kTextW = 720, kModeW = 640, kRows = 400;
constexpr int kOutW = output::kLookShotWidth, kOutH = output::kLookShotHeight;

struct Frame {
    int width, rows_per_line;
    std::vector<std::uint32_t> pixels;

    explicit Frame(int w = kTextW, int per_line = 1)
        : width(w), rows_per_line(per_line), pixels(static_cast<std::size_t>(w) * kRows, 0) {}
    void Fill(int row, int x0, int x1, std::uint32_t colour) {
        std::fill(pixels.begin() + row * width + x0, pixels.begin() + row * width + x1, colour);
    }
    std::vector<std::uint32_t> Look() const {
        return MonitorPicture(width, kRows, rows_per_line, pixels, kOutW, kOutH);
    }
};

int Green(const std::vector<std::uint32_t>& out, int x, int y) {
    return static_cast<int>((out[static_cast<std::size_t>(y) * kOutW + x] >> 8) & 0xFF);
}

// The output rows about source row `row` (a scan line's neighbourhood) in column x.
std::vector<int> Profile(const std::vector<std::uint32_t>& out, int x, int row) {
    std::vector<int> p;
    for (int y = row * kOutH / kRows - 8; y < (row + 1) * kOutH / kRows + 8; ++y) {
        p.push_back(Green(out, x, y));
    }
    return p;
}

// How many rows of a profile are lit at half its peak or more: the line's width.
int Width(const std::vector<int>& p) {
    const int peak = *std::max_element(p.begin(), p.end());
    return static_cast<int>(
        std::count_if(p.begin(), p.end(), [&](int v) { return 2 * v >= peak; }));
}

// How many times a profile turns from rising to falling: its separate lines of light.
int Peaks(const std::vector<int>& p) {
    int peaks = 0;
    bool rising = false;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (p[i] > p[i - 1]) rising = true;
        if (p[i] < p[i - 1] && rising) ++peaks, rising = false;
    }
    return peaks;
}

std::uint32_t Digest(const std::vector<std::uint32_t>& pixels) {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t p : pixels) {
        for (int b = 0; b < 32; b += 8) h = (h ^ ((p >> b) & 0xFF)) * 16777619u;
    }
    return h;
}

TEST(MonitorLook, TheBeamOnATestFrame) {
    constexpr std::uint32_t kWhite = 0xFFFFFF, kDim = 0x505050;
    Frame text;
    text.Fill(100, 0, kTextW / 2, kWhite);  // a bright line on the left, a dim one on the right
    text.Fill(100, kTextW / 2, kTextW, kDim);
    text.Fill(250, 0, kTextW, kDim);  // two dim lines, one under the other
    text.Fill(251, 0, kTextW, kDim);
    Frame mode13(kModeW, 2);  // the same two rows in mode 13h: one of its lines, drawn twice
    mode13.Fill(250, 0, kModeW, kDim);
    mode13.Fill(251, 0, kModeW, kDim);
    const auto look = text.Look();
    const auto doubled = mode13.Look();
    const int left = kOutW / 4, right = 3 * kOutW / 4;

    struct Check {
        std::string what;
        std::function<void()> check;
    };
    const Check checks[] = {
        {"a bright line's scan line is wider than a dim one's",
         [&] { EXPECT_GT(Width(Profile(look, left, 100)), Width(Profile(look, right, 100))); }},
        {"a dim line leaves a dark gap to the next, where two lines of the text mode are two",
         [&] { EXPECT_EQ(Peaks(Profile(look, left, 250)), 2); }},
        {"mode 13h's line drawn twice is one line of light",
         [&] { EXPECT_EQ(Peaks(Profile(doubled, left, 250)), 1); }},
        {"far from any light the picture is black",
         [&] {
             for (int y = 0; y < 40; ++y) EXPECT_EQ(look[static_cast<std::size_t>(y) * kOutW], 0u);
             EXPECT_EQ(Green(look, left, 700), 0);
         }},
        {"a line keeps most of its light",
         [&] {
             int sum = 0;
             for (int v : Profile(look, left, 100)) sum += v;
             const int rows_per_line = kOutH / kRows;
             EXPECT_GT(sum, 255 * rows_per_line * 3 / 4);
             EXPECT_LT(sum, 255 * rows_per_line * 3 / 2);
         }},
        {"the grille dims the other colours' stripes",
         [&] {
             const int y = 100 * kOutH / kRows + 1;
             const int x = right - right % 3;  // a red stripe, then a green and a blue one
             const auto at = [&](int dx, int shift) {
                 return look[static_cast<std::size_t>(y) * kOutW + x + dx] >> shift & 0xFF;
             };
             EXPECT_GT(at(0, 16), at(1, 16));
             EXPECT_GT(at(1, 8), at(2, 8));
             EXPECT_GT(at(2, 0), at(0, 0));
         }},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(MonitorLook, AllBlackStaysBlack) {
    for (const Frame& f : {Frame(), Frame(kModeW, 2)}) {
        const auto look = f.Look();
        EXPECT_TRUE(std::all_of(look.begin(), look.end(), [](std::uint32_t p) { return p == 0; }));
    }
}

// A frame with something everywhere: every value of every channel, in stripes and steps.
Frame Busy(int width, int per_line, int seed) {
    Frame f(width, per_line);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = (x * 7 + y / per_line * 13 + seed) & 0xFF;
            f.pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>(v << 16 | (255 - v) << 8 | ((x / 9) * 37 & 0xFF));
        }
    }
    return f;
}

TEST(MonitorLook, TheSameBytesEveryTimeAndByTheRowsThatChanged) {
    // The digests are pinned: every build (either compiler, any optimisation, the sanitizers)
    // and every choice of the processor's vector instructions draws the same bytes.
    for (const auto& [width, per_line, digest] :
         {std::tuple{kTextW, 1, 0xbf453472u}, std::tuple{kModeW, 2, 0x4146f043u}}) {
        SCOPED_TRACE(width);
        const Frame before = Busy(width, per_line, 0);
        Frame after = before;
        // A band of rows changes, starting on the second row of a line pair.
        const Frame other = Busy(width, per_line, 99);
        std::copy(other.pixels.begin() + 121 * width, other.pixels.begin() + 160 * width,
                  after.pixels.begin() + 121 * width);

        const auto whole = after.Look();
        EXPECT_EQ(whole, after.Look());
        EXPECT_EQ(Digest(whole), digest) << std::hex << Digest(whole);

        for (const output::LookVectors vectors :
             {output::LookVectors::Widest, output::LookVectors::Avx512Words,
              output::LookVectors::Avx2, output::LookVectors::None}) {
            SCOPED_TRACE(static_cast<int>(vectors));
            MonitorLook look(vectors);
            look.Configure(width, kRows, per_line, kOutW, kOutH);
            std::vector<std::uint32_t> drawn(static_cast<std::size_t>(kOutW) * kOutH);
            const auto all = look.Draw(before.pixels, 0, kRows, drawn.data(), kOutW);
            EXPECT_EQ(all.first, 0);
            EXPECT_EQ(all.last, kOutH);
            const auto band = look.Draw(after.pixels, 121, 160, drawn.data(), kOutW);
            EXPECT_GT(band.first, 0);
            EXPECT_LT(band.last, kOutH);
            EXPECT_EQ(drawn, whole);
        }
    }
}

}  // namespace
}  // namespace retrace::testing
