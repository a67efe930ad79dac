// Whole runs rendered to a video file, against virtual time: the start-to-exit tour of the golden
// digests (an article, an interview, the juke box), as `retrace --headless --keys tour.keys
// --video FILE` renders it. virtual_s_per_s is the real-time factor.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/headless/headless_host.h"
#include "host/session/options.h"

namespace {

using namespace retrace;

// The tour's length in virtual time, from its exit in the golden trace's last line.
constexpr double kTourSeconds = 43.718;

void VideoRun(benchmark::State& state, const char* name, int fps) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("retrace-bench-video-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    host::Options options;
    options.headless = true;
    options.keys_file = std::string(RETRACE_SOURCE_DIR) + "/tests/golden/tour.keys";
    options.video_file = (dir / name).string();
    options.video_fps = fps;
    double total = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host::RunHeadless(options));
        total += kTourSeconds;
        state.counters["MB"] =
            static_cast<double>(std::filesystem::file_size(options.video_file)) / 1e6;
    }
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
    state.counters["virtual_s_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(VideoRun, mkv, "tour.mkv", 0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(VideoRun, mp4, "tour.mp4", 0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(VideoRun, mp4_60fps, "tour.mp4", 60)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(VideoRun, webm, "tour.webm", 0)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
