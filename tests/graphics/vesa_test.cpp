// The virtual adapter's VESA BIOS: information blocks, banked modes, the window, display start.
#include "machine/vesa.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "graphics/graphics_fixture.h"
#include "machine/machine.h"

namespace retrace::machine {
namespace {

// Segment and offset passed in ES:DI. The BIOS must build its far pointers from them, which is how
// a test recognises pointers into its own block.
constexpr std::uint16_t kInfoSegment = 0x3000;
constexpr std::uint16_t kInfoOffset = 0x0040;
// Fills blocks before a call so that bytes the BIOS did not write can be told apart.
constexpr std::uint8_t kSentinel = 0xAA;

// Reads low byte first; at + 1 must still lie inside the span.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// For a far pointer the low word is the offset and the high word the segment.
std::uint32_t Dword(std::span<const std::uint8_t> b, std::size_t at) {
    return Word(b, at) | static_cast<std::uint32_t>(Word(b, at + 2)) << 16;
}

// A far pointer into the caller's block, as an index into it.
std::size_t InBlock(std::uint32_t pointer) {
    // 0x30000140 gives index 0x100. An offset below the block's start wraps to a huge index, which
    // a comparison with the block size then catches.
    EXPECT_EQ(pointer >> 16, kInfoSegment);
    return (pointer & 0xFFFF) - kInfoOffset;
}

// ES:DI is set on every call, while es_di is the memory that stands behind that address; calls
// that exchange no block leave it empty.
Regs Call(Machine& pc, std::uint16_t ax, std::span<std::uint8_t> es_di = {}) {
    Regs r;
    r.ax = ax;
    r.es = kInfoSegment;
    r.di = kInfoOffset;
    pc.Int(0x10, r, es_di);
    return r;
}

// The mode number shares BX with flag bits: 0x8000 keeps the memory and 0x4000 asks for a linear
// frame buffer.
Regs SetMode(Machine& pc, std::uint16_t bx) {
    Regs r;
    r.ax = 0x4F02;
    r.bx = bx;
    pc.Int(0x10, r);
    return r;
}

// The subfunction goes in the high byte of BX and the window in the low byte. Subfunction 0 sets
// the position and 1 returns it in DX, so callers read the result from the returned registers.
Regs Window(Machine& pc, std::uint8_t sub, std::uint8_t window, std::uint16_t position) {
    Regs r;
    r.ax = 0x4F05;
    r.bx = static_cast<std::uint16_t>(sub << 8 | window);
    r.dx = position;
    pc.Int(0x10, r);
    return r;
}

// Keeps the last displayed frame.
class LastFrame : public HostLink {
  public:
    void FrameDone(const Frame& frame) override {
        mode = frame.mode;
        width = frame.width;
        height = frame.height;
        // The pixels are copied so that they can be examined after this callback has returned;
        // each new frame replaces the one before.
        pixels.assign(frame.pixels.begin(), frame.pixels.end());
    }
    std::uint16_t mode = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// Scales 6-bit DAC levels to 8 bits, rounding to the nearest by adding half the divisor: 63 gives
// 255, and 32 gives (8160 + 31) / 63 = 130.
std::uint32_t Rgb(const DacEntry& e) {
    auto s = [](std::uint8_t v) { return (v * 255u + 31u) / 63u; };
    return s(e.red) << 16 | s(e.green) << 8 | s(e.blue);
}

// AX returning unchanged, instead of the success code, is how a caller sees that nothing answered.
// The untouched signature gives GraphicsInit the same sign.
TEST(VesaInfo, WithoutVesaTheBlockAndAxStayAsTheyWere) {
    Machine pc(graphics::testing::Config(false), nullptr);
    std::array<std::uint8_t, 512> block;
    block.fill(kSentinel);
    std::copy_n("VBE2", 4, block.begin());
    const Regs r = Call(pc, 0x4F00, block);
    EXPECT_EQ(r.ax, 0x4F00);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "VBE2");
    EXPECT_TRUE(std::all_of(block.begin() + 4, block.end(), [](auto b) { return b == kSentinel; }));
    EXPECT_EQ(pc.vesa(), nullptr);
}

TEST(VesaInfo, Vbe2RequestGetsTheFullBlockWithListAndStringsInside) {
    Machine pc(graphics::testing::Config(true), nullptr);
    std::array<std::uint8_t, 512> block;
    block.fill(kSentinel);
    // This signature in the caller's block asks for the VBE 2 form of the answer; the next test
    // leaves it out.
    std::copy_n("VBE2", 4, block.begin());
    const Regs r = Call(pc, 0x4F00, block);
    EXPECT_EQ(r.ax, kVbeSuccess);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "VESA");
    EXPECT_EQ(Word(block, kVbeInfoVersion), 0x0200);
    // The field counts memory in 64 KB units.
    EXPECT_EQ(Word(block, kVbeInfoTotalMemory), kVesaMemorySize / 65536);
    std::size_t at = InBlock(Dword(block, kVbeInfoModeList));
    // The mode list is a run of words in the same order as kVesaModes, closed by an end mark.
    for (const VesaModeSpec& m : kVesaModes) {
        EXPECT_EQ(Word(block, at), m.number);
        at += 2;
    }
    EXPECT_EQ(Word(block, at), kVbeModeListEnd);
    for (std::size_t field :
         {kVbeInfoOemString, kVbeInfoVendorName, kVbeInfoProductName, kVbeInfoProductRevision}) {
        const std::size_t text = InBlock(Dword(block, field));
        // The strings must lie in the block's OEM data area. These two checks stop the test before
        // the pointer is used to read a string.
        ASSERT_GE(text, kVbeInfoOemData);
        ASSERT_LT(text, block.size());
        const std::string s(reinterpret_cast<const char*>(&block[text]));
        EXPECT_FALSE(s.empty());
        // Strictly less, so that the terminating zero is inside the block too.
        EXPECT_LT(text + s.size(), block.size());
    }
    // Nothing of the block keeps the caller's bytes.
    EXPECT_TRUE(std::none_of(block.begin(), block.end(), [](auto b) { return b == kSentinel; }));
}

TEST(VesaInfo, OlderCallerGetsTheShortBlock) {
    Machine pc(graphics::testing::Config(true), nullptr);
    std::array<std::uint8_t, 512> block;
    // With no VBE2 signature in the block, the caller counts as an older one whose buffer may end
    // at kVbe1InfoSize, so nothing may be written after that.
    block.fill(kSentinel);
    Call(pc, 0x4F00, block);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "VESA");
    EXPECT_TRUE(std::all_of(block.begin() + kVbe1InfoSize, block.end(),
                            [](auto b) { return b == kSentinel; }));
    // The short block has no room for the strings, so the pointer leads to the adapter's ROM
    // segment instead of the caller's memory.
    EXPECT_EQ(Dword(block, kVbeInfoOemString) >> 16, 0xC000u);  // in the BIOS ROM
}

