// The music as the whole program plays it: when the intro tune starts, that it keeps its tempo
// through the melt and the raster bars, and that the juke box switches where the keys say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "assets/catalogue.h"
#include "support/magazine_run.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

using machine::kMillisecond;
using machine::Time;

constexpr std::uint8_t kRegWaveformEnable = 0x01, kRegFirstCarrier = 0x23;
const Time kTick = machine::kSecond * machine::kPitDivisor / machine::kPitInputHz;

// The moments the player was (re)started: its set-up writes 01h = 20h.
std::vector<Time> Starts(const machine::Machine& pc) {
    std::vector<Time> out;
    for (const auto& w : pc.opl().log()) {
        if (w.reg == kRegWaveformEnable && w.value == 0x20) out.push_back(w.at);
    }
    return out;
}

Time FirstKeyOnAfter(const machine::Machine& pc, Time t) {
    for (const auto& w : pc.opl().log()) {
        if (w.at > t && (w.reg & 0xF0) == 0xB0 && w.reg <= 0xB8 && (w.value & 0x20)) return w.at;
    }
    return -1;
}

TEST(MusicRun, TheIntroTuneSoundsFromTheFirstTickAfterItStarts) {
    auto run = RunMagazine("+1s Enter\n", 3, {.sound = true, .opl_log = true});
    const auto starts = Starts(run.pc());
    ASSERT_EQ(starts.size(), 1u);
    const Time next_tick = (starts[0] / kTick + 1) * kTick;
    const Time key_on = FirstKeyOnAfter(run.pc(), starts[0]);
    EXPECT_GE(key_on, next_tick);
    EXPECT_LT(key_on, next_tick + kMillisecond);
    // The sound: silent up to that tick, audible within a few milliseconds after it.
    const auto& s = run.host->samples;
    const std::size_t tick_sample =
        static_cast<std::size_t>(machine::ScaleTime(next_tick, machine::kOplSampleRate));
    ASSERT_GT(s.size(), tick_sample * 2 + 2000);
    for (std::size_t i = 0; i < tick_sample * 2; ++i) ASSERT_EQ(s[i], 0) << "sample " << i / 2;
    std::size_t first = tick_sample * 2;
    while (first < s.size() && s[first] == 0) ++first;
    EXPECT_LT(first / 2 - tick_sample, static_cast<std::size_t>(machine::kOplSampleRate / 20));
}

TEST(MusicRun, KeepsItsTempoThroughTheMeltAndTheRasterBars) {
    // The melt runs from 1 s; the raster bars from about 3 s until the key at 9 s.
    auto run = RunMagazine("+1s Enter\n+2s Enter\n+6s Enter\n", 9, {.opl_log = true});
    std::vector<Time> bursts;
    for (const auto& w : run.pc().opl().log()) {
        if (w.at >= 9 * machine::kSecond) break;  // the runtime's silencing at the end
        if (bursts.empty() || w.at - bursts.back() > 5 * kMillisecond) bursts.push_back(w.at);
    }
    long last_tick = -1;
    for (Time b : bursts) {
        // Every burst of writes belongs to one tick and follows it by less than one frame (the
        // bars hold the interrupt back for at most a frame).
        const long tick = static_cast<long>(b / kTick);
        EXPECT_LT(b - tick * kTick, 15 * kMillisecond) << "burst at " << b;
        EXPECT_GT(tick, last_tick);
        last_tick = tick;
    }
    EXPECT_GT(bursts.size(), 30u);
    // No tick was lost while the bars held interrupts off: the BIOS counted every one, and each
    // ran the player's hook.
    const auto bda = run.pc().bios_data();
    const std::uint32_t counted = bda[machine::kBdaTickCount] | bda[machine::kBdaTickCount + 1]
                                                                    << 8;
    EXPECT_EQ(run.pc().timer().ticks(), static_cast<std::uint64_t>(9 * machine::kSecond / kTick));
    EXPECT_EQ(counted, run.pc().timer().ticks());
}

TEST(MusicRun, TheJukeBoxSwitchesTuneWhereTheKeysSay) {
    // Juke box from the main menu, then jazzpop, arab, and neointro (the intro tune's bytes).
    const std::string script = StartToMenu() +
                               "+6s Enter\n+1s Enter\n+3s Down\n+0.2s Down\n"
                               "+0.2s Enter\n+3s Up\n+0.2s Enter\n";
    auto run = RunMagazine(script, 25, {.opl_log = true});
    const auto starts = Starts(run.pc());
    ASSERT_EQ(starts.size(), 4u);
    const auto actions = host::ParseKeyScript(script);
    const Time enters[] = {actions[4].at, actions[7].at, actions[9].at};
    const assets::Id tunes[] = {assets::Id::JukeBoxTune1, assets::Id::JukeBoxTune3,
                                assets::Id::JukeBoxTune2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(starts[i + 1], enters[i]);
        EXPECT_LT(starts[i + 1], enters[i] + kMillisecond) << "switch " << i;
        // The chosen tune's instrument 0 goes onto channel 0 right after the start.
        std::uint8_t carrier = 0;
        for (const auto& w : run.pc().opl().log()) {
            if (w.at >= starts[i + 1] && w.reg == kRegFirstCarrier) {
                carrier = w.value;
                break;
            }
        }
        EXPECT_EQ(carrier, assets::Get(tunes[i]).data[0]) << "switch " << i;
    }
    EXPECT_EQ(std::memcmp(assets::Get(assets::Id::JukeBoxTune2).data,
                          assets::Get(assets::Id::IntroTune).data, 14259),
              0);
}

}  // namespace
}  // namespace retrace::testing
