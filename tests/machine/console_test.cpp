// The console runtime and the runtime's ends.
#include <gtest/gtest.h>

#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "support/recording_host.h"

namespace retrace::machine {
namespace {

// Each member is built from the ones above it, so their order matters: the machine keeps to its
// host, the runtime to the machine, the console to both. Every test gets a fresh set.
struct ConsoleFixture : ::testing::Test {
    testing::RecordingHost host{false};
    Machine pc{MachineConfig{}, &host};
    Runtime runtime{pc};
    Console console{pc, runtime};

    // Columns and rows count from 1, as in GotoXY, and a cell is two bytes, the character and then
    // its attribute. Column 79 of row 3 is at (2 * 80 + 78) * 2 = 476. The address counts from the
    // start of text memory, whatever part of it is on display.
    std::uint8_t CharAt(int column, int row) const {
        return pc.vga().text_memory()[((row - 1) * 80 + (column - 1)) * 2];
    }
    std::uint8_t AttrAt(int column, int row) const {
        return pc.vga().text_memory()[((row - 1) * 80 + (column - 1)) * 2 + 1];
    }
    // The time is absolute, so callers add to pc.now(). An ASCII code of 0 makes it an extended
    // key.
    void Press(Time at, std::uint8_t scan, std::uint8_t ascii) {
        pc.ScheduleInput(InputEvent{at, InputEvent::Kind::Press, KeyStroke{scan, ascii}});
    }
};

TEST_F(ConsoleFixture, InitTakesTheAttributeUnderTheCursorAndCalibratesTheDelay) {
    console.Init();
    EXPECT_EQ(console.text_attr(), 0x07);
    // One pass of the delay loop costs 1 us: about 998 passes per millisecond.
    EXPECT_NEAR(static_cast<double>(console.delay_count()), 998.0, 2.0);
    const Time before = pc.now();
    // 998 passes of 1 us for each millisecond make this about 998 ms, so the tolerance of 3 ms
    // leaves room for the calibration's shortfall.
    console.Delay(1000);
    EXPECT_NEAR(static_cast<double>(pc.now() - before) / kMillisecond, 1000.0, 3.0);
}

TEST_F(ConsoleFixture, WritesGoToPageZeroAtTheCursorWithTheAttribute) {
    console.Init();
    console.GotoXY(79, 3);
    console.TextColor(15);
    console.TextBackground(1);
    console.Write("abc");
    EXPECT_EQ(CharAt(79, 3), 'a');
    EXPECT_EQ(CharAt(80, 3), 'b');
    EXPECT_EQ(CharAt(1, 4), 'c');  // wrapped after column 80
    // Background 1 in the high four bits and colour 15 in the low four.
    EXPECT_EQ(AttrAt(80, 3), 0x1F);
    // Off-screen positions are ignored: the next write continues where the cursor was.
    console.GotoXY(81, 1);
    console.GotoXY(1, 26);
    console.GotoXY(0, 5);
    console.Write("d");
    EXPECT_EQ(CharAt(2, 4), 'd');
}

TEST_F(ConsoleFixture, WritesIgnoreTheDisplayStart) {
    console.Init();
    // A word written to this port carries the register number in its low byte and the value in its
    // high byte. 400 is 0x190, so the two words are 0x010C and 0x900D, and the display starts 400
    // cells in, at the sixth row of memory.
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>(0x0C | (400 & 0xFF00)));
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>(0x0D | (400 & 0xFF) << 8));
    console.GotoXY(1, 1);
    console.Write("x");
    EXPECT_EQ(CharAt(1, 1), 'x');
}

TEST_F(ConsoleFixture, WriteLnAndClrScr) {
    console.Init();
    console.GotoXY(5, 25);
    console.WriteLn("end");
    EXPECT_EQ(CharAt(5, 24), 'e');  // the screen scrolled up one row
    console.TextBackground(4);
    console.ClrScr();
    EXPECT_EQ(CharAt(40, 12), ' ');
    // Background 4 with colour 7, which is still the one Init took from the screen.
    EXPECT_EQ(AttrAt(40, 12), 0x47);
    console.Write("h");
    EXPECT_EQ(CharAt(1, 1), 'h');
}

TEST_F(ConsoleFixture, ExtendedKeyReadsAsZeroThenScanCode) {
    console.Init();
    Press(pc.now() + kMillisecond, 0x50, 0);
    Press(pc.now() + 2 * kMillisecond, 0x1E, 'a');
    EXPECT_EQ(console.ReadKey(), 0);
    // The scan code of the first key is still owed, so this is true whether or not the second key
    // has arrived.
    EXPECT_TRUE(console.KeyPressed());
    EXPECT_EQ(console.ReadKey(), 0x50);
    EXPECT_EQ(console.ReadKey(), 'a');
    EXPECT_FALSE(console.KeyPressed());
}

