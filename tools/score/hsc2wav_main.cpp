// hsc2wav: renders a score or an HSC module through AdPlug's HSC player to a WAV file, so a
// composer can listen to it, and prints where the tune loops and how loud it is.
//
//   hsc2wav <in.score|in.hsc> <out.wav> [--loops N] [--seconds S] [--rate HZ] [--nuked]
//                [--solo CHANNELS] [--mute CHANNELS]
//
// CHANNELS is a comma-separated list of channel numbers 0-8.
//
// By default the tune plays its introduction and two passes of its loop.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "render.h"
#include "score.h"
#include "score_io.h"

namespace {

using namespace retrace::score;

constexpr int kUsageError = 2;
constexpr int kDefaultLoops = 2;
constexpr unsigned kAllChannels = (1u << kChannels) - 1;

int Usage() {
    std::fprintf(stderr,
                 "usage: hsc2wav <in.score|in.hsc> <out.wav> [--loops N] [--seconds S] "
                 "[--rate HZ] [--nuked] [--solo 0,1,..] [--mute 0,1,..]\n");
    return kUsageError;
}

double Decibels(double amplitude, double full_scale) {
    return 20.0 * std::log10(std::max(amplitude, 1.0) / full_scale);
}

std::optional<unsigned> ChannelMask(const std::string& list) {
    unsigned mask = 0;
    std::size_t i = 0;
    while (i < list.size()) {
        const char c = list[i];
        if (c < '0' || c >= '0' + kChannels) return std::nullopt;
        mask |= 1u << (c - '0');
        ++i;
        if (i < list.size() && list[i++] != ',') return std::nullopt;
    }
    return mask;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return Usage();
    int loops = kDefaultLoops;
    double seconds = 0;
    int rate = kDefaultSampleRate;
    Emulator emulator = Emulator::kMame;
    unsigned silent = 0;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--loops" && has_value) {
            loops = std::atoi(args[++i].c_str());
        } else if (args[i] == "--seconds" && has_value) {
            seconds = std::atof(args[++i].c_str());
        } else if (args[i] == "--rate" && has_value) {
            rate = std::atoi(args[++i].c_str());
        } else if ((args[i] == "--solo" || args[i] == "--mute") && has_value) {
            const auto mask = ChannelMask(args[i + 1]);
            if (!mask) return Usage();
            silent = args[i] == "--mute" ? (silent | *mask) : (silent | (kAllChannels & ~*mask));
            ++i;
        } else if (args[i] == "--nuked") {
            emulator = Emulator::kNuked;
        } else {
            return Usage();
        }
    }
    if (loops < 1 || rate < 8000 || seconds < 0) return Usage();

    const ParseResult r = LoadModule(args[0]);
    for (const Diagnostic& d : r.diagnostics) {
        std::fprintf(stderr, "%s\n", FormatDiagnostic(d).c_str());
    }
    if (!r.module) return EXIT_FAILURE;
    const std::vector<std::uint8_t> hsc = EncodeHsc(*r.module);
    const auto loop = FindLoop(hsc);
    if (!loop) {
        std::fprintf(stderr, "%s: error: the player does not take this module\n", args[0].c_str());
        return EXIT_FAILURE;
    }
    const long ticks = seconds > 0 ? std::lround(seconds * kTicksPerSecond)
                                   : loop->intro_ticks + loops * loop->loop_ticks;
    const std::vector<std::int16_t> samples = Render(hsc, ticks, rate, emulator, silent);
    if (!WriteWav(args[1], samples, rate)) {
        std::fprintf(stderr, "%s: error: cannot write the file\n", args[1].c_str());
        return EXIT_FAILURE;
    }
    double sum = 0;
    int peak = 0;
    for (std::int16_t s : samples) {
        sum += static_cast<double>(s) * s;
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    const double rms = samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    std::printf("%s: %zu bytes, %zu patterns\n", args[0].c_str(), hsc.size(),
                r.module->patterns.size());
    std::printf("intro %.2f s, loop %.2f s from order position %d\n",
                loop->intro_ticks / kTicksPerSecond, loop->loop_ticks / kTicksPerSecond,
                loop->loop_position);
    const double clip = ClipLevel(emulator);
    std::printf("%s: %.2f s, peak %d (%.2f dB below saturation at %.0f), RMS %.2f dB\n",
                args[1].c_str(), ticks / kTicksPerSecond, peak, -Decibels(peak, clip), clip,
                Decibels(rms, clip));
    return EXIT_SUCCESS;
}
