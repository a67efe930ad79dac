// The PIT's ticks, int 08h's count in the BIOS data area and the hook at int 1Ch; CLI and STI.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/timer.h"

namespace retrace::machine {
namespace {

std::uint16_t Bda16(const Machine& pc, std::uint16_t offset) {
    return static_cast<std::uint16_t>(pc.bios_data()[offset] | pc.bios_data()[offset + 1] << 8);
}

// The device alone: its scheduler entry, its request and the BIOS's handler behind vector 08h.
struct TimerRig {
    Scheduler scheduler;
    BiosDataArea bios_data;
    VectorTable vectors;
    Timer timer{scheduler, bios_data, vectors};
};

TEST(Timer, EachZeroSchedulesTheNextAndRaisesOneRequest) {
    TimerRig rig;
    // The PIT's zeros come every 65536 / 1,193,182 s: the first at 54.925401154 ms.
    EXPECT_EQ(rig.scheduler.when(EventKind::TimerTick), 54'925'401'154);
    rig.timer.Tick();
    rig.timer.Tick();
    EXPECT_TRUE(rig.timer.requested());  // two zeros untaken merge into one request
    rig.timer.Acknowledge();
    EXPECT_FALSE(rig.timer.requested());
    EXPECT_EQ(rig.timer.ticks(), 2u);
    EXPECT_EQ(rig.scheduler.when(EventKind::TimerTick), 164'776'203'462);
}

TEST(Timer, TheBiosCountRollsOverAtMidnightAndCallsTheUserTick) {
    TimerRig rig;
    int user_ticks = 0;
    rig.vectors.Set(kIntUserTick, rig.vectors.Make([&] { ++user_ticks; }));
    // 1800AFh: the last tick before midnight.
    rig.bios_data.set_word(kBdaTickCount, 0x00AF);
    rig.bios_data.set_word(kBdaTickCount + 2, 0x0018);
    rig.vectors.Call(kIntTimer);
    EXPECT_EQ(rig.bios_data.word(kBdaTickCount), 0);
    EXPECT_EQ(rig.bios_data.word(kBdaTickCount + 2), 0);
    EXPECT_EQ(rig.bios_data.byte(kBdaMidnight), 1);
    EXPECT_EQ(user_ticks, 1);
    rig.vectors.Call(kIntTimer);
    EXPECT_EQ(rig.bios_data.word(kBdaTickCount), 1);
}

TEST(Timer, UserTickRunsAt18Point2065HzForAVirtualMinute) {
    Machine pc(MachineConfig{});
    int calls = 0;
    pc.DosSetVector(kIntUserTick, pc.MakeVector([&] { ++calls; }));
    pc.WaitUntil(60 * kSecond);
    // 60 s * 1,193,182 / 65,536 = 1092.39 ticks.
    EXPECT_EQ(calls, 1092);
    const std::uint32_t count = Bda16(pc, kBdaTickCount) | Bda16(pc, kBdaTickCount + 2) << 16;
    EXPECT_EQ(count, 1092u);
}

TEST(Timer, TickDuringCliIsTakenAtStiAndOnlyOnce) {
    Machine pc(MachineConfig{});
    std::vector<Time> seen;
    pc.DosSetVector(kIntUserTick, pc.MakeVector([&] { seen.push_back(pc.now()); }));
    pc.Cli();
    pc.WaitUntil(120 * kMillisecond);  // two ticks fall due (54.9 and 109.9 ms); one request waits
    EXPECT_TRUE(seen.empty());
    pc.Sti();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 120 * kMillisecond);
}

TEST(Timer, HandlerRunsWithInterruptsHeldOff) {
    Machine pc(MachineConfig{});
    bool if_inside = true;
    pc.DosSetVector(kIntUserTick, pc.MakeVector([&] { if_inside = pc.interrupts_enabled(); }));
    pc.WaitUntil(60 * kMillisecond);
    EXPECT_FALSE(if_inside);
    EXPECT_TRUE(pc.interrupts_enabled());
}

}  // namespace
}  // namespace retrace::machine
