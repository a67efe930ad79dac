// Host cost of the picture effects: how long the host takes to run what lasts a known virtual
// time (a decode 9.6 ms, a melt about 0.95 s, the raster bars 1 s), with frames composed.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/intro.h"
#include "effects/pcx.h"
#include "effects/raster_bars.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace {

using namespace retrace;

// A picture of diagonal stripes: runs of 5 mixed with single pixels, as a drawn picture has.
std::vector<std::uint8_t> StripePicture() {
    std::vector<std::uint8_t> file(effects::kPcxHeaderSize, 0);
    for (int y = 0; y < effects::kPictureHeight; ++y) {
        for (int x = 0; x < effects::kPictureWidth; x += 5) {
            const auto v = static_cast<std::uint8_t>((x + y) / 5 % 0xC0);
            if ((x / 5) % 2 == 0) {
                file.insert(file.end(), {0xC5, v});
            } else {
                file.insert(file.end(), {v, v, v, v, v});
            }
        }
    }
    file.push_back(0x0C);
    for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>(i));
    return file;
}

void BM_DecodePcx(benchmark::State& state) {
    const auto file = StripePicture();
    machine::Machine pc(machine::MachineConfig{}, nullptr);
    machine::SetVideoMode(pc, machine::kModeGraphics);
    effects::PaletteBuffer palette{};
    for (auto _ : state) {
        effects::DecodePcx(pc, 0, file.data(), file.size(), effects::kFrameBuffer13h, palette);
        benchmark::DoNotOptimize(palette);
    }
}
BENCHMARK(BM_DecodePcx)->Unit(benchmark::kMicrosecond);

void BM_MeltPicture(benchmark::State& state) {
    const auto file = StripePicture();
    for (auto _ : state) {
        machine::Machine pc(machine::MachineConfig{}, nullptr);
        machine::Runtime runtime(pc);
        machine::Console console(pc, runtime);
        effects::Intro intro(pc, console, file);
        machine::SetVideoMode(pc, machine::kModeGraphics);
        effects::PaletteBuffer palette{};
        effects::DecodePcx(pc, 0, file.data(), file.size(), effects::kFrameBuffer13h, palette);
        intro.MeltPicture();
    }
}
BENCHMARK(BM_MeltPicture)->Unit(benchmark::kMillisecond);

void BM_RasterBarsOneSecond(benchmark::State& state) {
    for (auto _ : state) {
        machine::Machine pc(machine::MachineConfig{}, nullptr);
        pc.ScheduleInput(
            {machine::kSecond, machine::InputEvent::Kind::Press, machine::KeyStroke{0x1C, 0x0D}});
        effects::TitleRasterBars bars(pc);
        bars.RasterBars();
        benchmark::DoNotOptimize(bars.frame_counter());
    }
}
BENCHMARK(BM_RasterBarsOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
