// Beam timing, status bits, latches and line-by-line drawing of the virtual VGA.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "support/recording_host.h"

namespace retrace::machine {
namespace {

// The moment the beam reaches dot x of line y in frame 0 of text mode.
Time TextDot(int line, int x) {
    const Wide dot = static_cast<Wide>(line) * kTextTiming.dots_per_line + x;
    return static_cast<Time>((dot * kSecond + kTextTiming.dot_clock_hz - 1) /
                             kTextTiming.dot_clock_hz);
}

std::uint8_t StatusAt(Machine& pc, Time t) {
    pc.WaitUntil(t);
    return pc.In(kPortInputStatus);
}

TEST(VgaTiming, FrameIs449LinesAt70Hz) {
    Vga vga(false);
    // 449 lines of 900 dots at 28.322 MHz: 14.268 ms, 70.086 Hz.
    EXPECT_EQ(vga.FramePeriod() / kMicrosecond, 14268);
    // The integer division above drops the fraction of a microsecond, so the rate is checked in
    // floating point: 28,322,000 / (449 x 900) = 70.0866, within the tolerance of 0.001.
    EXPECT_NEAR(static_cast<double>(kSecond) / static_cast<double>(vga.FramePeriod()), 70.086,
                0.001);
}

// The status is compared as a whole byte, so a case also fails when a bit it does not name is set.
struct StatusCase {
    int line, x;
    std::uint8_t status;
};

class InputStatusAt : public ::testing::TestWithParam<StatusCase> {};

TEST_P(InputStatusAt, ShowsBlankAndRetraceBits) {
    Machine pc(MachineConfig{});
    const StatusCase c = GetParam();
    EXPECT_EQ(StatusAt(pc, TextDot(c.line, c.x)), c.status) << "line " << c.line << " dot " << c.x;
}

INSTANTIATE_TEST_SUITE_P(
    Dots, InputStatusAt,
    ::testing::Values(
        StatusCase{0, 0, 0}, StatusCase{0, 719, 0}, StatusCase{0, 720, kStatusDisplayDisabled},
        StatusCase{0, 899, kStatusDisplayDisabled}, StatusCase{1, 0, 0}, StatusCase{399, 719, 0},
        StatusCase{399, 720, kStatusDisplayDisabled}, StatusCase{400, 10, kStatusDisplayDisabled},
        StatusCase{411, 899, kStatusDisplayDisabled},
        StatusCase{412, 0, kStatusDisplayDisabled | kStatusVerticalRetrace},
        StatusCase{413, 899, kStatusDisplayDisabled | kStatusVerticalRetrace},
        StatusCase{414, 0, kStatusDisplayDisabled}, StatusCase{448, 899, kStatusDisplayDisabled}));

TEST(VgaTiming, WaitInputStatusEqualsPolling) {
    // The skipping wait and a plain polling loop end at the same moment after the same reads.
    MachineConfig spin;
    spin.skip_idle = false;
    Machine fast(MachineConfig{}), slow(spin);
    // Each round runs to a vertical retrace and then on to the next displayed dot, so the next
    // round has to cross a frame to find a retrace again. The asserts stop at the first round that
    // differs, since later rounds start from its result.
    for (int i = 0; i < 3; ++i) {
        fast.WaitInputStatus(kStatusVerticalRetrace, kStatusVerticalRetrace);
        while ((slow.In(kPortInputStatus) & kStatusVerticalRetrace) == 0) {
        }
        fast.WaitInputStatus(kStatusDisplayDisabled, 0);
        while ((slow.In(kPortInputStatus) & kStatusDisplayDisabled) != 0) {
        }
        ASSERT_EQ(fast.now(), slow.now());
        ASSERT_EQ(fast.operations(), slow.operations());
    }
    EXPECT_EQ(fast.timer().ticks(), slow.timer().ticks());
}

// A word written to the index port carries the register number in its low byte and the value in
// its high byte. For 400 (190h) the high register gets 01h and the low one 90h. The two halves are
// separate writes, so keep a call clear of the latch moment.
void SetStart(Machine& pc, std::uint16_t start) {
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>((start & 0xFF00) | kCrtcStartHigh));
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>((start & 0xFF) << 8 | kCrtcStartLow));
}

