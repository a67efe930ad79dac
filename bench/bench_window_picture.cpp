// The window's sharp picture: a whole 720x400 text frame drawn into the default 960x720 window,
// with each choice of vectors for the stretch to 960 columns (the raster bars change a third of
// the rows on every frame; a whole frame is the bound).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "host/window/picture_scaler.h"

namespace retrace::host {
namespace {

void DrawTextFrame(benchmark::State& state, StretchVectors vectors, int window_w, int window_h) {
    constexpr int kW = 720, kH = 400;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kW) * kH);
    std::iota(frame.begin(), frame.end(), 0u);
    std::vector<std::uint32_t> window(static_cast<std::size_t>(window_w) * window_h);
    PictureScaler scaler(vectors);
    scaler.Configure(kW, kH, PlacePicture(window_w, window_h, kH, kFitWindow));
    for (auto _ : state) {
        benchmark::DoNotOptimize(scaler.Draw(frame, 0, kH, window.data(), window_w));
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(DrawTextFrame, widest_960, StretchVectors::Widest, 960, 720);
BENCHMARK_CAPTURE(DrawTextFrame, avx2_960, StretchVectors::Avx2, 960, 720);
BENCHMARK_CAPTURE(DrawTextFrame, table_960, StretchVectors::None, 960, 720);
BENCHMARK_CAPTURE(DrawTextFrame, widest_1920x1080, StretchVectors::Widest, 1920, 1080);
BENCHMARK_CAPTURE(DrawTextFrame, table_1920x1080, StretchVectors::None, 1920, 1080);

}  // namespace
}  // namespace retrace::host

BENCHMARK_MAIN();
