// The start-up tune, the end of the music, and the ends of the program that bypass it: on every
// one of them the runtime's clean end leaves no hook on int 1Ch and a silent chip.
#include <gtest/gtest.h>

#include <functional>

#include "hsc_module.h"
#include "music/music_control.h"
#include "player_fixture.h"

namespace retrace::testing {
namespace {

using music::kTimerTickVector;

constexpr std::uint8_t kFnumLow0 = 0xA0, kKeyBlock0 = 0xB0, kRhythm = 0xBD;
constexpr std::uint8_t kKeyOn = 0x20;

// Notes on every row of channel 0 and a held chord on the others, in rhythm mode.
HscModule BusyTune() {
    HscModule m(1);
    for (int r = 0; r < music::kRowsPerPattern; ++r) m.Cell(0, r, 0, Note(4, r % 12));
    m.Cell(0, 0, 1, Note(3, 0), 0x05);
    for (int ch = 2; ch < music::kChannels; ++ch) m.Cell(0, 1, ch, Note(4, ch));
    return m.Order({0});
}

struct ControlMachine : PlayerMachine {
    ControlMachine() : PlayerMachine(SoundCardConfig(true)) {}
    HscModule tune = BusyTune();
    music::MusicControl control{player, console, tune.bytes()};
};

TEST(MusicControl, PlayIntroTuneStartsItFromTheNextTick) {
    ControlMachine m;
    const std::uint32_t bios = m.pc.vector(kTimerTickVector).address;
    m.control.PlayIntroTune();
    EXPECT_TRUE(m.player.playing());
    EXPECT_NE(m.pc.vector(kTimerTickVector).address, bios);
    m.RunTicks(1);
    EXPECT_EQ(m.registers()[kFnumLow0], 363 & 0xFF) << "row 0: C-4";
    EXPECT_EQ(m.registers()[kKeyBlock0], kKeyOn | 4 << 2 | 363 >> 8);
}

TEST(MusicControl, EndMusicFadesForOneSecondThenStops) {
    ControlMachine m;
    m.console.Init();
    const std::uint32_t bios = m.pc.vector(kTimerTickVector).address;
    m.control.PlayIntroTune();
    m.RunTicks(20);
    const machine::Time start = m.pc.now();
    m.control.EndMusic();
    const double seconds = static_cast<double>(m.pc.now() - start) / machine::kSecond;
    EXPECT_NEAR(seconds, 1.0, 0.06);
    // 18.2 ticks a second: the stop cuts the fade off a little over a quarter of the way down.
    EXPECT_GE(m.player.fade_step(), 17);
    EXPECT_LE(m.player.fade_step(), 19);
    EXPECT_FALSE(m.player.playing());
    EXPECT_EQ(m.pc.vector(kTimerTickVector).address, bios);
    for (int reg = 0x20; reg <= 0xDF; ++reg) EXPECT_EQ(m.registers()[reg], 0) << reg;
    const std::size_t writes = m.pc.opl().log().size();
    m.RunTicks(10);
    EXPECT_EQ(m.pc.opl().log().size(), writes) << "no tick reaches the player any more";
}

// ---- ends that bypass EndMusic -----------------------------------------------------------------

struct EndCase {
    const char* name;
    int exit_code;
    // Runs after the tune has started; ends the program one way or another.
    std::function<void(ControlMachine&)> end;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class RuntimeEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RuntimeEnds, LeaveNoHookAndASilentChip) {
    ControlMachine m;
    const std::uint32_t bios = m.pc.vector(kTimerTickVector).address;
    const int code = m.runtime.Run([&] {
        m.console.Init();
        m.player.HscInit({});
        m.control.PlayIntroTune();
        m.RunTicks(12);
        ASSERT_TRUE(m.player.playing());
        ASSERT_NE(m.registers()[kRhythm], 0);
        GetParam().end(m);
    });
    EXPECT_EQ(code, GetParam().exit_code);
    EXPECT_EQ(m.pc.vector(kTimerTickVector).address, bios) << "the hook is gone";
    for (int ch = 0; ch < music::kChannels; ++ch) {
        EXPECT_EQ(m.registers()[kKeyBlock0 + ch] & kKeyOn, 0) << "channel " << ch;
    }
    for (int reg = 0x20; reg <= 0xDF; ++reg) EXPECT_EQ(m.registers()[reg], 0) << reg;
    const std::size_t writes = m.pc.opl().log().size();
    m.RunTicks(10);
    EXPECT_EQ(m.pc.opl().log().size(), writes) << "no tick reaches the player any more";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RuntimeEnds,
    ::testing::Values(
        EndCase{"CtrlBreakAtAKeyRead", machine::kExitBreak,
                [](ControlMachine& m) {
                    m.pc.ScheduleInput({m.pc.now() + 200 * machine::kMillisecond,
                                        machine::InputEvent::Kind::CtrlBreak,
                                        {}});
                    for (;;) m.console.ReadKey();
                }},
        EndCase{"HeapExhausted", machine::kExitHeapOverflow,
                [](ControlMachine& m) { m.runtime.GetMem(m.pc.heap_free() + 1, 0x1234'0042); }},
        EndCase{"ExitCodeWithoutEndMusic", 1, [](ControlMachine& m) { m.runtime.Halt(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace::testing