TEST(VesaInfo, ModeInformationOfEveryMode) {
    Machine pc(graphics::testing::Config(true), nullptr);
    for (const VesaModeSpec& m : kVesaModes) {
        SCOPED_TRACE(m.number);
        std::array<std::uint8_t, 256> info;
        info.fill(kSentinel);
        Regs r;
        r.ax = 0x4F01;
        r.cx = m.number;
        pc.Int(0x10, r, info);
        ASSERT_EQ(r.ax, kVbeSuccess);
        EXPECT_EQ(Word(info, kModeInfoAttributes) & 0x19, 0x19);  // supported, colour, graphics
        // Window A exists and can be read and written; window B, in the next check, does not
        // exist.
        EXPECT_EQ(info[kModeInfoWindowAAttributes], 0x07);
        EXPECT_EQ(info[kModeInfoWindowBAttributes], 0);
        // Granularity and window size are in kilobytes, so window positions count 4 KB steps while
        // 64 KB is visible.
        EXPECT_EQ(Word(info, kModeInfoGranularity), 4);
        EXPECT_EQ(Word(info, kModeInfoWindowSize), 64);
        EXPECT_EQ(Word(info, kModeInfoWindowASegment), 0xA000);
        EXPECT_EQ(Dword(info, kModeInfoWindowFunction), kVbeWindowFunctionAddress);
        EXPECT_EQ(Word(info, kModeInfoBytesPerLine), m.width);
        EXPECT_EQ(Word(info, kModeInfoWidth), m.width);
        EXPECT_EQ(Word(info, kModeInfoHeight), m.height);
        EXPECT_EQ(info[kModeInfoBitsPerPixel], 8);
        EXPECT_EQ(info[kModeInfoMemoryModel], kMemoryModelPackedPixel);
        // Whole screens that fit in the memory, rounded down. The field holds one less than that
        // number, hence the + 1 in the check.
        const std::size_t pages = kVesaMemorySize / (std::size_t{m.width} * m.height);
        EXPECT_EQ(info[kModeInfoImagePages] + 1u, pages);
    }
    std::array<std::uint8_t, 256> info;
    info.fill(kSentinel);
    Regs r;
    r.ax = 0x4F01;
    r.cx = 0x102;  // 800x600 in 16 colours: not offered
    pc.Int(0x10, r, info);
    // A refused mode must also leave the caller's block as it was, which the last check confirms.
    EXPECT_EQ(r.ax, kVbeFailed);
    EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](auto b) { return b == kSentinel; }));
}