TEST(VgaLatches, StartAddressTakesEffectOnlyAfterRetrace) {
    testing::RecordingHost host(false);
    Machine pc(MachineConfig{}, &host);
    const Time frame = pc.vga().FramePeriod();
    // Written in frame 0 before its retrace: frame 1 shows it.
    pc.WaitUntil(TextDot(200, 0));
    SetStart(pc, 80);
    // Written in frame 1 during its retrace (after the latch): frame 2 keeps 80, frame 3 shows 160.
    pc.WaitUntil(frame + TextDot(413, 0));
    SetStart(pc, 160);
    // Frame 3 is complete only at the end of the fourth period, and it is the first that can show
    // 160.
    pc.WaitUntil(4 * frame);
    ASSERT_GE(host.frames.size(), 4u);
    EXPECT_EQ(host.frames[0].info.start, 0);
    EXPECT_EQ(host.frames[1].info.start, 80);
    EXPECT_EQ(host.frames[2].info.start, 80);
    EXPECT_EQ(host.frames[3].info.start, 160);
}

TEST(VgaLatches, RowScanWrittenInRetraceMovesWithStartInSameFrame) {
    testing::RecordingHost host(false);
    Machine pc(MachineConfig{}, &host);
    SetStart(pc, 80);
    // The start address is already latched when this wait returns. The row scan is written after
    // that point and still belongs to the coming frame, so a scroller sets the start before the
    // retrace and the row scan inside it to move both together.
    pc.WaitInputStatus(kStatusVerticalRetrace, kStatusVerticalRetrace);
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>(5 << 8 | kCrtcPresetRowScan));
    pc.WaitUntil(2 * pc.vga().FramePeriod());
    ASSERT_GE(host.frames.size(), 2u);
    EXPECT_EQ(host.frames[0].info.rowscan, 0);
    EXPECT_EQ(host.frames[1].info.start, 80);
    EXPECT_EQ(host.frames[1].info.rowscan, 5);
}

TEST(VgaDrawing, DacWriteMidLineShowsFromNextLine) {
    testing::RecordingHost host;
    Machine pc(MachineConfig{}, &host);
    // Blank the screen to colour 0 everywhere.
    pc.FillBlock(kSegText, 0, 0, kTextMemorySize);
    pc.WaitUntil(pc.vga().FramePeriod() + TextDot(100, 300));
    pc.Out(kPortDacWriteIndex, 0);
    pc.Out(kPortDacData, 63);
    pc.Out(kPortDacData, 0);
    pc.Out(kPortDacData, 0);
    pc.WaitUntil(3 * pc.vga().FramePeriod());
    const auto& f = host.frames[1];
    EXPECT_EQ(testing::PixelAt(f, 500, 100), 0x000000u);
    EXPECT_EQ(testing::PixelAt(f, 0, 101), 0xFF0000u);
    EXPECT_EQ(testing::PixelAt(f, 0, 399), 0xFF0000u);
    EXPECT_EQ(testing::PixelAt(host.frames[2], 0, 0), 0xFF0000u);
}

TEST(VgaDrawing, TextCellsGlyphsNinthColumnAndRowScan) {
    testing::RecordingHost host;
    Machine pc(MachineConfig{}, &host);
    pc.FillBlock(kSegText, 0, 0, kTextMemorySize);
    // Row 1 (0-based), column 0: a full block C4h line-graphics char 'horizontal line' and 'A'.
    const std::uint8_t cells[] = {0xDB, 0x1F, 0xDB, 0x1F};  // white on blue full blocks
    pc.WriteBlock(kSegText, 160, cells);
    pc.WaitUntil(2 * pc.vga().FramePeriod());
    const auto& f = host.frames[1];
    // A full block fills all nine columns (DBh is a line-graphics code).
    for (int x = 0; x < 18; ++x) EXPECT_EQ(testing::PixelAt(f, x, 16 + 8), 0xFFFFFFu) << x;
    EXPECT_EQ(testing::PixelAt(f, 0, 15), 0u);
    // With row scan 4, the block's top appears 4 lines higher.
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>(4 << 8 | kCrtcPresetRowScan));
    pc.WaitUntil(4 * pc.vga().FramePeriod());
    const auto& g = host.frames.back();
    EXPECT_EQ(g.info.rowscan, 4);
    EXPECT_EQ(testing::PixelAt(g, 0, 11), 0u);
    EXPECT_EQ(testing::PixelAt(g, 0, 12), 0xFFFFFFu);
}

