/*
 * Runs the intro on a simulated machine with scheduled keys and checks what reaches the screen,
 * how long it takes and which keys are left over. ShowIntro returns only after its second wait for
 * a key, so tests queue their keys before calling it. Where the screen matters, the recorder keeps
 * frames with their completion times, and the tests sort them by the key times into picture, melt
 * and black screen. The MeltPicture tests need no keys: they put the pixels straight into the
 * frame buffer and run the melt alone.
 */
#include "effects/intro.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/effects_fixture.h"
#include "effects/pcx.h"
#include "effects/raster_bars.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace retrace::effects {
namespace {

using machine::InputEvent;
using machine::KeyStroke;
using machine::Machine;
using machine::Time;

constexpr KeyStroke kEnter{0x1C, 0x0D};
constexpr KeyStroke kSpace{0x39, ' '};
// The character is 0, which makes this an extended key: the console hands over its scan code in a
// separate read.
constexpr KeyStroke kCursorDown{0x50, 0x00};
// Reads the melt makes besides its stores: one per column per pass.
constexpr std::uint32_t kMeltReads = 198 * 320;
// The melt and the black fill after it, with room to spare, on the default profile.
constexpr Time kSecondOfMelt = machine::kSecond;

// This only queues the key. The time is absolute machine time, and the key arrives when the
// simulated clock gets there.
void Press(Machine& pc, Time at, KeyStroke key) {
    pc.ScheduleInput({at, InputEvent::Kind::Press, key});
}

// Copies the 64,000 displayed bytes and leaves out the rest of the 64 KB window.
std::vector<std::uint8_t> Window(const Machine& pc) {
    const auto w = pc.vga().graphics_window();
    return {w.begin(), w.begin() + testing::kPixels};
}

// One machine, its console and an intro showing the pattern picture.
struct IntroRig {
    // The order of the members matters: file is encoded from picture, pc is given the recorder's
    // address, and intro is given pc, console and file.
    testing::Picture picture;
    std::vector<std::uint8_t> file;
    testing::FrameRecorder recorder;
    Machine pc;
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    Intro intro{pc, console, file};

