// The tunes, compiled from their scores and played by AdPlug's HSC player on two OPL
// emulators for the introduction and two passes of the loop: exact sizes, no clipping, no
// silence, no gap where the loop returns, the held parts holding over it, no DC offset, and the
// loop really repeating itself. (Our player writes the same registers as this one, tick by tick.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "render.h"
#include "score.h"
#include "score_io.h"

namespace retrace::score {
namespace {

constexpr int kSampleRate = 22050;
constexpr double kWindowSeconds = 0.05;
constexpr double kSilentRms = 16.0;  // -60 dB below the MAME core's saturation point
constexpr double kLongestSilenceSeconds = 2.0;
constexpr double kSeamSeconds = 0.5;  // either side of each return of the loop
// Loudness envelopes of two passes of the same loop correlate above 0.9 (the MAME core's
// feedback noise varies a little from pass to pass); the same loop one row out of step
// correlates below 0.35.
constexpr double kSameMusicCorrelation = 0.8;

// The OPL2's half, absolute and quarter sine waveforms (1-3) never go negative: a carrier held
// on one of them adds a DC offset to the mix, which the sound card passes on to the speaker.
constexpr double kLargestDcOffset = 0.015;  // of the 16-bit full scale
// The MAME core restarts an envelope from silence at each key-on, so a slow pad struck anew
// dips for a moment; the parts that hold the harmony keep sounding in every window this short.
constexpr double kHeldWindowSeconds = 0.025;

struct Tune {
    const char* name;
    int patterns;
    std::size_t bytes;
    unsigned held_channels;  // bass, pad or drone: bit c for channel c, sounding over the return
};

void PrintTo(const Tune& t, std::ostream* os) {
    *os << t.name;
}

const Tune kTunes[] = {
    {"neointro", 11, 14259, 0},    {"jazzpop", 8, 10803, 0}, {"arab", 12, 15411, 0b110},
    {"gameover", 4, 6195, 0b1111}, {"fight", 3, 5043, 0},
};

// RMS of consecutive windows of samples [from, to).
std::vector<double> WindowRms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to,
                              double seconds = kWindowSeconds) {
    const auto window = static_cast<std::size_t>(seconds * kSampleRate);
    std::vector<double> out;
    for (std::size_t i = from; i + window <= to; i += window) {
        double sum = 0;
        for (std::size_t k = i; k < i + window; ++k) sum += static_cast<double>(s[k]) * s[k];
        out.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return out;
}

double LongestSilence(const std::vector<double>& rms) {
    int run = 0;
    int longest = 0;
    for (double r : rms) {
        run = r < kSilentRms ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * kWindowSeconds;
}

std::size_t Window(long tick) {
    return static_cast<std::size_t>(tick / kTicksPerSecond / kWindowSeconds);
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

class TunePlayback : public ::testing::TestWithParam<Tune> {
  protected:
    void SetUp() override {
        const std::string path =
            std::string(RETRACE_SOURCE_DIR) + "/content/music/" + GetParam().name + ".score";
        const ParseResult r = LoadModule(path);
        ASSERT_TRUE(r.module) << FormatDiagnostic(r.diagnostics.front());
        patterns_ = static_cast<int>(r.module->patterns.size());
        hsc_ = EncodeHsc(*r.module);
        const auto loop = FindLoop(hsc_);
        ASSERT_TRUE(loop) << "the reference player found no loop";
        loop_ = *loop;
    }

    std::vector<std::uint8_t> hsc_;
    int patterns_ = 0;
    LoopInfo loop_;
};

TEST_P(TunePlayback, HasTheSizeOfItsAsset) {
    EXPECT_EQ(patterns_, GetParam().patterns);
    EXPECT_EQ(hsc_.size(), GetParam().bytes);
    EXPECT_EQ(hsc_.size(), ModuleSize(GetParam().patterns));
}

TEST_P(TunePlayback, BuiltAssetIsTheCompiledScore) {
    const std::string built =
        std::string(RETRACE_BINARY_DIR) + "/assets/music/" + GetParam().name + ".hsc";
    const auto bytes = ReadBinaryFile(built);
    ASSERT_TRUE(bytes) << built << " was not built";
    EXPECT_EQ(*bytes, hsc_);
}

TEST_P(TunePlayback, LoopsBackPastAnIntroduction) {
    EXPECT_GT(loop_.loop_position, 0);
    EXPECT_GT(loop_.intro_ticks, 0);
    // Each pass lasts at least a pattern of 64 rows at the fastest sensible speed.
    EXPECT_GE(loop_.loop_ticks, 64 * 2);
}

TEST_P(TunePlayback, NeverClipsNeverFallsSilentAndLoopsWithoutAGap) {
    const long seam = static_cast<long>(kSeamSeconds * kTicksPerSecond);
    const long ticks = loop_.intro_ticks + 2 * loop_.loop_ticks + seam;
    for (Emulator emulator : {Emulator::kMame, Emulator::kNuked}) {
        SCOPED_TRACE(emulator == Emulator::kMame ? "MAME core" : "Nuked core");
        const std::vector<std::int16_t> samples = Render(hsc_, ticks, kSampleRate, emulator);
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(TickStartSample(ticks, kSampleRate)));
        int peak = 0;
        for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_LT(peak, ClipLevel(emulator)) << "the mix saturates the emulator";

        const std::vector<double> rms = WindowRms(samples, 0, samples.size());
        EXPECT_LE(LongestSilence(rms), kLongestSilenceSeconds);
        for (int pass = 1; pass <= 2; ++pass) {
            const long at = loop_.intro_ticks + pass * loop_.loop_ticks;
            for (std::size_t w = Window(at - seam); w < Window(at + seam) && w < rms.size(); ++w) {
                EXPECT_GE(rms[w], kSilentRms) << "gap at the return of loop pass " << pass;
            }
        }
        // Loudness envelopes of the two passes, each measured from its own first sample.
        const auto first =
            static_cast<std::size_t>(TickStartSample(loop_.intro_ticks, kSampleRate));
        const auto second = static_cast<std::size_t>(
            TickStartSample(loop_.intro_ticks + loop_.loop_ticks, kSampleRate));
        const std::vector<double> a = WindowRms(samples, first, second);
        const std::vector<double> b = WindowRms(samples, second, second + (second - first));
        ASSERT_EQ(a.size(), b.size());
        EXPECT_GT(Correlation(a, b), kSameMusicCorrelation) << "the second pass is other music";
    }
}

TEST_P(TunePlayback, CarriesNoDcOffset) {
    const long ticks = loop_.intro_ticks + loop_.loop_ticks;
    for (Emulator emulator : {Emulator::kMame, Emulator::kNuked}) {
        SCOPED_TRACE(emulator == Emulator::kMame ? "MAME core" : "Nuked core");
        const std::vector<std::int16_t> samples = Render(hsc_, ticks, kSampleRate, emulator);
        ASSERT_FALSE(samples.empty());
        double sum = 0;
        for (std::int16_t s : samples) sum += s;
        const double mean = sum / static_cast<double>(samples.size()) / 32768.0;
        EXPECT_LT(std::abs(mean), kLargestDcOffset) << "DC offset over the intro and a loop pass";
    }
}

TEST_P(TunePlayback, HeldPartsSoundOverTheLoopReturn) {
    const long seam = static_cast<long>(kSeamSeconds * kTicksPerSecond);
    const long at = loop_.intro_ticks + loop_.loop_ticks;
    const auto from = static_cast<std::size_t>(TickStartSample(at - seam, kSampleRate));
    const auto to = static_cast<std::size_t>(TickStartSample(at + seam, kSampleRate));
    for (int channel = 0; channel < kChannels; ++channel) {
        if (((GetParam().held_channels >> channel) & 1u) == 0) continue;
        const unsigned others = ((1u << kChannels) - 1) & ~(1u << channel);
        for (Emulator emulator : {Emulator::kMame, Emulator::kNuked}) {
            SCOPED_TRACE(emulator == Emulator::kMame ? "MAME core" : "Nuked core");
            const std::vector<std::int16_t> samples =
                Render(hsc_, at + seam, kSampleRate, emulator, others);
            ASSERT_GE(samples.size(), to);
            const std::vector<double> rms = WindowRms(samples, from, to, kHeldWindowSeconds);
            const auto quietest = std::min_element(rms.begin(), rms.end());
            EXPECT_GE(*quietest, kSilentRms)
                << "channel " << channel << " falls silent "
                << (static_cast<double>(quietest - rms.begin()) * kHeldWindowSeconds - kSeamSeconds)
                << " s from the loop's return";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tunes, TunePlayback, ::testing::ValuesIn(kTunes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace::score
