// The library's palette operations: the retrace edge it waits for, and the whole-table moves.
#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "graphics/graphics_fixture.h"
#include "machine/default_palettes.h"

namespace retrace::graphics {
namespace {

using testing::Rig;

// A rig after GraphicsInit, which has to run first because it provides the palette buffer the
// tests read and write.
struct PaletteRig : Rig {
    PaletteRig() { graphics.GraphicsInit(); }
    std::uint8_t Status() { return pc.In(machine::kPortInputStatus); }
};

TEST(WaitRetraceEnd, OutsideARetraceReturnsAtTheEndOfTheNextOne) {
    PaletteRig rig;
    // Waits until the retrace bit is clear, so the call under test starts outside a retrace and
    // has to sit through the next one.
    rig.pc.WaitInputStatus(machine::kStatusVerticalRetrace, 0);
    rig.graphics.WaitRetraceEnd();
    const machine::Time end = rig.pc.now();
    EXPECT_EQ(rig.Status() & machine::kStatusVerticalRetrace, 0);
    // The retrace had just ended: the next begins almost a frame later.
    rig.pc.WaitInputStatus(machine::kStatusVerticalRetrace, machine::kStatusVerticalRetrace);
    // If WaitRetraceEnd had returned at some other point of the frame, the next retrace would come
    // sooner than nine tenths of a frame.
    EXPECT_GT(rig.pc.now() - end, rig.pc.vga().FramePeriod() * 9 / 10);
}

TEST(WaitRetraceEnd, DuringARetraceReturnsAtTheEndOfThatOne) {
    PaletteRig rig;
    rig.pc.WaitInputStatus(machine::kStatusVerticalRetrace, machine::kStatusVerticalRetrace);
    const machine::Time start = rig.pc.now();
    rig.graphics.WaitRetraceEnd();
    // Two scan lines of retrace at 31.469 kHz: about 64 us.
    EXPECT_LT(rig.pc.now() - start, 100 * machine::kMicrosecond);
    EXPECT_EQ(rig.Status() & machine::kStatusVerticalRetrace, 0);
}

TEST(Palette, ReadThenWriteLeavesTheDacAsItWas) {
    PaletteRig rig;
    for (int i = 0; i < 256; ++i) {
        // The three components follow different patterns and stay within 0-63, so the DAC's six
        // bits lose nothing. Entry 200 becomes 50, 13 and 8, the values checked in the buffer
        // below.
        rig.graphics.SetDacEntry(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 4),
                                 static_cast<std::uint8_t>(63 - i / 4),
                                 static_cast<std::uint8_t>(i % 64));
    }
    const auto before = testing::DacBytes(rig.pc);
    rig.graphics.ReadPalette();
    rig.graphics.WritePalette();
    EXPECT_EQ(testing::DacBytes(rig.pc), before);
    const auto buffer = rig.graphics.palette_buffer();
    EXPECT_EQ(buffer[3 * 200], 50);
    EXPECT_EQ(buffer[3 * 200 + 1], 13);
    EXPECT_EQ(buffer[3 * 200 + 2], 200 % 64);
}

TEST(Palette, AfterMode13hTheBufferHoldsTheBiosPalette) {
    PaletteRig rig;
    // The mode is set by the BIOS call itself and not by SetGraphMode, so the colours ReadPalette
    // finds are those the BIOS loaded.
    machine::Regs r;
    r.ax = 0x13;
    rig.pc.Int(0x10, r);
    rig.graphics.ReadPalette();
    const auto buffer = rig.graphics.palette_buffer();
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(buffer[3 * i + c], machine::kMode13hPalette[i][c]) << i << "/" << c;
        }
    }
}

TEST(Palette, WriteMovesEveryEntryFromTheBuffer) {
    PaletteRig rig;
    const auto buffer = rig.graphics.palette_buffer();
    // The buffer is the library's own, so writing to it here is what WritePalette will send.
    // Values stay below 61, within six bits: entry 21 starts at byte 63 and gets red 2, green 3,
    // blue 4.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i % 61);
    rig.graphics.WritePalette();
    const auto& dac = rig.pc.vga().dac();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(dac[i].red, (3 * i) % 61);
        EXPECT_EQ(dac[i].blue, (3 * i + 2) % 61);
    }
}

TEST(Palette, SetDacEntryKeepsTheLowSixBits) {
    PaletteRig rig;
    // 64 has only bit 6 set and becomes 0, while 127 loses that bit and becomes 63; values wrap
    // and are not limited to 63.
    rig.graphics.SetDacEntry(0, 63, 64, 127);
    EXPECT_EQ(rig.pc.vga().dac()[0].red, 63);
    EXPECT_EQ(rig.pc.vga().dac()[0].green, 0);
    EXPECT_EQ(rig.pc.vga().dac()[0].blue, 63);
}

}  // namespace
}  // namespace retrace::graphics