TEST_F(ConsoleFixture, CtrlBreakAtKeyReadEndsWith255AfterCaretC) {
    const int code = runtime.Run([&] {
        console.Init();
        Press(pc.now() + kMillisecond, 0x1E, 'a');
        Press(pc.now() + 2 * kMillisecond, 0x1E, 'b');
        pc.ScheduleInput(InputEvent{pc.now() + 3 * kMillisecond, InputEvent::Kind::CtrlBreak, {}});
        // Lets both keys and the break arrive before the read. ReadKey then finds 'a' waiting, and
        // must still act on the break and not return the key.
        pc.WaitUntil(pc.now() + 5 * kMillisecond);
        console.GotoXY(1, 10);
        console.ReadKey();
        // Reached only if ReadKey returns; a break that is honoured leaves the program from inside
        // the call.
        ADD_FAILURE() << "the break was not honoured";
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(CharAt(1, 10), '^');
    EXPECT_EQ(CharAt(2, 10), 'C');
    const auto bda = pc.bios_data();
    // Equal head and tail mean an empty keyboard buffer, so 'a' and 'b' were thrown away.
    EXPECT_EQ(bda[kBdaKeyboardHead], bda[kBdaKeyboardTail]);  // buffer emptied
}

TEST_F(ConsoleFixture, CtrlBreakIsHonouredAtTheNextWriteToo) {
    const int code = runtime.Run([&] {
        console.Init();
        pc.ScheduleInput(InputEvent{pc.now() + kMillisecond, InputEvent::Kind::CtrlBreak, {}});
        // The break is now pending and no key has been read, so Write is the first console call
        // that can act on it.
        pc.WaitUntil(pc.now() + 2 * kMillisecond);
        console.Write("never");
    });
    EXPECT_EQ(code, 255);
    EXPECT_NE(CharAt(1, 5), 'n');
}

TEST(RuntimeEnd, EveryEndRestoresVectorsAndSilencesTheChip) {
    enum class End { Halt, Break, Heap, Close };
    for (End end : {End::Halt, End::Break, End::Heap, End::Close}) {
        Machine pc(MachineConfig{});
        Runtime runtime(pc);
        Console console(pc, runtime);
        // Read before the program runs, since these are the addresses that each end has to put
        // back.
        const std::uint32_t tick = pc.vector(0x1C).address, brk = pc.vector(0x1B).address;
        const int code = runtime.Run([&] {
            console.Init();
            // Gives the timer tick a handler of the program's own, so that there is something to
            // restore.
            pc.DosSetVector(0x1C, pc.MakeVector([] {}));
            pc.Out(kPortOplAddress, 0xB3);
            pc.Out(kPortOplData, 0x31);  // key on
            pc.Out(kPortOplAddress, 0x43);
            pc.Out(kPortOplData, 0x10);
            // Halt and the failing GetMem both end the program here. The other two cases go on to
            // ReadKey, where the scheduled event ends it.
            if (end == End::Halt) runtime.Halt(1);
            if (end == End::Heap) runtime.GetMem(std::size_t{1} << 30, 0x12340056);
            pc.ScheduleInput(InputEvent{
                pc.now() + kMillisecond,
                end == End::Close ? InputEvent::Kind::Close : InputEvent::Kind::CtrlBreak,
                {}});
            console.ReadKey();
        });
        // In the order of the enum, which is used as the index: Halt gives its own code, a heap
        // error gives 203, and both the break and the close give 255.
        const int expected[] = {1, 255, 203, 255};
        EXPECT_EQ(code, expected[static_cast<int>(end)]);
        EXPECT_EQ(pc.vector(0x1C).address, tick);
        EXPECT_EQ(pc.vector(0x1B).address, brk);
        EXPECT_EQ(pc.opl().registers()[0xB3], 0);
        EXPECT_EQ(pc.opl().registers()[0x43], 0);
    }
}

TEST(Runtime, NoCoprocessorEndsWith255BeforeTheProgram) {
    MachineConfig config;
    config.has_fpu = false;
    testing::RecordingHost host(false);
    Machine pc(config, &host);
    Runtime runtime(pc);
    bool ran = false;
    // The check comes before the program is called, so the lambda must not run and the message is
    // the only output.
    EXPECT_EQ(runtime.Run([&] { ran = true; }), 255);
    EXPECT_FALSE(ran);
    EXPECT_EQ(host.dos_output, "Numeric co-processor required\r\n");
}

TEST(Runtime, HeapErrorPrintsRuntimeError203WithTheAddress) {
    MachineConfig config;
    config.heap_bytes = 100;
    testing::RecordingHost host(false);
    Machine pc(config, &host);
    Runtime runtime(pc);
    // 768 bytes cannot come from a heap of 100. The second argument is the address to report, with
    // the segment in the high word and the offset in the low one, so 0x0F3A01C2 prints as
    // 0F3A:01C2.
    EXPECT_EQ(runtime.Run([&] { runtime.GetMem(768, 0x0F3A01C2); }), 203);
    EXPECT_EQ(host.dos_output, "Runtime error 203 at 0F3A:01C2\r\n");
}

}  // namespace
}  // namespace retrace::machine
