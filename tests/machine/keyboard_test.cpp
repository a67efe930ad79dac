// The keyboard controller, int 09h and the BIOS's buffer: strokes, Ctrl+Break, typematic repeat.
#include <gtest/gtest.h>

#include "machine/keyboard.h"
#include "machine/machine.h"

namespace retrace::machine {
namespace {

// Checks the keyboard path at two levels. KeyboardRig wires the device straight to a scheduler,
// BIOS data and a vector table, so a test steps one input at a time and can look at the schedule
// between steps; the remaining tests send strokes through a whole Machine and read them back with
// the BIOS keyboard service. On both levels a stroke goes from the schedule to the controller,
// raises a request, and reaches the buffer only when int 09h is taken.
InputEvent Press(Time at, std::uint8_t scan, std::uint8_t ascii) {
    return InputEvent{at, InputEvent::Kind::Press, KeyStroke{scan, ascii}};
}

// The device alone: the controller, its scheduler entries and the BIOS's handler behind 09h.
struct KeyboardRig {
    Scheduler scheduler;
    BiosDataArea bios_data;
    VectorTable vectors;
    // Members are built in the order they are declared, so the three handed over here have to stay
    // above it.
    Keyboard keyboard{scheduler, bios_data, vectors};

    // The next scheduled input arrives, and int 09h takes what reached the controller.
    bool Deliver() {
        scheduler.JumpTo(scheduler.when(EventKind::KeyInput));
        // Kept until the interrupts are served, so that what arrived is in the buffer when the
        // caller gets the answer.
        const bool close = keyboard.Arrive();
        while (keyboard.irq_pending()) vectors.Call(kIntKeyboardIrq);
        return close;
    }
};

TEST(Keyboard, OnlyTheReleaseOfTheHeldKeyStopsItsRepeat) {
    KeyboardRig rig;
    rig.keyboard.Schedule(InputEvent{kMillisecond, InputEvent::Kind::KeyDown, {kScanDown, 0}});
    EXPECT_FALSE(rig.Deliver());
    EXPECT_EQ(rig.keyboard.buffered(), 1);
    // The first repeat is due 500 ms after the press at 1 ms.
    EXPECT_EQ(rig.scheduler.when(EventKind::TypematicRepeat), 501 * kMillisecond);
    rig.keyboard.Schedule(InputEvent{2 * kMillisecond, InputEvent::Kind::KeyUp, {kScanUp, 0}});
    rig.Deliver();
    EXPECT_EQ(rig.scheduler.when(EventKind::TypematicRepeat), 501 * kMillisecond);
    EXPECT_FALSE(rig.keyboard.nothing_coming());
    // Called by hand while the clock still stands at 2 ms: the next repeat counts from the entry's
    // own 501 ms, not from now.
    rig.keyboard.Repeat();
    EXPECT_EQ(rig.scheduler.when(EventKind::TypematicRepeat),
              501 * kMillisecond + kSecond * 10 / 109);
    rig.keyboard.Schedule(InputEvent{3 * kMillisecond, InputEvent::Kind::KeyUp, {kScanDown, 0}});
    rig.Deliver();
    EXPECT_EQ(rig.scheduler.when(EventKind::TypematicRepeat), kNever);
    while (rig.keyboard.irq_pending()) rig.vectors.Call(kIntKeyboardIrq);
    EXPECT_TRUE(rig.keyboard.nothing_coming());
    // The stroke and its one repeat; neither release stores anything.
    EXPECT_EQ(rig.keyboard.buffered(), 2);
}

TEST(Keyboard, CtrlBreakSetsTheBreakFlagAndCloseIsReported) {
    KeyboardRig rig;
    rig.keyboard.Schedule(InputEvent{kMillisecond, InputEvent::Kind::CtrlBreak, {}});
    rig.keyboard.Schedule(InputEvent{2 * kMillisecond, InputEvent::Kind::Close, {}});
    EXPECT_FALSE(rig.Deliver());
    EXPECT_EQ(rig.bios_data.byte(kBdaBreakFlag) & kBreakFlagPressed, kBreakFlagPressed);
    EXPECT_EQ(rig.keyboard.TakeKey(), 0x0000);
    // Each Deliver takes one input, so the second call is the one that meets the Close and leaves
    // no input scheduled.
    EXPECT_TRUE(rig.Deliver());
    EXPECT_EQ(rig.scheduler.when(EventKind::KeyInput), kNever);
}

TEST(Keyboard, KeysDuringCliAreStoredAtSti) {
    Machine pc(MachineConfig{});
    pc.Cli();
    pc.ScheduleInput(Press(kMillisecond, 0x1C, 0x0D));
    pc.ScheduleInput(Press(2 * kMillisecond, 0x01, 0x1B));
    pc.WaitUntil(10 * kMillisecond);
    EXPECT_EQ(pc.keyboard().buffered(), 0);
    pc.Sti();
    EXPECT_EQ(pc.keyboard().buffered(), 2);
    Regs r;
    r.set_ah(kKeyboardRead);
    pc.Int(kIntKeyboard, r);
    EXPECT_EQ(r.ax, 0x1C0D);
}

// The ring has 16 slots, but equal head and tail mean empty, so one slot stays free: of the
// strokes a to t, a to o are kept.
TEST(Keyboard, BufferHoldsFifteenAndWraps) {
    Machine pc(MachineConfig{});
    for (int i = 0; i < 20; ++i)
        pc.ScheduleInput(Press(kMillisecond * (i + 1), 0x1E, 'a' + i % 26));
    pc.WaitUntil(30 * kMillisecond);
    EXPECT_EQ(pc.keyboard().buffered(), 15);  // the rest were dropped
    Regs r;
    for (int i = 0; i < 10; ++i) {
        r.set_ah(kKeyboardRead);
        pc.Int(kIntKeyboard, r);
        EXPECT_EQ(r.al(), 'a' + i);
    }
    // Five strokes are left and eight join them, which makes 13. The first lands in the last slot
    // and the other seven start again at the front.
    for (int i = 0; i < 8; ++i)
        pc.ScheduleInput(Press(pc.now() + kMillisecond * (i + 1), 0x30, 'A' + i));
    pc.WaitUntil(pc.now() + 20 * kMillisecond);
    EXPECT_EQ(pc.keyboard().buffered(), 13);
    for (int i = 10; i < 15; ++i) {
        r.set_ah(kKeyboardRead);
        pc.Int(kIntKeyboard, r);
        EXPECT_EQ(r.al(), 'a' + i);
    }
    for (int i = 0; i < 8; ++i) {
        r.set_ah(kKeyboardRead);
        pc.Int(kIntKeyboard, r);
        EXPECT_EQ(r.al(), 'A' + i);  // past the end of the buffer area and back to its start
    }
    r.set_ah(kKeyboardPeek);
    pc.Int(kIntKeyboard, r);
    EXPECT_TRUE(r.zero);
}

TEST(Keyboard, ReadKeyWaitsForTheKeyAndIdlesToIt) {
    Machine pc(MachineConfig{});
    pc.ScheduleInput(Press(3 * kSecond, 0x50, 0x00));
    Regs r;
    r.set_ah(kKeyboardRead);
    pc.Int(kIntKeyboard, r);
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
        do {
            r.set_ah(kKeyboardPeek);
            pc->Int(kIntKeyboard, r);
        } while (r.zero);
    }
    EXPECT_EQ(fast.now(), slow.now());
    EXPECT_EQ(fast.timer().ticks(), slow.timer().ticks());
}

TEST(Keyboard, CtrlBreakStoresZeroAndCallsInt1B) {
    Machine pc(MachineConfig{});
    int breaks = 0;
    pc.DosSetVector(kIntBreak, pc.MakeVector([&] { ++breaks; }));
    pc.ScheduleInput(InputEvent{kMillisecond, InputEvent::Kind::CtrlBreak, {}});
    pc.WaitUntil(2 * kMillisecond);
    EXPECT_EQ(breaks, 1);
    Regs r;
    r.set_ah(kKeyboardPeek);
    pc.Int(kIntKeyboard, r);
    EXPECT_FALSE(r.zero);
    EXPECT_EQ(r.ax, 0x0000);
}

TEST(Keyboard, HeldKeyRepeatsAtTypematicRate) {
    Machine pc(MachineConfig{});
    pc.ScheduleInput(InputEvent{0, InputEvent::Kind::KeyDown, KeyStroke{0x50, 0}});
    pc.ScheduleInput(InputEvent{kSecond, InputEvent::Kind::KeyUp, KeyStroke{0x50, 0}});
    // With a repeat every 91.7 ms, repeats fall at 500, 591.7, 683.5, 775.2, 867.0 and 958.7 ms; a
    // seventh would come at 1050.5 ms, after the release.
    pc.WaitUntil(2 * kSecond);
    // The stroke, then repeats from 500 ms on at 10.9 per second until the release at 1 s.
    EXPECT_EQ(pc.keyboard().buffered(), 1 + 6);
}

}  // namespace
}  // namespace retrace::machine
