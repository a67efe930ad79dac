// Byte runs, PixelAddress, PutPixel, VerticalLine, ClearPage and the display start.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/graphics_fixture.h"
#include "machine/vesa.h"

namespace retrace::graphics {
namespace {

using machine::kNanosecond;
using testing::Rig;

constexpr machine::Time kByte = 150 * kNanosecond;   // the default profile's video byte
constexpr machine::Time kDword = 300 * kNanosecond;  // and four-byte transfer

// A rig in mode 13h with the library's window on it.
struct Mode13Rig : Rig {
    Mode13Rig() {
        graphics.GraphicsInit();
        EXPECT_TRUE(graphics.SetGraphMode(0));
    }
    std::span<const std::uint8_t> window() const { return pc.vga().graphics_window(); }
};

// Byte runs: how many single bytes and four-byte units each routine moves, by the time it
// takes (nothing else moves the clock).
struct RunCase {
    const char* name;
    int routine;  // 0 CopyAlignDest, 1 CopyAlignSource, 2 FillAlignDest
    std::uint16_t offset;
    std::uint16_t count;
    // Single bytes before and after the aligned part, added together; bytes + 4 * dwords has to
    // equal count.
    int bytes;
    int dwords;
};

class ByteRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(ByteRuns, AlignOnTheVideoSideForRunsOfEightOrMore) {
    const RunCase& c = GetParam();
    Mode13Rig rig;
    std::vector<std::uint8_t> source(c.count);
    std::iota(source.begin(), source.end(), 1);
    // Gives every byte a value known from its offset, for the reads and for the check behind the
    // run. It is done before the clock is read, because the fill itself takes machine time.
    testing::FillFrameMemory(rig.pc, kWindowBytes, [](std::size_t i) { return i & 0xFF; });
    std::vector<std::uint8_t> read(c.count);
    const machine::Time before = rig.pc.now();
    switch (c.routine) {
        case 0:
            rig.graphics.CopyAlignDest(source.data(), c.offset, c.count);
            break;
        case 1:
            rig.graphics.CopyAlignSource(c.offset, read.data(), c.count);
            break;
        default:
            rig.graphics.FillAlignDest(c.offset, c.count, 0xEE);
            break;
    }
    // Nine bytes to offset 1 take three bytes up to offset 4, one four-byte unit and two bytes: 5
    // * 150 + 300 = 1050 ns.
    EXPECT_EQ(rig.pc.now() - before, c.bytes * kByte + c.dwords * kDword);
    for (std::size_t i = 0; i < c.count; ++i) {
        const std::uint8_t at = rig.window()[c.offset + i];
        switch (c.routine) {
            case 0:
                EXPECT_EQ(at, source[i]) << i;
                break;
            case 1:
                EXPECT_EQ(read[i], (c.offset + i) & 0xFF) << i;
                break;
            default:
                EXPECT_EQ(at, 0xEE) << i;
                break;
        }
    }
    // The first byte after the run has to keep its old value.
    EXPECT_EQ(rig.window()[c.offset + c.count], (c.offset + c.count) & 0xFF);
}

// At offset 5, thirteen bytes split into three up to offset 8, two units up to 16 and two left
// over. Runs below eight skip the alignment step, so seven bytes are simply one unit and three
// bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ByteRuns,
                         ::testing::Values(RunCase{"CopyNineToOffsetOne", 0, 1, 9, 5, 1},
                                           RunCase{"CopySevenToOffsetOne", 0, 1, 7, 3, 1},
                                           RunCase{"CopyEightAligned", 0, 4, 8, 0, 2},
                                           RunCase{"CopyEightToOffsetThree", 0, 3, 8, 1 + 3, 1},
                                           RunCase{"ReadNineFromOffsetTwo", 1, 2, 9, 2 + 3, 1},
                                           RunCase{"FillNothing", 2, 5, 0, 0, 0},
                                           RunCase{"FillThirteenAtOffsetFive", 2, 5, 13, 3 + 2, 2},
                                           RunCase{"FillThreeAtOffsetOne", 2, 1, 3, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PutPixel, ClippedToTheViewport) {
    Mode13Rig rig;
    Graphics& g = rig.graphics;
    ASSERT_TRUE(g.SetViewport(10, 20, 109, 119, 1));  // maxX = maxY = 99
    struct Probe {
        int x, y;
        bool drawn;
    };
    for (const Probe& p : {Probe{99, 0, true}, Probe{100, 0, false}, Probe{-1, 5, false},
                           Probe{0, 99, true}, Probe{0, 100, false}, Probe{5, -1, false}}) {
        g.PutPixel(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y), 9);
        // The place where the pixel would land without clipping, so a refused one is looked for
        // where it would do harm: (-1, 5) is column 9 of row 25.
        const std::size_t at = static_cast<std::size_t>(p.y + 20) * 320 + (p.x + 10);
        EXPECT_EQ(rig.window()[at] == 9, p.drawn) << p.x << "," << p.y;
    }
    // Without clipping any row is drawn, and only the line's end stops a pixel.
    ASSERT_TRUE(g.SetViewport(10, 20, 109, 119, 0));
    g.PutPixel(0, 150, 7);
    EXPECT_EQ(rig.window()[170 * 320 + 10], 7);
    g.PutPixel(310, 0, 7);  // 10 + 310 = 320: past the end of the line
    // Row 20, column 320 is the same address as the start of row 21, where an unchecked pixel
    // would wrap to.
    EXPECT_EQ(rig.window()[21 * 320], 0);
}

TEST(PutPixel, XorTwiceLeavesThePixel) {
    Mode13Rig rig;
    Graphics& g = rig.graphics;
    g.PutPixel(5, 5, 0x3C);
    g.SetWriteMode(1);
    g.PutPixel(5, 5, 0x0F);
    // 3Ch xor 0Fh is 33h, and a second xor with 0Fh brings back 3Ch.
    EXPECT_EQ(rig.window()[5 * 320 + 5], 0x33);
    g.PutPixel(5, 5, 0x0F);
    EXPECT_EQ(rig.window()[5 * 320 + 5], 0x3C);
}

struct VerticalCase {
    const char* name;
    bool clip;
    int y, length;
    // With rows = 0 nothing may be drawn, and first_row does not matter.
    int first_row, rows;  // rows drawn
};

class VerticalLines : public ::testing::TestWithParam<VerticalCase> {};

TEST_P(VerticalLines, DrawTheirRowsOnly) {
    const VerticalCase& c = GetParam();
    Mode13Rig rig;
    Graphics& g = rig.graphics;
    ASSERT_TRUE(g.SetViewport(0, 0, 319, 199, c.clip ? 1 : 0));
    g.VerticalLine(40, static_cast<std::int16_t>(c.y), static_cast<std::int16_t>(c.length), 5);
    // Nothing anywhere in the window but the line's own pixels.
    const auto w = rig.window();
    // The loop covers the whole window, so a line running past row 199 into the bytes behind the
    // screen is caught too.
    for (std::size_t i = 0; i < w.size(); ++i) {
        const int row = static_cast<int>(i / 320);
        const bool inside = i % 320 == 40 && row >= c.first_row && row < c.first_row + c.rows;
        EXPECT_EQ(w[i] == 5, inside) << i;
    }
}

// Five pixels from row -3 leave rows 0 and 1, and fifty from row 190 leave ten. Without clipping
// the screen height of 200 still limits the line, so a start at row 230 draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerticalLines,
    ::testing::Values(VerticalCase{"AboveTheTop", true, -3, 5, 0, 2},
                      VerticalCase{"ClippedAtTheBottom", true, 190, 50, 190, 10},
                      VerticalCase{"StartingAtTheLimit", true, 200, 5, 0, 0},
                      VerticalCase{"StartingBelowTheLimit", false, 230, 5, 0, 0},
                      VerticalCase{"ScreenHeightLimitsUnclipped", false, 195, 50, 195, 5},
                      VerticalCase{"LengthZero", true, 0, 0, 0, 0},
                      VerticalCase{"NegativeLength", true, 10, -4, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerticalLine, StepsTheBankAfterEveryPixelThatCarries) {
    Rig rig;
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    ASSERT_TRUE(g.SetGraphMode(4));  // 1024 bytes a line: bank 1 starts at row 64
    int steps = 0;
    // Counts the bank steps and still has to change the bank itself, since it takes the place of
    // the installed routine.
    g.ops().next_bank = [&] {
        ++steps;
        g.SetBank(static_cast<std::uint16_t>(g.current_bank() + 1));
    };
    g.VerticalLine(3, 60, 4, 1);  // rows 60-63: the step after row 63 carries
    EXPECT_EQ(steps, 1);
    // The window is already in bank 1 although no pixel was drawn there, because the step follows
    // the pixel.
    EXPECT_EQ(g.current_bank(), 1);
    g.VerticalLine(3, 0, 768, 2);  // the whole height: banks 0 to 11, a carry every 64 rows
    // 768 rows at 64 to a bank give twelve carries, the last one after row 767. The line starts
    // while bank 1 is selected, so VerticalLine has to choose its own first bank.
    EXPECT_EQ(steps, 1 + 12);
    const auto memory = rig.pc.vga().video_memory();
    for (int row = 0; row < 768; ++row) EXPECT_EQ(memory[row * 1024 + 3], 2) << row;
}

// ClearPage: the bytes it clears, and the NextBank calls between them.
struct ClearCase {
    const char* name;
    std::size_t row;  // of the mode table
    int page_row;
    // One entry per bank touched, in order; the entries add up to one page.
    std::vector<std::size_t> parts;  // bytes cleared in each bank
};

class ClearPages : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearPages, ClearExactlyThePage) {
    const ClearCase& c = GetParam();
    Rig rig;
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    ASSERT_TRUE(g.SetGraphMode(c.row));
    const bool banked = g.banked_mode() != 0;
    const std::size_t bytes = banked ? machine::kVesaMemorySize : kWindowBytes;
    // The fill is not zero, so a zero byte found later was cleared by the call under test.
    testing::FillFrameMemory(rig.pc, bytes, [](std::size_t) { return 0x77; });
    g.SetPageStartRow(static_cast<std::int16_t>(c.page_row));
    std::vector<std::size_t> parts;
    auto count_zero_bytes = [&] {
        const auto m = testing::FrameMemory(rig.pc);
        return static_cast<std::size_t>(std::count(m.begin(), m.end(), 0));
    };
    std::size_t cleared = 0;
    // Each bank change closes one part: the zeros gained since the previous change are the bytes
    // cleared in the bank being left. The bank is switched afterwards, as the clearing relies on
    // it.
    g.ops().next_bank = [&] {
        const std::size_t now = count_zero_bytes();
        parts.push_back(now - cleared);
        cleared = now;
        g.SetBank(static_cast<std::uint16_t>(g.current_bank() + 1));
    };
    g.ops().clear_page();
    // No bank change follows the last part, so it is counted once the call has returned.
    parts.push_back(count_zero_bytes() - cleared);
    EXPECT_EQ(parts, c.parts);
    const std::size_t first = static_cast<std::size_t>(c.page_row) * g.bytes_per_line();
    const std::size_t end =
        first + static_cast<std::size_t>(g.screen_height()) * g.bytes_per_line();
    const auto m = testing::FrameMemory(rig.pc);
    // Checks both edges of the page from each side. For a page at offset 0 there is no byte before
    // it, and subtracting (first > 0) keeps the unsigned index from wrapping.
    for (std::size_t i : {first - (first > 0), first, end - 1, end}) {
        // A page can end exactly where the memory does, and then there is no byte behind it to
        // check.
        if (i >= m.size()) continue;
        EXPECT_EQ(m[i] == 0, i >= first && i < end) << i;
    }
}

// 640 * 480 is 307200 bytes, four full banks and 45056 more. The second page ends at 614400, which
// is 24576 bytes into bank 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearPages,
    ::testing::Values(
        ClearCase{"Banked640x480", 2, 0, {65536, 65536, 65536, 65536, 45056}},
        // The second page of 640x480 starts 307200 bytes in, 20480 bytes before bank 4 ends.
        ClearCase{"SecondPage640x480", 2, 480, {20480, 65536, 65536, 65536, 65536, 24576}},
        ClearCase{"Mode13h", 0, 0, {64000}}, ClearCase{"Mode13hFromRowThree", 0, 3, {64000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetVesaDisplayStart, MovesTheDisplayToTheRow) {
    Rig rig;
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    ASSERT_TRUE(g.SetGraphMode(3));
    g.ops().set_vesa_display_start(600);
    // The adapter reports its start as a linear offset: row 600 at 800 bytes a line is 480000, the
    // first byte below a full 800x600 screen.
    EXPECT_EQ(rig.pc.vga().banked_start(), 600u * 800u);
}

}  // namespace
}  // namespace retrace::graphics