TEST(VgaDrawing, BlinkingCharactersAlternateEvery16Frames) {
    testing::RecordingHost host;
    Machine pc(MachineConfig{}, &host);
    pc.FillBlock(kSegText, 0, 0, kTextMemorySize);
    const std::uint8_t cell[] = {0xDB, 0x8F};  // blinking white block on black
    pc.WriteBlock(kSegText, 0, cell);
    pc.WaitUntil(40 * pc.vga().FramePeriod());
    // Frames 15, 16, 31 and 32 are the two sides of each change: shown for frames 0-15, hidden for
    // 16-31, shown again from 32. While hidden, the cell has its black background.
    EXPECT_EQ(testing::PixelAt(host.frames[15], 4, 4), 0xFFFFFFu);
    EXPECT_EQ(testing::PixelAt(host.frames[16], 4, 4), 0u);
    EXPECT_EQ(testing::PixelAt(host.frames[31], 4, 4), 0u);
    EXPECT_EQ(testing::PixelAt(host.frames[32], 4, 4), 0xFFFFFFu);
}

TEST(VgaDrawing, Mode13hDoublesPixelsWithDefaultPalette) {
    testing::RecordingHost host;
    Machine pc(MachineConfig{}, &host);
    Regs r;
    r.ax = kModeGraphics;
    pc.Int(kIntVideo, r);
    // The byte is source pixel x 5, y 10. Doubled both ways it covers x 10-11 and y 20-21, so x 12
    // below is already the next, black pixel.
    pc.WriteByte(kSegGraphics, 320 * 10 + 5, 4);  // colour 4: (42, 0, 0)
    pc.WaitUntil(3 * pc.vga().FramePeriod());
    const auto& f = host.frames.back();
    ASSERT_EQ(f.info.width, 640);
    EXPECT_EQ(f.info.mode, kModeGraphics);
    // Adding 31, half of 63, rounds the scaling to nearest: 42 becomes 170, and the division is
    // done before the shift, giving AA0000h.
    const std::uint32_t red = (42u * 255 + 31) / 63 << 16;
    EXPECT_EQ(testing::PixelAt(f, 10, 20), red);
    EXPECT_EQ(testing::PixelAt(f, 11, 21), red);
    EXPECT_EQ(testing::PixelAt(f, 12, 20), 0u);
}

TEST(VgaDac, DefaultsAndSixBitComponents) {
    Machine pc(MachineConfig{});
    EXPECT_EQ(pc.vga().dac()[0x14].red, 42);
    EXPECT_EQ(pc.vga().dac()[0x14].green, 21);
    EXPECT_EQ(pc.vga().dac()[0x14].blue, 0);
    EXPECT_EQ(pc.vga().dac()[64].red, 0);
    pc.Out(kPortDacWriteIndex, 7);
    // Each component keeps its low six bits instead of being clamped: 64 becomes 0, 127 becomes 63
    // and 200 becomes 8.
    for (std::uint8_t v : {64, 127, 200}) pc.Out(kPortDacData, v);
    EXPECT_EQ(pc.vga().dac()[7].red, 0);
    EXPECT_EQ(pc.vga().dac()[7].green, 63);
    EXPECT_EQ(pc.vga().dac()[7].blue, 200 & 63);
    pc.Out(kPortDacReadIndex, 7);
    EXPECT_EQ(pc.In(kPortDacData), 0);
    EXPECT_EQ(pc.In(kPortDacData), 63);
    EXPECT_EQ(pc.In(kPortDacData), 200 & 63);
}

TEST(VgaMode, SetModeClearsMemoryAndResetsCursorAndStart) {
    Machine pc(MachineConfig{});
    // A start other than zero makes the reset visible: the low byte of 400 is 90h before the mode
    // is set.
    SetStart(pc, 400);
    Regs r;
    r.ax = kModeText;
    pc.Int(kIntVideo, r);
    const auto text = pc.vga().text_memory();
    EXPECT_EQ(text[0], ' ');
    EXPECT_EQ(text[1], 0x07);
    EXPECT_EQ(text[kTextMemorySize - 1], 0x07);
    EXPECT_EQ(pc.vga().crtc(kCrtcStartLow), 0);
    EXPECT_EQ(pc.vga().crtc(kCrtcCursorStart), 13);
    EXPECT_EQ(pc.vga().crtc(kCrtcCursorEnd), 14);
    Regs hide;
    hide.set_ah(kVideoSetCursorShape);
    // CH goes to the cursor start register. Its bit 5 turns the cursor off, so 26h must arrive
    // there unchanged.
    hide.cx = 0x2607;
    pc.Int(kIntVideo, hide);
    EXPECT_EQ(pc.vga().crtc(kCrtcCursorStart), 0x26);
}

}  // namespace
}  // namespace retrace::machine
