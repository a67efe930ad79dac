// BIOS and DOS services by register and by name, vectors, the heap, the OPL2's port.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/services.h"
#include "support/recording_host.h"

namespace retrace::machine {
namespace {

TEST(Services, VectorsCanBeSetAndRestored) {
    Machine pc(MachineConfig{});
    const InterruptVector old = pc.DosGetVector(kIntUserTick);
    const InterruptVector mine = pc.MakeVector([] {});
    pc.DosSetVector(kIntUserTick, mine);
    // Vectors are compared by address, so MakeVector must give the new handler one that differs
    // from the old vector's.
    EXPECT_EQ(pc.DosGetVector(kIntUserTick).address, mine.address);
    EXPECT_NE(mine.address, old.address);
    pc.DosSetVector(kIntUserTick, old);
    // Read through the machine rather than DosGetVector, so the restored vector is seen in the
    // table itself and not only by the DOS call that pairs with the setter.
    EXPECT_EQ(pc.vector(kIntUserTick).address, old.address);
}

TEST(Services, BiosWaitMovesTheClockByItsMicroseconds) {
    Machine pc(MachineConfig{});
    const Time before = pc.now();
    Regs r;
    r.set_ah(kSystemWait);
    r.cx = 0x0001;
    // CX holds the high word: 1 * 65,536 + 34,464 = 100,000.
    r.dx = 0x86A0;  // 100,000 us
    pc.Int(kIntSystem, r);
    // The service's own cost comes on top of the wait, so the clock moves by slightly more than
    // 100 ms.
    EXPECT_EQ(pc.now() - before, 100 * kMillisecond + pc.profile().service_call);
}

TEST(Services, EquipmentWordReportsTheCoprocessor) {
    MachineConfig no_fpu;
    no_fpu.has_fpu = false;
    for (bool fpu : {true, false}) {
        Machine pc(fpu ? MachineConfig{} : no_fpu);
        Regs r;
        pc.Int(kIntEquipment, r);
        // The mask is compared with the loop's flag, so the bit must be set with a coprocessor and
        // clear without one. The true case relies on the default configuration having one.
        EXPECT_EQ((r.ax & kEquipmentFpu) != 0, fpu);
    }
}

TEST(Services, ModeAndCursorServices) {
    MachineConfig config;
    // The leading newline leaves row 0 empty; the prompts land in rows 1 and 3, and the last
    // newline puts the cursor at row 4, column 0.
    config.screen_at_start = "\nC:\\>cd \\games\n\nC:\\GAMES>run\n";
    Machine pc(config);
    Regs r;
    r.set_ah(kVideoGetMode);
    pc.Int(kIntVideo, r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    // DOS left its prompt: the cursor stands below it.
    Regs c;
    c.set_ah(kVideoGetCursor);
    pc.Int(kIntVideo, c);
    EXPECT_EQ(c.dh(), 4);
    EXPECT_EQ(c.dl(), 0);
    // Cells are a character byte followed by an attribute byte, so offset 1 is the attribute of
    // the top left cell, which is set even though its row is empty.
    EXPECT_EQ(pc.vga().text_memory()[1], 0x07);
    // In "C:\GAMES>" the '>' is at column 8 of row 3; with two bytes a cell that is offset 160 * 3
    // + 16 = 496.
    EXPECT_EQ(pc.vga().text_memory()[kTextBytesPerRow * 3 + 2 * 8], '>');
}

TEST(Services, WithoutAScreenAtStartTheCursorIsAtTheTop) {
    Machine pc(MachineConfig{});
    Regs c;
    c.set_ah(kVideoGetCursor);
    pc.Int(kIntVideo, c);
    // DX holds row and column together, so zero checks both.
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(pc.vga().text_memory()[0], ' ');
}

TEST(Heap, RequestsBeyondTheHeapFail) {
    MachineConfig small;
    small.heap_bytes = 1000;
    Machine pc(small);
    EXPECT_NE(pc.HeapAlloc(768), nullptr);
    // The first block leaves at most 232 of the 1000 bytes, so a second of the same size gets a
    // null pointer.
    EXPECT_EQ(pc.HeapAlloc(768), nullptr);
}

TEST(Opl, WritesAreKeptWithTheirTime) {
    MachineConfig c;
    c.log_opl_writes = true;
    Machine pc(c);
    pc.WaitUntil(kMillisecond);
    pc.Out(kPortOplAddress, 0xB0);
    pc.Out(kPortOplData, 0x31);
    // Two port writes make one entry: the address write only selects the register, and the data
    // write is what the log keeps.
    ASSERT_EQ(pc.opl().log().size(), 1u);
    EXPECT_EQ(pc.opl().log()[0].reg, 0xB0);
    EXPECT_EQ(pc.opl().log()[0].value, 0x31);
    // The clock has moved on by a microsecond between the end of the wait and the logged write, so
    // the stamp isn't the bare millisecond.
    EXPECT_EQ(pc.opl().log()[0].at, kMillisecond + kMicrosecond);
    EXPECT_EQ(pc.opl().registers()[0xB0], 0x31);
    MachineConfig none;
    none.has_sound_card = false;
    Machine silent(none);
    // With no card to answer, the port reads as all ones.
    EXPECT_EQ(silent.In(kPortOplAddress), 0xFF);
}

// Each frame carries what was written to the DAC and the chip while it was scanned: the counts
// and a digest that tells apart writes of the same count, and that starts afresh each frame.
TEST(Ports, EachFrameCarriesTheDacAndOplWritesOfItsOwnTime) {
    for (const bool card : {true, false}) {
        SCOPED_TRACE(card ? "with a sound card" : "without one");
        // Declared before the machine that is given its address, so it is destroyed after it.
        testing::RecordingHost host(false);
        MachineConfig c;
        c.has_sound_card = card;
        Machine pc(c, &host);
        const Time frame = pc.vga().FramePeriod();
        const auto write_frame = [&](int n, std::uint8_t red, std::uint8_t green) {
            // Half a period into frame n, well away from the boundaries, so the few port writes
            // that follow all count for that frame.
            pc.WaitUntil(n * frame + frame / 2);
            pc.Out(kPortDacWriteIndex, 1);
            for (const std::uint8_t v : {red, green, std::uint8_t{0}}) pc.Out(kPortDacData, v);
            pc.Out(kPortOplAddress, kOplRegKeyOnBlock);
            pc.Out(kPortOplData, red);
        };
        // The two frames write 63, 0, 0 and 0, 63, 0: the same count and the same sum, so only a
        // digest that heeds the order of the values can tell them apart.
        write_frame(0, 63, 0);
        write_frame(1, 0, 63);
        pc.WaitUntil(5 * frame);
        // Stops the test here if frames are lacking, since the next lines index up to the fourth.
        ASSERT_GE(host.frames.size(), 4u);
        const Frame &first = host.frames[0].info, &second = host.frames[1].info,
                    &quiet = host.frames[2].info, &still = host.frames[3].info;
        // Three data bytes make three writes; the write to the index port isn't counted.
        EXPECT_EQ(first.dac_writes, 3u);
        EXPECT_EQ(second.dac_writes, 3u);
        EXPECT_EQ(first.opl_writes, card ? 1u : 0u);
        EXPECT_EQ(quiet.dac_writes + quiet.opl_writes, 0u);
        EXPECT_NE(first.dac_digest, second.dac_digest);
        // Compared with `card`, this asks for different digests with a card and equal ones
        // without, where the chip's writes leave no trace.
        EXPECT_EQ(first.opl_digest != second.opl_digest, card);
        EXPECT_EQ(quiet.dac_digest, still.dac_digest);
        EXPECT_EQ(quiet.opl_digest, still.opl_digest);
        EXPECT_NE(quiet.dac_digest, first.dac_digest);
        EXPECT_EQ(quiet.opl_digest != first.opl_digest, card);
    }
}

TEST(Services, NamedCallsAreTheRegisterCalls) {
    Machine pc(MachineConfig{});
    const Time call = pc.profile().service_call;
    Time before = pc.now();
    SetVideoMode(pc, kModeGraphics);
    EXPECT_EQ(pc.vga().mode(), kModeGraphics);
    EXPECT_EQ(VideoMode(pc), kModeGraphics);
    // Setting and reading the mode cost one service call each; looking at the VGA directly costs
    // no time.
    EXPECT_EQ(pc.now() - before, 2 * call);
    SetVideoMode(pc, kModeText);
    SetCursorPosition(pc, 12, 34);
    const CursorCell cell = CursorPosition(pc);
    EXPECT_EQ(cell.row, 12);
    EXPECT_EQ(cell.column, 34);
    SetCursorShape(pc, kCursorHiddenStart, kCursorHiddenEnd);
    // The shape is a little-endian word with the start line in its high byte, hence at the higher
    // address, and the end line below it.
    EXPECT_EQ(pc.bios_data()[kBdaCursorShape + 1], 0x26);
    EXPECT_EQ(pc.bios_data()[kBdaCursorShape], 0x07);
    EXPECT_TRUE(EquipmentWord(pc) & kEquipmentFpu);
    // Taken again because the calls since the first reading have moved the clock.
    before = pc.now();
    SystemWait(pc, 1500);
    EXPECT_EQ(pc.now() - before, 1500 * kMicrosecond + call);
    EXPECT_FALSE(KeyStrokeWaiting(pc));
    // The key is due a millisecond ahead, so the read below has to wait for it. It returns the
    // scan code in the high byte and the character in the low one: 1Ch and 0Dh give 1C0Dh.
    pc.ScheduleInput(InputEvent{pc.now() + kMillisecond, InputEvent::Kind::Press,
                                KeyStroke{kScanEnter, kCharEnter}});
    EXPECT_EQ(ReadKeyStroke(pc), 0x1C0D);
    // Without a VESA BIOS the VESA calls leave AX as it was loaded: 4Fh in AH, the function in AL.
    EXPECT_EQ(VbeSetMode(pc, 0x101), 0x4F02);
}

}  // namespace
}  // namespace retrace::machine
