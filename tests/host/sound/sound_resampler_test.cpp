// The chip's sound at a device's rate: the same tone at the same level, nothing lost or gained
// over a long stream, and the same samples however the stream is cut into frames.
#include "host/sound/sound_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace retrace::host {
namespace {

constexpr int kChip = 49'716;

// A stereo tone: `hz` on the left, silence on the right.
std::vector<std::int16_t> Tone(double hz, int rate, std::size_t frames, double amplitude) {
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    }
    return s;
}

double LeftRms(const std::vector<std::int16_t>& s, std::size_t first, std::size_t end) {
    double sum = 0;
    for (std::size_t i = first; i < end; ++i) sum += double(s[2 * i]) * s[2 * i];
    return std::sqrt(sum / double(end - first));
}

// The tone's frequency from its upward zero crossings, over whole periods.
double LeftFrequency(const std::vector<std::int16_t>& s, std::size_t first, std::size_t end,
                     int rate) {
    double first_crossing = -1, last_crossing = 0;
    int crossings = 0;
    for (std::size_t i = first + 1; i < end; ++i) {
        const double a = s[2 * (i - 1)], b = s[2 * i];
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + a / (a - b);
            if (first_crossing < 0) first_crossing = at;
            last_crossing = at;
            ++crossings;
        }
    }
    return (crossings - 1) * rate / (last_crossing - first_crossing);
}

TEST(SoundResampler, KeepsAToneItsLevelAndTheStreamsLength) {
    for (const int device : {48'000, 44'100, 96'000}) {
        SCOPED_TRACE(device);
        SoundResampler r(kChip, device);
        const std::size_t seconds = 4;
        const auto in = Tone(440.0, kChip, seconds * kChip, 16'000);
        std::vector<std::int16_t> out;
        // Frames of the display's length: 14.268 ms of sound, about 709 samples each.
        for (std::size_t at = 0; at < in.size(); at += 709 * 2) {
            const std::size_t n = std::min<std::size_t>(709 * 2, in.size() - at);
            r.Convert(std::span(in).subspan(at, n), out);
        }
        const std::size_t frames = out.size() / 2;
        // All but the few milliseconds the filter holds back has come out.
        EXPECT_LE(frames, seconds * device);
        EXPECT_GE(frames, seconds * device - device * 65 / 10'000);
        const std::size_t from = device / 10, to = frames - device / 10;
        EXPECT_NEAR(LeftFrequency(out, from, to, device), 440.0, 0.01);
        EXPECT_NEAR(20 * std::log10(LeftRms(out, from, to) / LeftRms(in, kChip / 10, kChip)), 0,
                    0.05);
        EXPECT_LT(LeftRms(std::vector<std::int16_t>(out.begin() + 1, out.end()), from, to - 1), 1.0)
            << "the silent right channel stays silent";
    }
}

TEST(SoundResampler, GivesTheSameSamplesHoweverTheStreamIsCut) {
    const auto in = Tone(3'000.0, kChip, kChip, 20'000);
    SoundResampler whole(kChip, 48'000), cut(kChip, 48'000);
    std::vector<std::int16_t> a, b;
    whole.Convert(in, a);
    for (std::size_t at = 0, n = 2; at < in.size(); at += n, n = n * 3 % 4000 + 2) {
        cut.Convert(std::span(in).subspan(at, std::min(n, in.size() - at)), b);
    }
    // The same samples as far as both have come; what either holds back is at most 6.5 ms.
    const std::size_t common = std::min(a.size(), b.size());
    EXPECT_GE(common, 2u * (48'000 - 48'000 * 65 / 10'000));
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + common, b.begin()));
}

TEST(SoundResampler, TheChipsOwnRateIsPassedOnUntouched) {
    const auto in = Tone(1'000.0, kChip, 1000, 12'345);
    SoundResampler r(kChip, kChip);
    std::vector<std::int16_t> out;
    r.Convert(in, out);
    EXPECT_EQ(out, in);
    EXPECT_THROW(SoundResampler(kChip, 0), std::runtime_error);
}

}  // namespace
}  // namespace retrace::host
