// Host cost of the graphics library and the banked modes: how long the host takes for the
// library's operations on a 1024x768 (or 1600x1200) banked screen, for the exit screen's fades
// (64 frames, 0.91 s of virtual time), and for composing one full banked frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "effects/exit_screen.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace {

using namespace retrace;

// A machine with a VESA BIOS and the library in a mode of its table; no fonts are needed for
// drawing, so the rig installs the table itself.
struct Rig {
    explicit Rig(std::size_t row, bool compose = false) : pc(Config(compose), nullptr) {
        graphics.QueryVesaInfo();
        graphics.InstallDefaultOps();
        graphics.SetGraphMode(row);
    }
    static machine::MachineConfig Config(bool compose) {
        machine::MachineConfig c;
        c.vesa = true;
        c.compose_pixels = compose;
        return c;
    }
    machine::Machine pc;
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    graphics::Graphics graphics{pc, console, runtime, graphics::FontSets{}};
};

constexpr std::size_t kRow1024 = 4;
constexpr std::size_t kRow1600 = 6;

void BM_VerticalLineFullHeight(benchmark::State& state) {
    Rig rig(kRow1024);
    for (auto _ : state) rig.graphics.VerticalLine(511, 0, 768, 9);
}
BENCHMARK(BM_VerticalLineFullHeight)->Unit(benchmark::kMicrosecond);

void BM_SolidBarFullScreen(benchmark::State& state) {
    Rig rig(kRow1024);
    rig.graphics.SetFillStyle(1, 4);
    for (auto _ : state) rig.graphics.Bar(0, 0, 1023, 767);
}
BENCHMARK(BM_SolidBarFullScreen)->Unit(benchmark::kMillisecond);

void BM_PatternBarFullScreen(benchmark::State& state) {
    Rig rig(kRow1024);
    rig.graphics.SetFillStyle(9, 4);
    for (auto _ : state) rig.graphics.Bar(0, 0, 1023, 767);
}
BENCHMARK(BM_PatternBarFullScreen)->Unit(benchmark::kMillisecond);

void BM_ClippedLines(benchmark::State& state) {
    Rig rig(kRow1024);
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            rig.graphics.Line(static_cast<std::int16_t>(-300 + i * 17), -200,
                              static_cast<std::int16_t>(1300 - i * 13), 900);
        }
    }
}
BENCHMARK(BM_ClippedLines)->Unit(benchmark::kMillisecond);

void BM_PutImage96(benchmark::State& state) {
    Rig rig(kRow1024);
    const auto block = graphics::MakeImageBlock(96, 96, std::vector<std::uint8_t>(96 * 96, 7));
    for (auto _ : state) rig.graphics.PutImage(500, 40, block);
}
BENCHMARK(BM_PutImage96)->Unit(benchmark::kMicrosecond);

void BM_CopyRectHalfScreen(benchmark::State& state) {
    Rig rig(kRow1024);
    for (auto _ : state) rig.graphics.CopyRect(0, 0, 511, 383, 512, 384);
}
BENCHMARK(BM_CopyRectHalfScreen)->Unit(benchmark::kMillisecond);

void BM_ClearPage1600(benchmark::State& state) {
    Rig rig(kRow1600);
    for (auto _ : state) rig.graphics.ClearPage();
}
BENCHMARK(BM_ClearPage1600)->Unit(benchmark::kMillisecond);

// One frame composed at 1600x1200 after the whole screen changed.
void BM_ComposeBankedFrame1600(benchmark::State& state) {
    Rig rig(kRow1600, true);
    rig.graphics.SetFillStyle(6, 4);
    for (auto _ : state) {
        state.PauseTiming();
        rig.graphics.Bar(0, 0, 1599, 1199);
        state.ResumeTiming();
        rig.pc.WaitUntil(rig.pc.now() + rig.pc.vga().FramePeriod());
    }
}
BENCHMARK(BM_ComposeBankedFrame1600)->Unit(benchmark::kMillisecond);

// An empty font set of the given type: the header alone, first code above the last.
std::vector<std::uint8_t> EmptyFontSet(std::uint8_t type) {
    std::vector<std::uint8_t> set(graphics::kFontSetHeaderSize, 0);
    set[graphics::kFontSignatureLength] =
        static_cast<std::uint8_t>(graphics::kFontSignature.size());
    std::copy(graphics::kFontSignature.begin(), graphics::kFontSignature.end(),
              set.begin() + graphics::kFontSignatureText);
    set[graphics::kFontType] = type;
    set[graphics::kFontFirstCode] = 1;
    return set;
}

void BM_FadeToWhite(benchmark::State& state) {
    machine::Machine pc(machine::MachineConfig{}, nullptr);
    machine::Runtime runtime(pc);
    machine::Console console(pc, runtime);
    const auto system = EmptyFontSet(graphics::kFontTypeBitmap);
    const auto small = EmptyFontSet(graphics::kFontTypeStroke);
    graphics::Graphics graphics(pc, console, runtime, graphics::FontSets{system, small});
    graphics.GraphicsInit();
    effects::ExitScreen exit(pc, console, graphics, {});
    for (auto _ : state) exit.FadeToWhite();
}
BENCHMARK(BM_FadeToWhite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