TEST(VesaModes, SetModeClearsUnlessToldToKeepAndRefusesLinear) {
    Machine pc(graphics::testing::Config(true), nullptr);
    EXPECT_EQ(SetMode(pc, 0x103).ax, kVbeSuccess);
    EXPECT_EQ(pc.vga().mode(), 0x103);
    EXPECT_EQ(pc.vga().banked_mode().width, 800);
    EXPECT_EQ(pc.vga().banked_mode().height, 600);
    // The pattern never contains zero, so a cleared byte cannot pass for a kept one.
    graphics::testing::FillFrameMemory(pc, kVesaMemorySize,
                                       [](std::size_t i) { return i % 251 + 1; });
    EXPECT_EQ(SetMode(pc, 0x8101).ax, kVbeSuccess);  // keep memory
    EXPECT_EQ(pc.vga().mode(), 0x101);
    // Byte 70000 lies beyond the first 64 KB, so this also shows that memory outside a single
    // window was kept. Its value is 222 + 1 = 223.
    EXPECT_EQ(pc.vga().video_memory()[70000], 70000 % 251 + 1);
    // A refused request must leave the current mode in place, here and for 0x104 below, after
    // which function 03 still reports 0x105.
    EXPECT_EQ(SetMode(pc, 0x4105).ax, kVbeFailed);
    EXPECT_EQ(pc.vga().mode(), 0x101);
    EXPECT_EQ(SetMode(pc, 0x105).ax, kVbeSuccess);
    EXPECT_TRUE(std::all_of(pc.vga().video_memory().begin(), pc.vga().video_memory().end(),
                            [](auto b) { return b == 0; }));
    EXPECT_EQ(SetMode(pc, 0x104).ax, kVbeFailed);

    Regs current;
    current.ax = 0x4F03;
    pc.Int(0x10, current);
    EXPECT_EQ(current.ax, kVbeSuccess);
    EXPECT_EQ(current.bx, 0x105);

    EXPECT_EQ(SetMode(pc, 0x13).ax, kVbeSuccess);  // the VGA's own mode through VESA
    EXPECT_EQ(pc.vga().mode(), 0x13);
    EXPECT_FALSE(pc.vga().banked());
    // The BIOS data area has to follow the change too, since programs may read the mode from
    // there.
    EXPECT_EQ(pc.bios_data()[kBdaVideoMode], 0x13);
}

TEST(VesaWindow, TheWindowShowsMemoryAtItsPosition) {
    Machine pc(graphics::testing::Config(true), nullptr);
    EXPECT_EQ(Window(pc, 0, 0, 16).ax, kVbeFailed);  // no banked mode yet
    SetMode(pc, 0x105);
    EXPECT_EQ(Window(pc, 0, 0, 16).ax, kVbeSuccess);  // 16 x 4 KB: the second 64 KB
    pc.WriteByte(kSegGraphics, 5, 0x5A);
    EXPECT_EQ(pc.vga().video_memory()[65536 + 5], 0x5A);
    EXPECT_EQ(pc.vga().video_memory()[5], 0);
    EXPECT_EQ(Window(pc, 1, 0, 0).dx, 16);
    // Position 15 starts at byte 61440, so byte 65541 is now seen at 65541 - 61440 = 4101.
    Window(pc, 0, 0, 15);  // 4 KB lower: the same byte is 4096 further into the window
    EXPECT_EQ(pc.ReadByte(kSegGraphics, 5 + 4096), 0x5A);
    EXPECT_EQ(pc.ReadByte(kSegGraphics, 5), 0);
    EXPECT_EQ(Window(pc, 0, 1, 0).ax, kVbeFailed);  // there is no window B
    EXPECT_EQ(Window(pc, 2, 0, 0).ax, kVbeFailed);

    // A window past the end of the memory reads FFh and keeps nothing.
    Window(pc, 0, 0, static_cast<std::uint16_t>(kVesaMemorySize / kVbeWindowGranularity));
    pc.WriteByte(kSegGraphics, 0, 0x11);
    EXPECT_EQ(pc.ReadByte(kSegGraphics, 0), 0xFF);
    // Only the three successful moves count: to 16, to 15 and past the end. The read and the
    // refused calls do not.
    EXPECT_EQ(pc.vesa()->window_moves(), 3u);
}

