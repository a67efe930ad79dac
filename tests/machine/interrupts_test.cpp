// Timer ticks, the keyboard interrupt and buffer, CLI/STI, vectors and the BIOS services.
#include <gtest/gtest.h>

#include "machine/machine.h"

namespace retrace::machine {
namespace {

// Runs a whole Machine on virtual time and checks what a DOS program would see of it. Each test
// builds its own machine, queues input or hooks a vector, lets the clock move through WaitUntil or
// an Int call, and then compares registers, BIOS data and now(). The clock is virtual, so many of
// the checks are for exact times. Hooks and input must be in place before the clock passes the
// moment they are meant for.
InputEvent Press(Time at, std::uint8_t scan, std::uint8_t ascii) {
    return InputEvent{at, InputEvent::Kind::Press, KeyStroke{scan, ascii}};
}

// Joins two bytes, low byte first: 44h and 04h give 0444h, which is 1092.
std::uint16_t Bda16(const Machine& pc, std::uint16_t offset) {
    return static_cast<std::uint16_t>(pc.bios_data()[offset] | pc.bios_data()[offset + 1] << 8);
}

// Head and tail are byte offsets into a ring of 32 bytes, with two bytes a key. Adding 32 keeps
// the difference from going negative once the tail has wrapped: with the head 20 bytes in and the
// tail 14, (14 - 20 + 32) % 32 is 26, so 13 keys wait.
int Buffered(const Machine& pc) {
    const int head = Bda16(pc, kBdaKeyboardHead), tail = Bda16(pc, kBdaKeyboardTail);
    return ((tail - head + 32) % 32) / 2;
}

TEST(Timer, UserTickRunsAt18Point2065HzForAVirtualMinute) {
    Machine pc(MachineConfig{});
    int calls = 0;
    pc.DosSetVector(0x1C, pc.MakeVector([&] { ++calls; }));
    pc.WaitUntil(60 * kSecond);
    // 60 s * 1,193,182 / 65,536 = 1092.39 ticks.
    EXPECT_EQ(calls, 1092);
    // The BIOS keeps a 32-bit count as two words, low word first. It starts at zero here, so it
    // must match the number of calls to the hook.
    const std::uint32_t count = Bda16(pc, kBdaTickCount) | Bda16(pc, kBdaTickCount + 2) << 16;
    EXPECT_EQ(count, 1092u);
}

TEST(Timer, TickDuringCliIsTakenAtStiAndOnlyOnce) {
    Machine pc(MachineConfig{});
    std::vector<Time> seen;
    pc.DosSetVector(0x1C, pc.MakeVector([&] { seen.push_back(pc.now()); }));
    pc.Cli();
    pc.WaitUntil(120 * kMillisecond);  // two ticks fall due (54.9 and 109.9 ms); one request waits
    EXPECT_TRUE(seen.empty());
    // The waiting request is taken inside Sti itself, before the clock moves on, hence the exact
    // 120 ms below.
    pc.Sti();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 120 * kMillisecond);
}

TEST(Timer, HandlerRunsWithInterruptsHeldOff) {
    Machine pc(MachineConfig{});
    // Starts as true, so the test also fails if the handler never runs.
    bool if_inside = true;
    pc.DosSetVector(0x1C, pc.MakeVector([&] { if_inside = pc.interrupts_enabled(); }));
    pc.WaitUntil(60 * kMillisecond);
    EXPECT_FALSE(if_inside);
    EXPECT_TRUE(pc.interrupts_enabled());
}

TEST(Keyboard, KeysDuringCliAreStoredAtSti) {
    Machine pc(MachineConfig{});
    pc.Cli();
    pc.ScheduleInput(Press(kMillisecond, 0x1C, 0x0D));
    pc.ScheduleInput(Press(2 * kMillisecond, 0x01, 0x1B));
    pc.WaitUntil(10 * kMillisecond);
    EXPECT_EQ(Buffered(pc), 0);
    // Int 09h does the storing, so both strokes have to wait for interrupts although they arrived
    // at 1 and 2 ms.
    pc.Sti();
    EXPECT_EQ(Buffered(pc), 2);
    Regs r;
    r.set_ah(0x00);
    pc.Int(0x16, r);
    EXPECT_EQ(r.ax, 0x1C0D);
}

TEST(Keyboard, BufferHoldsFifteenAndWraps) {
    Machine pc(MachineConfig{});
    for (int i = 0; i < 20; ++i)
        pc.ScheduleInput(Press(kMillisecond * (i + 1), 0x1E, 'a' + i % 26));
    pc.WaitUntil(30 * kMillisecond);
    EXPECT_EQ(Buffered(pc), 15);  // the rest were dropped
    Regs r;
    for (int i = 0; i < 10; ++i) {
        r.set_ah(0x00);
        pc.Int(0x16, r);
        EXPECT_EQ(r.al(), 'a' + i);
    }
    for (int i = 0; i < 8; ++i)
        pc.ScheduleInput(Press(pc.now() + kMillisecond * (i + 1), 0x30, 'A' + i));
    pc.WaitUntil(pc.now() + 20 * kMillisecond);
    EXPECT_EQ(Buffered(pc), 13);
    for (int i = 10; i < 15; ++i) {
        r.set_ah(0x00);
        pc.Int(0x16, r);
        EXPECT_EQ(r.al(), 'a' + i);
    }
    for (int i = 0; i < 8; ++i) {
        r.set_ah(0x00);
        pc.Int(0x16, r);
        EXPECT_EQ(r.al(), 'A' + i);  // past the end of the buffer area and back to its start
    }
    r.set_ah(0x01);
    pc.Int(0x16, r);
    EXPECT_TRUE(r.zero);
}

TEST(Keyboard, ReadKeyWaitsForTheKeyAndIdlesToIt) {
    Machine pc(MachineConfig{});
    pc.ScheduleInput(Press(3 * kSecond, 0x50, 0x00));
    Regs r;
    r.set_ah(0x00);
    // The call returns only once a key is there, so it carries the clock to 3 s by itself; 3 *
    // 18.2065 is 54.6, which gives 54 whole ticks.
    pc.Int(0x16, r);
    EXPECT_EQ(r.ax, 0x5000);
    EXPECT_GE(pc.now(), 3 * kSecond);
    EXPECT_LT(pc.now(), 3 * kSecond + 100 * kMicrosecond);
    EXPECT_EQ(pc.timer().ticks(), 54u);  // the clock went through every tick on the way
}

TEST(Keyboard, PollingLoopEqualsSpinning) {
    MachineConfig spin;
    spin.skip_idle = false;
    Machine fast(MachineConfig{}), slow(spin);
    for (Machine* pc : {&fast, &slow}) {
        pc->ScheduleInput(Press(777 * kMillisecond, 0x39, ' '));
        Regs r;
        // The loop can end only because the peeks take virtual time, which brings the key at 777
        // ms nearer.
        do {
            r.set_ah(0x01);
            pc->Int(0x16, r);
        } while (r.zero);
    }
    EXPECT_EQ(fast.now(), slow.now());
    EXPECT_EQ(fast.timer().ticks(), slow.timer().ticks());
}

TEST(Keyboard, CtrlBreakStoresZeroAndCallsInt1B) {
    Machine pc(MachineConfig{});
    int breaks = 0;
    pc.DosSetVector(0x1B, pc.MakeVector([&] { ++breaks; }));
    pc.ScheduleInput(InputEvent{kMillisecond, InputEvent::Kind::CtrlBreak, {}});
    pc.WaitUntil(2 * kMillisecond);
    EXPECT_EQ(breaks, 1);
    Regs r;
    r.set_ah(0x01);
    pc.Int(0x16, r);
    // The stored entry is a zero word, so the zero flag and not AX tells whether a key waits.
    EXPECT_FALSE(r.zero);
    EXPECT_EQ(r.ax, 0x0000);
}

TEST(Keyboard, HeldKeyRepeatsAtTypematicRate) {
    Machine pc(MachineConfig{});
    pc.ScheduleInput(InputEvent{0, InputEvent::Kind::KeyDown, KeyStroke{0x50, 0}});
    pc.ScheduleInput(InputEvent{kSecond, InputEvent::Kind::KeyUp, KeyStroke{0x50, 0}});
    pc.WaitUntil(2 * kSecond);
    // The stroke, then repeats from 500 ms on at 10.9 per second until the release at 1 s.
    EXPECT_EQ(Buffered(pc), 1 + 6);
}

TEST(Services, VectorsCanBeSetAndRestored) {
    Machine pc(MachineConfig{});
    const InterruptVector old = pc.DosGetVector(0x1C);
    const InterruptVector mine = pc.MakeVector([] {});
    pc.DosSetVector(0x1C, mine);
    EXPECT_EQ(pc.DosGetVector(0x1C).address, mine.address);
    EXPECT_NE(mine.address, old.address);
    pc.DosSetVector(0x1C, old);
    EXPECT_EQ(pc.vector(0x1C).address, old.address);
}

TEST(Services, BiosWaitMovesTheClockByItsMicroseconds) {
    Machine pc(MachineConfig{});
    const Time before = pc.now();
    Regs r;
    r.set_ah(0x86);
    // CX:DX is the wait in microseconds: 000186A0h is 100,000.
    r.cx = 0x0001;
    r.dx = 0x86A0;  // 100,000 us
    pc.Int(0x15, r);
    EXPECT_EQ(pc.now() - before, 100 * kMillisecond + pc.profile().service_call);
}

TEST(Services, EquipmentWordReportsTheCoprocessor) {
    MachineConfig no_fpu;
    no_fpu.has_fpu = false;
    for (bool fpu : {true, false}) {
        Machine pc(fpu ? MachineConfig{} : no_fpu);
        Regs r;
        pc.Int(0x11, r);
        EXPECT_EQ((r.ax & 2) != 0, fpu);
    }
}

TEST(Services, ModeAndCursorServices) {
    MachineConfig config;
    config.screen_at_start = "\nC:\\>cd \\games\n\nC:\\GAMES>run\n";
    Machine pc(config);
    Regs r;
    r.set_ah(0x0F);
    pc.Int(0x10, r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    // DOS left its prompt: the cursor stands below it.
    Regs c;
    c.set_ah(0x03);
    pc.Int(0x10, c);
    // The text has four line ends, which take the cursor from row 0 to the first column of row 4.
    EXPECT_EQ(c.dh(), 4);
    EXPECT_EQ(c.dl(), 0);
    EXPECT_EQ(pc.vga().text_memory()[1], 0x07);
    EXPECT_EQ(pc.vga().text_memory()[kTextBytesPerRow * 3 + 2 * 8], '>');
}

TEST(Services, WithoutAScreenAtStartTheCursorIsAtTheTop) {
    Machine pc(MachineConfig{});
    Regs c;
    c.set_ah(kVideoGetCursor);
    pc.Int(kIntVideo, c);
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(pc.vga().text_memory()[0], ' ');
}

TEST(Heap, RequestsBeyondTheHeapFail) {
    MachineConfig small;
    small.heap_bytes = 1000;
    Machine pc(small);
    EXPECT_NE(pc.HeapAlloc(768), nullptr);
    EXPECT_EQ(pc.HeapAlloc(768), nullptr);
}

TEST(Opl, WritesAreKeptWithTheirTime) {
    MachineConfig c;
    c.log_opl_writes = true;
    Machine pc(c);
    pc.WaitUntil(kMillisecond);
    // The address write only selects the register; the data write that follows makes the single
    // log entry, so the order matters.
    pc.Out(kPortOplAddress, 0xB0);
    pc.Out(kPortOplData, 0x31);
    ASSERT_EQ(pc.opl().log().size(), 1u);
    EXPECT_EQ(pc.opl().log()[0].reg, 0xB0);
    EXPECT_EQ(pc.opl().log()[0].value, 0x31);
    EXPECT_EQ(pc.opl().log()[0].at, kMillisecond + kMicrosecond);
    EXPECT_EQ(pc.opl().registers()[0xB0], 0x31);
    MachineConfig none;
    none.has_sound_card = false;
    Machine silent(none);
    EXPECT_EQ(silent.In(kPortOplAddress), 0xFF);
}

}  // namespace
}  // namespace retrace::machine
