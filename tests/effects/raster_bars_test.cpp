#include "effects/raster_bars.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/effects_fixture.h"
#include "effects/palette.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace retrace::effects {
namespace {

using machine::InputEvent;
using machine::KeyStroke;
using machine::Machine;
using machine::Time;

constexpr KeyStroke kKeyA{0x1E, 'a'};
constexpr KeyStroke kKeyB{0x30, 'b'};
constexpr KeyStroke kKeyZ{0x2C, 'z'};
constexpr KeyStroke kCursorDown{0x50, 0x00};
constexpr KeyStroke kF1{0x3B, 0x00};
// Sampled away from column 0, where the console's cursor blinks after the mode set.
constexpr int kSampleX = 400;

std::uint16_t Head(const Machine& pc) {
    return static_cast<std::uint16_t>(pc.bios_data()[machine::kBdaKeyboardHead] |
                                      pc.bios_data()[machine::kBdaKeyboardHead + 1] << 8);
}
std::uint16_t Tail(const Machine& pc) {
    return static_cast<std::uint16_t>(pc.bios_data()[machine::kBdaKeyboardTail] |
                                      pc.bios_data()[machine::kBdaKeyboardTail + 1] << 8);
}

void Press(Machine& pc, Time at, KeyStroke key) {
    pc.ScheduleInput({at, InputEvent::Kind::Press, key});
}

// An empty text screen without a cursor: every dot of every scan line shows colour 0, so each
// line is drawn in DAC entry 0 as it stood when the line began. The mode set falls in frame 0,
// whose rest is blank; the effect starts with frame 1.
void BlankTextScreen(Machine& pc) {
    machine::Regs mode;
    mode.ax = machine::kModeText;
    pc.Int(0x10, mode);
    machine::Regs cursor;
    cursor.set_ah(0x01);
    cursor.cx = 0x2607;
    pc.Int(0x10, cursor);
}

// The red level the band gives scan line `line` in a frame whose offset is d; -1 outside it.
int ExpectedRed(int line, int d) {
    const int k = line - (d + 1);
    if (k < 0 || k >= kBandLines) return -1;
    return k < 64 ? k : kBandLines - 1 - k;
}

// Frame by frame, from the first frame with a band: frame j of the effect must show its band
// for d = table[j mod 128], one red step per scan line, and black elsewhere. Returns the number
// of band frames checked.
int CheckBands(const std::vector<testing::FrameSummary>& frames) {
    const BarOffsetTable table = ComputeBarOffsetTable();
    const std::uint32_t black = testing::Rgb(0, 0, 0);
    std::size_t first = 0;
    while (first < frames.size() &&
           std::all_of(frames[first].line_colour.begin(), frames[first].line_colour.end(),
                       [&](std::uint32_t c) { return c == black; })) {
        ++first;
    }
    int checked = 0;
    for (std::size_t i = first; i < frames.size(); ++i) {
        const auto& f = frames[i];
        const bool any = std::any_of(f.line_colour.begin(), f.line_colour.end(),
                                     [&](std::uint32_t c) { return c != black; });
        if (!any) break;
        const int d = table[checked % kBarCycleFrames];
        for (int y = 0; y < machine::kDisplayedLines; ++y) {
            const int red = ExpectedRed(y, d);
            const std::uint32_t want =
                red < 0 ? black : testing::Rgb(static_cast<std::uint8_t>(red), 0, 0);
            EXPECT_EQ(f.line_colour[y], want) << "effect frame " << checked << " line " << y;
            EXPECT_TRUE(f.line_uniform[y]) << "effect frame " << checked << " line " << y;
            if (::testing::Test::HasFailure()) return checked;
        }
        ++checked;
    }
    return checked;
}

TEST(BarOffsetTable, TellingEntries) {
    const BarOffsetTable t = ComputeBarOffsetTable();
    const std::pair<int, int> cases[] = {{0, 135},  {1, 141},  {16, 230}, {31, 269}, {32, 269},
                                         {33, 269}, {64, 135}, {94, 0},   {95, 0},   {96, 0},
                                         {97, 0},   {98, 0},   {127, 128}};
    for (const auto& [i, entry] : cases) EXPECT_EQ(t[i], entry) << "index " << i;
    // The lowest band ends on scan line 397, inside the 400 displayed lines.
    for (const std::uint16_t d : t) EXPECT_LE(d + kBandLines, machine::kDisplayedLines - 3);
    EXPECT_EQ(*std::max_element(t.begin(), t.end()), 269);
}

TEST(RasterBars, EveryFrameShowsItsBandLineByLineThroughTwoCycles) {
    testing::FrameRecorder recorder(false, kSampleX);
    Machine pc(machine::MachineConfig{}, &recorder);
    BlankTextScreen(pc);
    TitleRasterBars bars(pc);
    // 258 frames of the effect: the index wraps twice (frames 128 and 256 use entry 0 again).
    const Time key_at = pc.vga().FramePeriod() * 259 + pc.vga().FramePeriod() / 2;
    Press(pc, key_at, kKeyA);
    bars.RasterBars();
    pc.WaitUntil(pc.now() + 2 * pc.vga().FramePeriod());
    EXPECT_EQ(bars.bar_offset_table(), ComputeBarOffsetTable());
    const int frames = CheckBands(recorder.frames());
    EXPECT_GE(frames, 258);
    EXPECT_EQ(frames, bars.frame_counter());
}

TEST(RasterBars, AKeyAlreadyWaitingShowsExactlyOneBand) {
    testing::FrameRecorder recorder(false, kSampleX);
    Machine pc(machine::MachineConfig{}, &recorder);
    BlankTextScreen(pc);
    Press(pc, 0, kKeyA);
    pc.WaitUntil(machine::kMillisecond);
    ASSERT_NE(Head(pc), Tail(pc));
    TitleRasterBars bars(pc);
    bars.RasterBars();
    EXPECT_EQ(bars.frame_counter(), 1);
    EXPECT_LT(pc.now(), 2 * pc.vga().FramePeriod());
    pc.WaitUntil(pc.now() + 3 * pc.vga().FramePeriod());
    EXPECT_EQ(CheckBands(recorder.frames()), 1);
    EXPECT_EQ(Head(pc), Tail(pc));
}

struct KeysCase {
    const char* name;
    std::vector<KeyStroke> keys;
};

// Whatever arrives during one frame is dropped whole; the next key read gets only what is typed
// after the effect.
TEST(RasterBars, KeysOfOneFrameAreAllDiscarded) {
    const std::vector<KeysCase> cases = {
        {"one letter", {kKeyA}},
        {"three letters", {kKeyA, kKeyB, kKeyA}},
        {"cursor down", {kCursorDown}},
        {"letter and function key", {kKeyB, kF1}},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine pc(machine::MachineConfig{}, nullptr);
        machine::Runtime runtime(pc);
        machine::Console console(pc, runtime);
        const Time at = 10 * pc.vga().FramePeriod() + pc.vga().FramePeriod() / 3;
        for (const KeyStroke& k : c.keys) Press(pc, at, k);
        TitleRasterBars bars(pc);
        bars.RasterBars();
        EXPECT_EQ(Head(pc), Tail(pc));
        EXPECT_FALSE(console.KeyPressed());
        EXPECT_LT(pc.now(), at + pc.vga().FramePeriod());
        Press(pc, pc.now() + machine::kMillisecond, kKeyZ);
        EXPECT_EQ(console.ReadKey(), 'z');
        EXPECT_TRUE(pc.interrupts_enabled());
    }
}

TEST(RasterBars, AKeyInTheRisingHalfEndsAfterTheWholeBandWithColourZeroBlack) {
    testing::FrameRecorder recorder(false, kSampleX);
    Machine pc(machine::MachineConfig{}, &recorder);
    BlankTextScreen(pc);
    TitleRasterBars bars(pc);
    // Effect frame 4 (d = 148) is displayed in machine frame 5; its band's rising half covers
    // lines 149 to 212.
    const BarOffsetTable table = ComputeBarOffsetTable();
    const Time period = pc.vga().FramePeriod();
    const Time line = period / machine::kLinesPerFrame;
    const Time key_at = 5 * period + (table[4] + 30) * line;
    Press(pc, key_at, kKeyA);
    bars.RasterBars();
    EXPECT_EQ(bars.frame_counter(), 5);
    const auto& dac0 = pc.vga().dac()[0];
    EXPECT_EQ(dac0.red, 0);
    EXPECT_EQ(dac0.green, 0);
    EXPECT_EQ(dac0.blue, 0);
    // The band's last line was written before the key was seen.
    EXPECT_GT(pc.now(), 5 * period + (table[4] + kBandLines) * line);
    pc.WaitUntil(pc.now() + 2 * period);
    EXPECT_EQ(CheckBands(recorder.frames()), 5);
}

// The music's tick stays due while the band holds interrupts off and is taken at the STI after
// it: none is lost, none waits longer than a frame, and none runs while the band is on screen.
TEST(RasterBars, TimerTicksAreHeldToTheEndOfEachBandAndNoneIsLost) {
    Machine pc(machine::MachineConfig{}, nullptr);
    struct Call {
        Time at;
        std::uint8_t red;
    };
    std::vector<Call> calls;
    pc.DosSetVector(0x1C, pc.MakeVector([&] {
        calls.push_back({pc.now(), pc.vga().dac()[0].red});
    }));
    const Time start = pc.now();
    const Time key_at = 3 * machine::kSecond + 123 * machine::kMillisecond;
    Press(pc, key_at, kKeyA);
    TitleRasterBars bars(pc);
    bars.RasterBars();
    const Time tick = static_cast<Time>(static_cast<machine::Wide>(machine::kPitDivisor) *
                                        machine::kSecond / machine::kPitInputHz);
    const std::uint64_t due = static_cast<std::uint64_t>(pc.now() / tick);
    std::uint32_t bda_ticks = 0;
    for (int i = 0; i < 4; ++i) bda_ticks |= pc.bios_data()[machine::kBdaTickCount + i] << (8 * i);
    EXPECT_EQ(bda_ticks, due);
    EXPECT_EQ(calls.size(), due);
    EXPECT_GE(calls.size(), 56u);  // 3.1 s at 18.2 per second
    int held = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const Time due_at = static_cast<Time>(k + 1) * tick;
        if (due_at < start) continue;
        EXPECT_GE(calls[k].at, due_at) << k;
        EXPECT_LE(calls[k].at - due_at, pc.vga().FramePeriod()) << k;
        EXPECT_EQ(calls[k].red, 0) << "tick " << k << " ran during a band";
        if (calls[k].at - due_at > 100 * machine::kMicrosecond) ++held;
    }
    EXPECT_GT(held, static_cast<int>(calls.size()) / 2);
}

}  // namespace
}  // namespace retrace::effects
