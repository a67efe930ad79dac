// The machine's figures: composing frames, whole headless runs against virtual time, and the
// cost of the two OPL2 emulators.
#include <adplug/emuopl.h>
#include <adplug/nemuopl.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host/headless/headless_host.h"
#include "host/session/key_script.h"
#include "machine/machine.h"
#include "shell/magazine.h"

namespace {

using namespace retrace;

// A host that keeps nothing: the cost measured is the machine's and the magazine's.
class NullHost : public machine::HostLink {
  public:
    explicit NullHost(std::vector<host::ScriptAction> script) : script_(std::move(script)) {}
    void FrameDone(const machine::Frame&) override {}
    void PollInput(machine::Time, machine::Time until,
                   std::vector<machine::InputEvent>& out) override {
        while (next_ < script_.size() && script_[next_].at < until) {
            const auto& a = script_[next_++];
            if (a.kind != host::ScriptAction::Kind::Key) continue;
            out.push_back({a.at, machine::InputEvent::Kind::Press, a.key});
        }
    }

  private:
    std::vector<host::ScriptAction> script_;
    std::size_t next_ = 0;
};

// Start to exit: every waiting screen, the main menu, an article read to its end and back, the
// juke box, Reviews, and Exit with its closing picture.
const char* kWholeRun =
    "+1s Enter\n+2s Enter\n+1s Enter\n+3s Down\n+0.5s Enter\n+1s Enter\n+1s End\n+1s Esc\n+1s Esc\n"
    "+4s Enter\n+1s Down\n+0.5s Enter\n+2s Esc\n+4s Up\n+0.5s Up\n+0.5s Enter\n+4s Up\n+0.5s "
    "Enter\n"
    "+2s Enter\n";

void WholeRun(benchmark::State& state, bool pixels) {
    const auto script = host::ParseKeyScript(kWholeRun);
    double virtual_seconds = 0;
    for (auto _ : state) {
        NullHost host(script);
        machine::MachineConfig config;
        config.compose_pixels = pixels;
        machine::Machine pc(config, &host);
        shell::Magazine magazine(pc, {});
        benchmark::DoNotOptimize(magazine.Run());
        virtual_seconds += static_cast<double>(pc.now()) / machine::kSecond;
    }
    state.counters["virtual_s_per_s"] =
        benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(WholeRun, with_pixels, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WholeRun, no_pixels, false)->Unit(benchmark::kMillisecond)->UseRealTime();

void SetStart(machine::Machine& pc, std::uint16_t start) {
    pc.OutWord(machine::kPortCrtcIndex,
               static_cast<std::uint16_t>((start & 0xFF00) | machine::kCrtcStartHigh));
    pc.OutWord(machine::kPortCrtcIndex,
               static_cast<std::uint16_t>((start & 0xFF) << 8 | machine::kCrtcStartLow));
}

// The same run as `retrace --headless --keys` plays it, through the run session and its files:
// with pixels, without (--no-pixels), and with pixels and the trace of every frame (--trace).
void HeadlessRun(benchmark::State& state, bool pixels, bool trace) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("retrace-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    host::Options options;
    options.keys_file = (dir / "whole-run.keys").string();
    std::ofstream(options.keys_file) << kWholeRun;
    options.no_pixels = !pixels;
    if (trace) options.trace_file = (dir / "whole-run.jsonl").string();
    const double virtual_seconds = [&] {
        // The length of the run in virtual time, from a run of the bare machine.
        NullHost host(host::ParseKeyScript(kWholeRun));
        machine::MachineConfig config;
        config.compose_pixels = false;
        machine::Machine pc(config, &host);
        shell::Magazine(pc, {}).Run();
        return static_cast<double>(pc.now()) / machine::kSecond;
    }();
    double total = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host::RunHeadless(options));
        total += virtual_seconds;
    }
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
    state.counters["virtual_s_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(HeadlessRun, pixels, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(HeadlessRun, no_pixels, false, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(HeadlessRun, pixels_trace, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame in which every line must be drawn again: the display start moves by one character
// (text) or four pixels (mode 13h) each frame, over memory in which no two rows are alike. In
// mode 13h each row shows on two lines, drawn once.
void ComposeFrame(benchmark::State& state, std::uint8_t mode) {
    machine::Machine pc(machine::MachineConfig{});
    machine::Regs r;
    r.ax = mode;
    pc.Int(0x10, r);
    const bool text = mode == machine::kModeText;
    const std::uint16_t segment = text ? machine::kSegText : machine::kSegGraphics;
    const std::uint16_t bytes = text ? 4400 : 64000;
    for (std::uint16_t i = 0; i < bytes; ++i) {
        pc.WriteByte(segment, i, static_cast<std::uint8_t>(i * 7 + i / 320));
    }
    const machine::Time frame = pc.vga().FramePeriod();
    std::uint16_t start = 0;
    for (auto _ : state) {
        start ^= 1;
        SetStart(pc, start);
        pc.WaitUntil(pc.now() + frame);
    }
}
BENCHMARK_CAPTURE(ComposeFrame, text_mode_3, machine::kModeText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ComposeFrame, mode_13h, machine::kModeGraphics)->Unit(benchmark::kMicrosecond);

// The reader's scrolling: the display start moves a text row down each frame over a screen of
// text (a row at the bottom is new, the other 24 are on the screen already).
void ComposeScrolledText(benchmark::State& state) {
    machine::Machine pc(machine::MachineConfig{});
    for (std::uint16_t i = 0; i < machine::kTextMemorySize; ++i) {
        pc.WriteByte(machine::kSegText, i, static_cast<std::uint8_t>(i * 7 + i / 160));
    }
    const machine::Time frame = pc.vga().FramePeriod();
    std::uint16_t start = 0;
    for (auto _ : state) {
        start = static_cast<std::uint16_t>((start + machine::kTextColumns) % (160 * 80));
        SetStart(pc, start);
        pc.WaitUntil(pc.now() + frame);
    }
}
BENCHMARK(ComposeScrolledText)->Unit(benchmark::kMicrosecond);

// One second of a busy chord at the chip's rate, through each emulator.
template <typename Make>
void OplSecond(benchmark::State& state, Make make) {
    std::vector<short> buffer(machine::kOplSampleRate * 2);
    for (auto _ : state) {
        std::unique_ptr<Copl> chip = make();
        chip->init();
        chip->write(0x01, 0x20);
        for (int ch = 0; ch < 9; ++ch) {
            const int op = (ch % 3) + (ch / 3) * 8;
            chip->write(0x20 + op, 0x01);
            chip->write(0x23 + op, 0x01);
            chip->write(0x40 + op, 0x10);
            chip->write(0x43 + op, 0x00);
            chip->write(0x60 + op, 0xF4);
            chip->write(0x63 + op, 0xF4);
            chip->write(0xC0 + ch, 0x0E);
            chip->write(0xA0 + ch, 0x41 + ch * 20);
            chip->write(0xB0 + ch, 0x32);
        }
        chip->update(buffer.data(), static_cast<int>(machine::kOplSampleRate));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel("one second of nine voices");
}
BENCHMARK_CAPTURE(OplSecond, nuked, [] {
    return std::make_unique<CNemuopl>(machine::kOplSampleRate);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OplSecond, mame, [] {
    return std::make_unique<CEmuopl>(machine::kOplSampleRate, true, true);
})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
