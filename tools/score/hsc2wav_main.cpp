// hsc2wav: renders a score or an HSC module through AdPlug's HSC player to a WAV or FLAC file (by
// its extension), so a composer can listen to it, and prints where the tune loops and how loud it
// is.
//
//   hsc2wav <in.score|in.hsc> <out.wav|out.flac> [--loops N] [--fade S] [--rate HZ] [--nuked]
//                [--solo CHANNELS] [--mute CHANNELS]
//
// CHANNELS is a comma-separated list of channel numbers 0-8.
//
// The tune plays its introduction and N passes of its loop (two by default), then fades out over
// S seconds (none by default). A tune of the issue, by its name, is tagged as the juke box has it.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "issue/manifest.h"
#include "output/output_file.h"
#include "output/sound_file.h"
#include "render.h"
#include "score.h"
#include "score_io.h"

namespace {

using namespace retrace::score;

constexpr int kUsageError = 2;
constexpr int kDefaultLoops = 2;
constexpr unsigned kAllChannels = (1u << kChannels) - 1;
// The sound is rendered in memory before it is written: an hour at most, at 8 kHz to 192 kHz.
constexpr double kMaxSeconds = 3600;
constexpr long kMaxLoops = 1000;
constexpr double kMaxFadeSeconds = 60;
constexpr long kMinRate = 8000;
constexpr long kMaxRate = 192000;

int Usage() {
    std::fprintf(stderr,
                 "usage: hsc2wav <in.score|in.hsc> <out.wav|out.flac> [--loops N] [--fade S] "
                 "[--rate HZ] [--nuked] [--solo 0,1,..] [--mute 0,1,..]\n");
    return kUsageError;
}

int Refuse(const std::string& option, const std::string& value, const std::string& range) {
    std::fprintf(stderr, "hsc2wav: %s takes %s, not \"%s\"\n", option.c_str(), range.c_str(),
                 value.c_str());
    return kUsageError;
}

// A whole decimal number in [low, high].
std::optional<long> Integer(const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > high) {
        return std::nullopt;
    }
    return v;
}

// A finite number of seconds in [0, kMaxFadeSeconds].
std::optional<double> FadeSeconds(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !(v >= 0 && v <= kMaxFadeSeconds)) {
        return std::nullopt;
    }
    return v;
}

// The tags of the tune of that name, as the juke box lists it; else the name alone.
std::vector<retrace::output::SoundTag> Tags(const std::string& name) {
    const auto& entries = retrace::assets::kJukeBoxMenu.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string_view entry = entries[i];
        entry = entry.substr(0, entry.find_last_not_of(' ') + 1);
        if (entry != name) continue;
        const auto& credits = retrace::assets::kCredits;
        return retrace::output::TuneTags(
            {name, std::string(credits.musician), std::string(credits.title),
             std::string(credits.date), static_cast<int>(i) + 1, static_cast<int>(entries.size())});
    }
    return retrace::output::TuneTags({name, "", "", "", 0, 0});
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
    double fade = 0;
    int rate = kDefaultSampleRate;
    Emulator emulator = Emulator::kMame;
    unsigned silent = 0;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--loops" && has_value) {
            const auto v = Integer(args[++i], 1, kMaxLoops);
            if (!v) return Refuse("--loops", args[i], "a whole number from 1 to 1000");
            loops = static_cast<int>(*v);
        } else if (args[i] == "--fade" && has_value) {
            const auto v = FadeSeconds(args[++i]);
            if (!v) return Refuse("--fade", args[i], "a number of seconds from 0 to 60");
            fade = *v;
        } else if (args[i] == "--rate" && has_value) {
            const auto v = Integer(args[++i], kMinRate, kMaxRate);
            if (!v) return Refuse("--rate", args[i], "a whole number of Hz from 8000 to 192000");
            rate = static_cast<int>(*v);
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
    // The output is checked before the work: its kind, a folder, a missing folder, a file that
    // cannot be made beside.
    bool to_stream = false;
    try {
        if (!retrace::output::SoundFormatFor(args[1])) {
            std::fprintf(stderr, "hsc2wav: %s is not a .wav or .flac file\n", args[1].c_str());
            return kUsageError;
        }
        to_stream = retrace::output::Inspect(args[1]) == retrace::output::Target::kStream;
        if (!to_stream) retrace::output::StagedFile probe(args[1]);
    } catch (const retrace::output::OutputError& e) {
        std::fprintf(stderr, "hsc2wav: %s\n", e.what());
        return EXIT_FAILURE;
    }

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
    const double played = static_cast<double>(loop->intro_ticks) +
                          static_cast<double>(loops) * static_cast<double>(loop->loop_ticks);
    if (played + fade * kTicksPerSecond > kMaxSeconds * kTicksPerSecond) {
        std::fprintf(stderr, "hsc2wav: %d loops of this tune last %.0f s, more than 3600 s\n",
                     loops, played / kTicksPerSecond);
        return kUsageError;
    }
    // The fade goes on from where the last pass ends, the sound faded to silence over it.
    const long loops_end = std::lround(played);
    const auto fade_frames = static_cast<std::size_t>(std::lround(fade * rate));
    const long ticks = loops_end + static_cast<long>(std::ceil(fade * kTicksPerSecond)) + 1;
    std::vector<std::int16_t> samples = Render(hsc, ticks, rate, emulator, silent);
    samples.resize(static_cast<std::size_t>(TickStartSample(loops_end, rate)) + fade_frames);
    retrace::output::FadeOut(samples, 1, fade_frames);
    try {
        const std::string name = std::filesystem::path(args[0]).stem().string();
        retrace::output::WriteSound(args[1], {rate, 1, samples, Tags(name)});
    } catch (const retrace::output::OutputError& e) {
        std::fprintf(stderr, "hsc2wav: %s\n", e.what());
        return EXIT_FAILURE;
    }
    double sum = 0;
    int peak = 0;
    for (std::int16_t s : samples) {
        sum += static_cast<double>(s) * s;
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    const double rms = samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    // The summary keeps out of a WAV that goes to the standard output.
    std::FILE* const report = to_stream ? stderr : stdout;
    std::fprintf(report, "%s: %zu bytes, %zu patterns\n", args[0].c_str(), hsc.size(),
                 r.module->patterns.size());
    std::fprintf(report, "intro %.2f s, loop %.2f s from order position %d\n",
                 loop->intro_ticks / kTicksPerSecond, loop->loop_ticks / kTicksPerSecond,
                 loop->loop_position);
    const double clip = ClipLevel(emulator);
    std::fprintf(report, "%s: %.2f s, peak %d (%.2f dB below saturation at %.0f), RMS %.2f dB\n",
                 args[1].c_str(), static_cast<double>(samples.size()) / rate, peak,
                 -Decibels(peak, clip), clip, Decibels(rms, clip));
    return EXIT_SUCCESS;
}