    // Tests that look at the pixels of recorded frames pass true for keep_pictures; the others go
    // without them.
    explicit IntroRig(bool keep_pictures = false,
                      testing::Picture shown = testing::PatternPicture())
        : picture(std::move(shown)),
          file(testing::EncodePcx(picture)),
          recorder(keep_pictures),
          pc(machine::MachineConfig{}, &recorder) {}
    // Stores the pixels only. The picture's palette is not loaded, so the screen shows them in
    // whatever colours the DAC holds after the mode switch.
    void ShowPictureInFrameBuffer() {
        SetVideoMode(pc, machine::kModeGraphics);
        auto w = pc.vga_for_test().graphics_window();
        std::copy(picture.pixels.begin(), picture.pixels.end(), w.begin());
    }
};

TEST(MeltPicture, LeavesRowZeroAndStripesOfRowOne) {
    IntroRig rig;
    rig.ShowPictureInFrameBuffer();
    rig.intro.MeltPicture();
    const auto after = Window(rig.pc);
    for (int y = 0; y < testing::kHeight; ++y) {
        // Rows 1 to 199 all end as copies of the picture's row 1, and row 0 keeps its own pixels.
        const int source_row = y == 0 ? 0 : 1;
        for (int x = 0; x < testing::kWidth; ++x) {
            ASSERT_EQ(after[y * 320 + x], rig.picture.at(x, source_row)) << x << "," << y;
        }
    }
}

TEST(MeltPicture, LastsAsLongAsItsByteStoresAndIsSeenFrameByFrame) {
    IntroRig rig(true);
    rig.ShowPictureInFrameBuffer();
    // Lets the mode switch and the pixel copy pass through the display first, so that the frames
    // counted from here start from the whole picture.
    rig.pc.WaitUntil(rig.pc.now() + 2 * rig.pc.vga().FramePeriod());
    const std::size_t frames_before = rig.recorder.frames().size();
    const Time start = rig.pc.now();
    rig.intro.MeltPicture();
    const Time duration = rig.pc.now() - start;
    const Time byte = rig.pc.profile().video_byte;
    EXPECT_GE(duration, static_cast<Time>(kMeltByteWrites) * byte);
    // The stores alone give the lower limit. The upper one adds a read for each of the 198 * 320 =
    // 63,360 column steps, as if each cost as much as a store.
    EXPECT_LE(duration, static_cast<Time>(kMeltByteWrites + kMeltReads) * byte);

    // About a second at 70 frames per second; in each frame the top of the picture is still in
    // place while streaks grow from below, and the intact part shrinks from frame to frame.
    const auto& frames = rig.recorder.frames();
    ASSERT_GE(frames.size() - frames_before, 60u);
    int previous_intact = testing::kHeight;
    int shrinking = 0;
    for (std::size_t i = frames_before; i < frames.size(); ++i) {
        const auto& shown = frames[i].picture;
        ASSERT_EQ(shown.size(), testing::kPixels);
        // Rows shown exactly as the picture, counted from the top.
        int intact = 0;
        // The expected colour goes through the machine's DAC and not the picture's palette, which
        // this test never loads. It is read after the melt, so the comparison counts on the DAC
        // staying the same throughout.
        auto colour = [&](int x, int y) {
            const auto& dac = rig.pc.vga().dac()[rig.picture.at(x, y)];
            return testing::Rgb(dac.red, dac.green, dac.blue);
        };
        for (; intact < testing::kHeight; ++intact) {
            bool same = true;
            for (int x = 0; x < testing::kWidth && same; ++x) {
                same = shown[intact * 320 + x] == colour(x, intact);
            }
            if (!same) break;
        }
        // Row 0 is never overwritten, so at least one row matches even in the last frame.
        EXPECT_GE(intact, 1);
        EXPECT_LE(intact, previous_intact);
        if (intact < previous_intact) ++shrinking;
        previous_intact = intact;
    }
    // Equal counts in neighbouring frames are allowed above, so this makes sure that the melt
    // really advances in most of its roughly 70 frames.
    EXPECT_GE(shrinking, 50);
}

TEST(ShowIntro, RunsFromPictureThroughMeltToTextMode) {
    IntroRig rig(true);
    const Time first_key = 200 * machine::kMillisecond;
    // The melt starts at 200 ms and takes about a second, so this key arrives well after the
    // screen has turned black.
    const Time second_key = 2 * machine::kSecond;
    Press(rig.pc, first_key, kEnter);
    Press(rig.pc, second_key, kSpace);
    rig.intro.ShowIntro();
    EXPECT_GE(rig.pc.now(), second_key);
    // Nothing but the mode switch and the text reset may follow the second key, hence the tight
    // limit of one millisecond.
    EXPECT_LT(rig.pc.now(), second_key + machine::kMillisecond);
    EXPECT_EQ(rig.pc.vga().mode(), machine::kModeText);
    // Both cursor bytes at 0 put the cursor in the top left corner, and attribute 07h is light
    // grey on black.
    EXPECT_EQ(rig.pc.bios_data()[machine::kBdaCursorPosition], 0);
    EXPECT_EQ(rig.pc.bios_data()[machine::kBdaCursorPosition + 1], 0);
    EXPECT_EQ(rig.console.text_attr(), 0x07);
    // Both keys are gone: the console's and the BIOS's.
    EXPECT_FALSE(rig.console.KeyPressed());
    PaletteBuffer want{};
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = rig.picture.palette[i] >> 2;
    EXPECT_EQ(rig.intro.palette(), want);

    // The screens in order: the picture in its colours until the first key, then melting, then
    // black until the second key.
    const auto& frames = rig.recorder.frames();
    auto own_colour = [&](const std::vector<std::uint32_t>& shown) {
        for (int y = 0; y < testing::kHeight; ++y) {
            for (int x = 0; x < testing::kWidth; ++x) {
                const std::uint8_t i = rig.picture.at(x, y);
                const std::uint32_t want_rgb =
                    testing::Rgb(want[i * 3], want[i * 3 + 1], want[i * 3 + 2]);
                if (shown[y * 320 + x] != want_rgb) return false;
            }
        }
        return true;
    };
    auto black = [](const std::vector<std::uint32_t>& shown) {
        return std::all_of(shown.begin(), shown.end(), [](std::uint32_t c) { return c == 0; });
    };
    int picture_frames = 0, black_frames = 0;
    for (const auto& f : frames) {
        if (f.mode != machine::kModeGraphics || f.picture.empty()) continue;
        // The first 100 ms are left out because the picture is still being decoded then, in
        // colours that are not yet its own.
        if (f.completed > 100 * machine::kMillisecond && f.completed < first_key) {
            EXPECT_TRUE(own_colour(f.picture)) << "frame " << f.index;
            ++picture_frames;
        }
        if (f.completed > first_key + kSecondOfMelt && f.completed < second_key) {
            EXPECT_TRUE(black(f.picture)) << "frame " << f.index;
            ++black_frames;
        }
    }
    // From 100 to 200 ms about 7 frames end at 70 Hz; from 1.2 to 2 s about 56 do. Both minimums
    // stay a little below that, and they keep the loop from passing without having checked a
    // frame.
    EXPECT_GE(picture_frames, 5);
    EXPECT_GE(black_frames, 50);
}

TEST(ShowIntro, TheRampStoresOnlyTheLowSixBitsOfItsBlue) {
    // While the picture decodes, its pixels show in the ramp's colours: entry 128 is
    // (16, 32, 64 -> 0), entry 50 the dark blue (6, 12, 25).
    testing::Picture flat = testing::PatternPicture();
    // With every pixel at entry 128, each one decoded before the palette is loaded shows that ramp
    // colour.
    flat.pixels.assign(testing::kPixels, 128);
    IntroRig rig(true, flat);
    Press(rig.pc, 100 * machine::kMillisecond, kEnter);
    // Both keys arrive at the same moment: the first ends the picture and the second already waits
    // when the black screen comes up.
    Press(rig.pc, 100 * machine::kMillisecond, kEnter);
    rig.intro.ShowIntro();
    // The blue would be 64, which has only bit 6 set, so its low six bits are 0.
    const std::uint32_t ramp128 = testing::Rgb(16, 32, 0);
    int seen = 0;
    for (const auto& f : rig.recorder.frames()) {
        if (f.mode != machine::kModeGraphics || f.picture.empty()) continue;
        seen += static_cast<int>(std::count(f.picture.begin(), f.picture.end(), ramp128));
    }
    EXPECT_GT(seen, 0);
}

TEST(ShowIntro, AKeyDuringTheMeltPassesTheBlackScreenAtOnce) {
    IntroRig rig;
    const Time first_key = 100 * machine::kMillisecond;
    Press(rig.pc, first_key, kEnter);
    // 400 ms after the first key the melt, about a second long, is still running.
    Press(rig.pc, first_key + 400 * machine::kMillisecond, kSpace);
    rig.intro.ShowIntro();
    // The melt, the black fill, the key already waiting, the mode set.
    const Time byte = rig.pc.profile().video_byte;
    // Adds up all the work after the first key: the melt's stores and reads, then 64,000 stores
    // for the black fill. Any wait for a key would break the limit below.
    const Time melt_and_fill = static_cast<Time>(kMeltByteWrites + kMeltReads + 64000) * byte;
    EXPECT_LT(rig.pc.now(), first_key + melt_and_fill + machine::kMillisecond);
    EXPECT_EQ(rig.pc.vga().mode(), machine::kModeText);
    EXPECT_FALSE(rig.console.KeyPressed());
}

TEST(ShowIntro, ASecondKeyDuringTheMeltEndsTheRasterBarsAfterOneFrame) {
    IntroRig rig;
    const Time first_key = 100 * machine::kMillisecond;
    Press(rig.pc, first_key, kEnter);
    Press(rig.pc, first_key + 300 * machine::kMillisecond, kSpace);
    // ShowIntro uses up the two earlier keys, so this one stays queued for the raster bars.
    Press(rig.pc, first_key + 500 * machine::kMillisecond, kEnter);
    rig.intro.ShowIntro();
    ASSERT_TRUE(rig.console.KeyPressed());
    const Time before = rig.pc.now();
    TitleRasterBars bars(rig.pc);
    bars.RasterBars();
    // The key is already there when the bars start, yet one frame is still drawn before they stop
    // and take it.
    EXPECT_EQ(bars.frame_counter(), 1);
    EXPECT_LT(rig.pc.now() - before, 3 * rig.pc.vga().FramePeriod());
    EXPECT_FALSE(rig.console.KeyPressed());
}

TEST(ShowIntro, AnExtendedKeyAtThePictureLeavesItsScanCodeForTheNextRead) {
    IntroRig rig;
    Press(rig.pc, 100 * machine::kMillisecond, kCursorDown);
    const Time second_key = 1500 * machine::kMillisecond;
    Press(rig.pc, second_key, kSpace);
    rig.intro.ShowIntro();
    // The scan code left over from the picture does not end the black screen: the intro still runs
    // until the second key.
    ASSERT_GE(rig.pc.now(), second_key);
    EXPECT_TRUE(rig.console.KeyPressed());
    const Time before = rig.pc.now();
    EXPECT_EQ(rig.console.ReadKey(), kCursorDown.scan);
    // The clock has not moved, so the read returned the pending scan code without waiting for a
    // key.
    EXPECT_EQ(rig.pc.now(), before);
}

// The catalogue's picture, when this build carries it: its entry 0 is black, so the fill after
// the melt turns the whole screen black.
TEST(ShowIntro, TheStoredPictureEndsOnABlackScreen) {
    if (IntroPictureBytes().empty()) GTEST_SKIP() << "no IntroPicture in this build";
    testing::FrameRecorder recorder(true);
    Machine pc(machine::MachineConfig{}, &recorder);
    machine::Runtime runtime(pc);
    machine::Console console(pc, runtime);
    // Built without a file, so the intro shows the stored picture.
    Intro intro(pc, console);
    const Time first_key = 100 * machine::kMillisecond;
    const Time second_key = 1500 * machine::kMillisecond;
    Press(pc, first_key, kEnter);
    Press(pc, second_key, kSpace);
    intro.ShowIntro();
    EXPECT_EQ(intro.palette()[0], 0);
    EXPECT_EQ(intro.palette()[1], 0);
    EXPECT_EQ(intro.palette()[2], 0);
    int black_frames = 0;
    for (const auto& f : recorder.frames()) {
        // Only frames between 1.1 s and 1.5 s count, about 28 at 70 Hz, which leaves room above
        // the minimum of 20.
        if (f.picture.empty() || f.completed < first_key + kSecondOfMelt ||
            f.completed > second_key) {
            continue;
        }
        EXPECT_TRUE(std::all_of(f.picture.begin(), f.picture.end(),
                                [](std::uint32_t c) { return c == 0; }));
        ++black_frames;
    }
    EXPECT_GE(black_frames, 20);
}

}  // namespace
}  // namespace retrace::effects
