// The bytes the terminal host sends, per second of the magazine, in each of its colour depths: at
// the main menu at rest, while reading an article a page at a time, and during the colour-0 flash
// and the exit picture's fades. Every displayed frame is drawn, as over a link that keeps up; a
// slower link sends fewer frames of a fade (the writer skips those drawn while it is busy), so
// these are the most the host sends. The terminal is 80x25, the text screen filling it.
#include <benchmark/benchmark.h>

#include "host/session/key_script.h"
#include "host/session/options.h"
#include "host/session/session.h"
#include "host/terminal/terminal_view.h"

namespace {

using namespace retrace;

// The run, in seconds of virtual time from its start.
constexpr const char* kTour =
    "+1s Enter\n"    // 1: the intro picture
    "+2s Enter\n"    // 3: the black screen after the melt
    "+1s Space\n"    // 4: the editorial under the raster bars; the colour-0 flash
    "+14s Down\n"    // 18: the main menu, from 8 s at rest
    "+0.3s Enter\n"  // the articles
    "+1.5s Enter\n"  // 19.8: the first article
    "+1s PgDn\n+1s PgDn\n+1s PgDn\n+1s PgDn\n+1s PgDn\n+1s PgDn\n+1s PgDn\n+1s PgDn\n"
    "+1s Esc\n"     // 28.8: the articles menu
    "+1.5s Esc\n"   // 30.3: the main menu
    "+2s Esc\n"     // 32.3: the exit picture
    "+2s Space\n";  // 34.3: its fades and the curtain, to the end

struct Phase {
    const char* name;
    double from, to;  // seconds of virtual time; to < 0: the run's end
};
constexpr Phase kPhases[] = {
    {"colour0_flash", 4, 6},
    {"main_menu", 8, 18},
    {"reading", 20.8, 28.8},
    {"exit_fades", 34.3, -1},
};

// Every frame drawn in one depth, its bytes counted by phase.
class Meter : public host::RunSink {
  public:
    explicit Meter(host::ColourDepth depth) : view_(depth) { view_.Resize(80, 25, 2); }
    void Frame(const machine::Frame& frame) override {
        bytes_.clear();
        view_.Draw(frame, bytes_);
        const double at = static_cast<double>(frame.completed) / machine::kSecond;
        for (std::size_t i = 0; i < std::size(kPhases); ++i) {
            if (at >= kPhases[i].from && (kPhases[i].to < 0 || at < kPhases[i].to)) {
                sent[i] += static_cast<double>(bytes_.size());
            }
        }
        end = at;
    }
    double sent[std::size(kPhases)] = {};
    double end = 0;

  private:
    host::TerminalView view_;
    std::string bytes_;
};

void TerminalBytes(benchmark::State& state, host::ColourDepth depth) {
    host::Options options;
    Meter* last = nullptr;
    std::unique_ptr<Meter> meter;
    for (auto _ : state) {
        meter = std::make_unique<Meter>(depth);
        host::RunSession session(options, host::ParseKeyScript(kTour));
        session.Attach(*meter);
        benchmark::DoNotOptimize(session.Run());
        last = meter.get();
    }
    for (std::size_t i = 0; i < std::size(kPhases); ++i) {
        const double to = kPhases[i].to < 0 ? last->end : kPhases[i].to;
        state.counters[std::string(kPhases[i].name) + "_B/s"] =
            last->sent[i] / (to - kPhases[i].from);
    }
}
BENCHMARK_CAPTURE(TerminalBytes, direct, host::ColourDepth::Direct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(TerminalBytes, table256, host::ColourDepth::Table256)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(TerminalBytes, basic16, host::ColourDepth::Basic16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