// The window function is called directly at the address given in the mode information. It takes BX
// and DX as function 05 does, without a function number in AX.
TEST(VesaWindow, DirectCallMovesTheWindowLikeFunction05) {
    Machine pc(graphics::testing::Config(true), nullptr);
    SetMode(pc, 0x101);
    Regs r;
    r.bx = 0x0000;
    r.dx = 32;
    pc.FarCall(kVbeWindowFunctionAddress, r);
    EXPECT_EQ(pc.vga().window_base(), 32 * kVbeWindowGranularity);
    Regs get;
    // Subfunction 1 in the high byte reads the position back into DX.
    get.bx = 0x0100;
    pc.FarCall(kVbeWindowFunctionAddress, get);
    EXPECT_EQ(get.dx, 32);
    Regs elsewhere;
    elsewhere.dx = 48;
    // Another address in the same segment is not the window function, so position 48 must not take
    // effect.
    pc.FarCall(0xC0001234, elsewhere);
    EXPECT_EQ(pc.vga().window_base(), 32 * kVbeWindowGranularity);

    // Without VESA nothing stands behind the address, but the call must still come back and use up
    // time.
    Machine plain(graphics::testing::Config(false), nullptr);
    const Time before = plain.now();
    plain.FarCall(kVbeWindowFunctionAddress, r);
    EXPECT_GT(plain.now(), before);  // the call returns at once, at a call's cost
}

TEST(VesaDisplay, FramesAreComposedAtTheModeSizeFromTheDisplayStart) {
    LastFrame host;
    Machine pc(graphics::testing::Config(true), &host);
    SetMode(pc, 0x103);
    const std::size_t pitch = 800;
    // 700 rows are just enough for 600 displayed rows starting at row 100. Neighbouring rows and
    // columns hold different values, so a start that is wrong by one row or pixel shows up.
    graphics::testing::FillFrameMemory(pc, 800 * 700, [](std::size_t i) {
        return static_cast<std::uint8_t>((i / 800 + i % 800 * 3) & 0xFF);
    });
    Regs start;
    start.ax = 0x4F07;
    start.bx = 0;
    // CX is the first displayed pixel in the line and DX the first displayed line.
    start.cx = 0;
    start.dx = 100;
    pc.Int(0x10, start);
    EXPECT_EQ(start.ax, kVbeSuccess);
    Regs get;
    get.ax = 0x4F07;
    get.bx = 1;
    pc.Int(0x10, get);
    EXPECT_EQ(get.dx, 100);
    EXPECT_EQ(get.cx, 0);
    // The start is latched at the next retrace and used from the frame after it.
    pc.WaitUntil(pc.now() + 3 * pc.vga().FramePeriod());
    // These must hold before the loop, which indexes the pixels by the expected size.
    ASSERT_EQ(host.mode, 0x103);
    ASSERT_EQ(host.width, 800);
    ASSERT_EQ(host.height, 600);
    const auto memory = pc.vga().video_memory();
    const auto& dac = pc.vga().dac();
    int mismatches = 0;
    for (std::size_t y = 0; y < 600; ++y) {
        for (std::size_t x = 0; x < 800; ++x) {
            const std::uint8_t index = memory[(y + 100) * pitch + x];
            // Mismatches are counted, not reported singly, because the frame has 480000 pixels.
            if (host.pixels[y * 800 + x] != Rgb(dac[index])) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);

    Regs wrong;
    wrong.ax = 0x4F07;
    wrong.bx = 0;
    wrong.cx = 800;  // past the end of a scan line
    pc.Int(0x10, wrong);
    EXPECT_EQ(wrong.ax, kVbeFailed);
}

// Checks both directions of the change: frames take the size of the banked mode first, then that
// of the text mode, and the display start is no longer accepted.
TEST(VesaDisplay, LeavingForTextModeComposesTextFramesAgain) {
    LastFrame host;
    Machine pc(graphics::testing::Config(true), &host);
    SetMode(pc, 0x100);
    pc.WaitUntil(pc.now() + 3 * pc.vga().FramePeriod());
    EXPECT_EQ(host.width, 640);
    EXPECT_EQ(host.height, 400);
    Regs text;
    // This is the plain video BIOS call for mode 3, not a VESA function, so the ordinary mode set
    // must also end the banked mode.
    text.ax = 0x0003;
    pc.Int(0x10, text);
    pc.WaitUntil(pc.now() + 3 * pc.vga().FramePeriod());
    EXPECT_EQ(host.mode, 3);
    // 80 columns of 9 dots make 720 and 25 rows of 16 lines make 400.
    EXPECT_EQ(host.width, 720);
    EXPECT_EQ(host.height, 400);
    Regs start;
    start.ax = 0x4F07;
    pc.Int(0x10, start);
    EXPECT_EQ(start.ax, kVbeFailed);
}

}  // namespace
}  // namespace retrace::machine
