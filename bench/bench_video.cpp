// Whole runs rendered to a video file, against virtual time: the start-to-exit tour of the golden
// digests (an article, an interview, the juke box), as `retrace --headless --keys tour.keys
// --video FILE` renders it. virtual_s_per_s is the real-time factor.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/headless/headless_host.h"
#include "host/session/options.h"
#include "host/session/run.h"
#include "host/session/session.h"
#include "host/window/recording.h"

namespace {

using namespace retrace;

// The tour's length in virtual time, from its exit in the golden trace's last line.
constexpr double kTourSeconds = 43.718;

void VideoRun(benchmark::State& state, const char* name, int fps,
              output::Look look = output::Look::Sharp) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("retrace-bench-video-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    host::Options options;
    options.headless = true;
    options.keys_file = std::string(RETRACE_SOURCE_DIR) + "/tests/golden/tour.keys";
    options.video_file = (dir / name).string();
    options.video_fps = fps;
    options.look = look;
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
// The same in the monitor's look (output/monitor_look.h), drawn by the encoders' workers.
BENCHMARK_CAPTURE(VideoRun, mp4_vga_monitor, "tour.mp4", 0, output::Look::VgaMonitor)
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

// The process's resident memory, in MB.
double ResidentMB() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The window's recording (Ctrl+F12) of the tour from 2 s to 40 s of virtual time, fed on the
// machine's thread as the window feeds it: the process's resident memory before it starts, ten
// seconds into it, at its most and after it stops. Run alone (--benchmark_filter=Recording), so
// that no render before it has left memory behind.
class RecordedTour : public host::RunSink {
  public:
    explicit RecordedTour(std::string path) : path_(std::move(path)) {}
    void Frame(const machine::Frame& frame) override {
        if (!recording_.active() && !stopped_ && frame.completed >= 2 * machine::kSecond) {
            before_ = ResidentMB();
            started_ = frame.completed;
            recording_.Start(path_, frame, frame.completed);
            return;
        }
        if (!recording_.active()) return;
        if (frame.completed >= 40 * machine::kSecond) {
            recording_.Stop(frame.completed);
            stopped_ = true;
            after_ = ResidentMB();
            return;
        }
        recording_.Frame(frame);
        const double now = ResidentMB();
        most_ = std::max(most_, now);
        if (frame.completed - started_ <= 10 * machine::kSecond) at_10s_ = now;
    }
    void Audio(std::span<const std::int16_t> samples, machine::Time) override {
        if (recording_.active()) recording_.Audio(samples);
    }
    bool WantsAudio() const override { return true; }

    double before_ = 0, at_10s_ = 0, most_ = 0, after_ = 0;

  private:
    std::string path_;
    host::Recording recording_;
    machine::Time started_ = 0;
    bool stopped_ = false;
};

void Recording(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("retrace-bench-recording-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    host::Options options;
    options.headless = true;
    options.keys_file = std::string(RETRACE_SOURCE_DIR) + "/tests/golden/tour.keys";
    for (auto _ : state) {
        RecordedTour tour((dir / "recording.mkv").string());
        host::RunSession session(options, *host::ScriptFromOptions(options));
        session.Attach(tour);
        benchmark::DoNotOptimize(session.Run());
        state.counters["MB_before"] = tour.before_;
        state.counters["MB_10s_in"] = tour.at_10s_;
        state.counters["MB_most"] = tour.most_;
        state.counters["MB_after"] = tour.after_;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(Recording)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
