// The monitor's look (output/monitor_look.h) on its own: a whole frame of each mode at the
// window's default 960x720 and at the shots' and videos' 1440x1080, and a text row's band and a
// third of a frame drawn before, as the window draws the rows that changed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "output/monitor_look.h"

namespace {

using retrace::output::MonitorLook;

// A frame with something in every pixel, every channel's values in stripes.
std::vector<std::uint32_t> Busy(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF);
            pixels[static_cast<std::size_t>(y) * width + x] = v << 16 | (255 - v) << 8 | (x & 0xFF);
        }
    }
    return pixels;
}

// Source rows [first, last) of a width x 400 frame, rows_per_line to a scan line, at out_w x out_h.
void Look(benchmark::State& state, int width, int rows_per_line, int out_w, int out_h, int first,
          int last) {
    const std::vector<std::uint32_t> frame = Busy(width, 400);
    MonitorLook look;
    look.Configure(width, 400, rows_per_line, out_w, out_h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(out_w) * out_h);
    look.Draw(frame, 0, 400, out.data(), out_w);
    for (auto _ : state) {
        benchmark::DoNotOptimize(look.Draw(frame, first, last, out.data(), out_w));
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(Look, text_960x720, 720, 1, 960, 720, 0, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Look, mode13h_960x720, 640, 2, 960, 720, 0, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Look, text_1440x1080, 720, 1, 1440, 1080, 0, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Look, mode13h_1440x1080, 640, 2, 1440, 1080, 0, 400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Look, text_row_960x720, 720, 1, 960, 720, 192, 208)
    ->Unit(benchmark::kMillisecond);
// A third of the lines, as the editorial page's moving raster band changes them in every frame.
BENCHMARK_CAPTURE(Look, text_band_960x720, 720, 1, 960, 720, 150, 283)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
