// The closing screen: the picture until a key, the fades to white and black, the grey ramp and
// the curtain step.
#include "effects/exit_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/effects_fixture.h"
#include "effects/pcx.h"
#include "graphics/graphics_fixture.h"
#include "machine/machine.h"

namespace retrace::effects {
namespace {

using machine::DacEntry;
using machine::Time;

// The DAC as each displayed frame ended.
class DacRecorder : public machine::HostLink {
  public:
    // Frames that end while pc is still null are dropped, because the machine receives the
    // recorder before anyone can tell the recorder which machine it serves. The DAC is copied into
    // the snapshot, so later writes leave recorded frames unchanged.
    void FrameDone(const machine::Frame& frame) override {
        if (pc) frames.push_back({frame.mode, pc->vga().dac()});
    }
    struct Snapshot {
        std::uint16_t mode;
        std::array<DacEntry, 256> dac;
    };
    const machine::Machine* pc = nullptr;
    std::vector<Snapshot> frames;
};

bool Same(const DacEntry& a, const DacEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Members are initialised in declaration order, so each one stands after whatever its constructor
// is given: the recorder before pc, the font sets before graphics, the picture before exit.
struct ExitRig {
    DacRecorder recorder;
    machine::Machine pc{machine::MachineConfig{}, &recorder};
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    std::vector<std::uint8_t> system = graphics::testing::BitmapFontSet();
    std::vector<std::uint8_t> small = graphics::testing::SmallStrokeSet();
    graphics::Graphics graphics{pc, console, runtime, graphics::FontSets{system, small}};
    std::vector<std::uint8_t> picture;
    ExitScreen exit{pc, console, graphics, picture};

    // Passing false leaves GraphicsInit to the test, which can then alter the font sets before the
    // library reads them.
    explicit ExitRig(bool init = true) {
        recorder.pc = &pc;
        if (init) graphics.GraphicsInit();
    }
    // Mode 13h with a DAC of every kind of entry: components at 0, at 63 and between.
    void ColourfulDac() {
        SetVideoMode(pc, machine::kModeGraphics);
        // Entry i becomes (i % 64, 63 - i % 64, i * 5 % 64): entry 1 is (1, 62, 5) and entry 64 is
        // (0, 63, 0), so some components need the full 63 steps and others none.
        for (int i = 0; i < 256; ++i) {
            graphics.SetDacEntry(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i % 64),
                                 static_cast<std::uint8_t>(63 - i % 64),
                                 static_cast<std::uint8_t>((i * 5) % 64));
        }
        // Entry 0 gets a colour that is neither white nor black, so a fade that touched it in
        // either direction would show.
        graphics.SetDacEntry(0, 7, 8, 9);
    }
};

TEST(Fades, FadeToWhiteTakesEveryEntryButZeroToWhite) {
    ExitRig rig;
    rig.ColourfulDac();
    const std::uint64_t first_frame = rig.pc.vga().frame_index();
    rig.exit.FadeToWhite();
    const auto& dac = rig.pc.vga().dac();
    EXPECT_TRUE(Same(dac[0], {7, 8, 9}));
    for (int i = 1; i < 256; ++i) EXPECT_TRUE(Same(dac[i], {63, 63, 63})) << i;
    const std::uint64_t frames = rig.pc.vga().frame_index() - first_frame;
    // A component at 0 needs 63 steps of one to reach 63, one step a frame; the two extra frames
    // allow for where in a frame the fade starts and ends.
    EXPECT_GE(frames, 63u);
    EXPECT_LE(frames, 65u);
    EXPECT_EQ(rig.exit.frame_counter(), 0);
}

TEST(Fades, FadeToBlackTakesEveryEntryButZeroToBlack) {
    ExitRig rig;
    rig.ColourfulDac();
    rig.exit.FadeToBlack();
    const auto& dac = rig.pc.vga().dac();
    EXPECT_TRUE(Same(dac[0], {7, 8, 9}));
    for (int i = 1; i < 256; ++i) EXPECT_TRUE(Same(dac[i], {0, 0, 0})) << i;
}

TEST(Fades, ComponentsStepOnceAFrameEachOnItsOwn) {
    ExitRig rig;
    rig.ColourfulDac();
    const auto start = rig.pc.vga().dac();
    const std::size_t from = rig.recorder.frames.size();
    rig.exit.FadeToWhite();
    const auto& frames = rig.recorder.frames;
    auto previous = start;
    int steps = 0;
    for (std::size_t f = from; f < frames.size(); ++f) {
        const auto& dac = frames[f].dac;
        ASSERT_TRUE(Same(dac[0], start[0]));
        // These frames must be skipped: their steps would all be 0 with components still below 63,
        // which the check further down rejects.
        if (steps == 0 && Same(dac[1], start[1])) continue;  // before the first write
        if (steps == 0) {
            // Entry 1 was (1, 62, 5): green arrives first and its hue shifts.
            EXPECT_TRUE(Same(dac[1], {2, 63, 6}));
        }
        ++steps;
        for (int i = 1; i < 256; ++i) {
            for (auto c : {&DacEntry::red, &DacEntry::green, &DacEntry::blue}) {
                const int step = dac[i].*c - previous[i].*c;
                // A component may stand still only once it has arrived at 63; until then it rises
                // by exactly one in each recorded frame.
                ASSERT_TRUE(step == 1 || (step == 0 && dac[i].*c == 63)) << i << " frame " << f;
            }
        }
        previous = dac;
    }
    // The limit is 62 and not 63 because the frame showing the last step may end only after
    // FadeToWhite has returned.
    EXPECT_GE(steps, 62);
}

TEST(CurtainFade, GreyRampShowsBetweenTheFades) {
    ExitRig rig;
    rig.ColourfulDac();
    rig.exit.CurtainFade();
    // The first frame whose entry 1 is grey 30 shows the whole ramp over white.
    const auto& frames = rig.recorder.frames;
    // Entry 1 cannot pass through grey 30 earlier: its green starts at 62 and only rises during
    // the fade to white.
    auto ramp = std::find_if(frames.begin(), frames.end(), [](const auto& s) {
        return Same(s.dac[1], {30, 30, 30});
    });
    ASSERT_NE(ramp, frames.end());
    const auto& dac = ramp->dac;
    EXPECT_TRUE(Same(dac[0], {7, 8, 9}));
    for (int i = 1; i <= 64; ++i) {
        // Integer division gives neighbouring entries the same grey: 2 and 3 both get 31, while 1
        // gets 30 and 64 gets 62.
        const std::uint8_t grey = static_cast<std::uint8_t>(i / 2 + 30);
        EXPECT_TRUE(Same(dac[i], {grey, grey, grey})) << i;
    }
    EXPECT_TRUE(Same(dac[2], {31, 31, 31}));
    EXPECT_TRUE(Same(dac[64], {62, 62, 62}));
    for (int i = 65; i < 256; ++i) EXPECT_TRUE(Same(dac[i], {63, 63, 63})) << i;
    // And everything but entry 0 ends black.
    const auto& last = rig.pc.vga().dac();
    EXPECT_TRUE(Same(last[0], {7, 8, 9}));
    for (int i = 1; i < 256; ++i) EXPECT_TRUE(Same(last[i], {0, 0, 0})) << i;
}

TEST(CurtainFade, TheCurtainChangesNoPixelWithTheLibrarysZeroGeometry) {
    ExitRig rig;
    rig.ColourfulDac();
    auto window = rig.pc.vga_for_test().graphics_window();
    // Since 320 is not a multiple of 199, each row starts at a different point of the pattern than
    // the row above it, and a shifted or copied row would be noticed.
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = static_cast<std::uint8_t>(i % 199);
    const std::vector<std::uint8_t> before(window.begin(), window.end());
    // ColourfulDac switches the mode through SetVideoMode and not through the library, so the
    // library's limits stay at 0; the test means nothing without that.
    ASSERT_EQ(rig.graphics.mode_max_x(), 0);
    ASSERT_EQ(rig.graphics.mode_max_y(), 0);
    rig.exit.CurtainFade();
    const auto after = rig.pc.vga().graphics_window();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST(CurtainFade, WithTheLibraryInMode13hTheCurtainDrawsItsBands) {
    ExitRig rig;
    ASSERT_TRUE(rig.graphics.SetGraphMode(0));  // modeMaxX 319, modeMaxY 199
    rig.exit.CurtainFade();
    const auto w = rig.pc.vga().graphics_window();
    for (int x = 0; x < 320; ++x) {
        // Bands are 32 columns wide and each starts two colours above the last: x = 0 gives 1, x =
        // 31 gives 32, x = 32 gives 3 and x = 319 gives 50, all within the ramp's entries 1 to 64.
        const int colour = 2 * (x / 32) + x % 32 + 1;
        EXPECT_EQ(w[x], colour) << x;
        EXPECT_EQ(w[198 * 320 + x], colour) << x;
        EXPECT_EQ(w[199 * 320 + x], 0) << x;  // lines of length modeMaxY stop above the last row
    }
}

TEST(CurtainFade, WithoutAPaletteBufferTheFadesStillKeepTime) {
    ExitRig rig(false);
    // With this byte changed before GraphicsInit, the library ends up without a palette buffer,
    // which the assertion below confirms.
    rig.system[1] = 'X';
    rig.graphics.GraphicsInit();
    ASSERT_TRUE(rig.graphics.palette_buffer().empty());
    rig.ColourfulDac();
    const std::uint64_t first_frame = rig.pc.vga().frame_index();
    rig.exit.CurtainFade();
    const std::uint64_t frames = rig.pc.vga().frame_index() - first_frame;
    EXPECT_GE(frames, 127u);
    EXPECT_LE(frames, 130u);
    // Entry 64 was (0, 63, 0) and the ramp makes it 64 / 2 + 30 = 62. A fade to black that still
    // worked would have left 0.
    EXPECT_TRUE(Same(rig.pc.vga().dac()[64], {62, 62, 62}));  // the ramp alone changed the DAC
}

TEST(ShowExitPicture, PictureUntilAKeyThenTheFadesThenTextMode) {
    ExitRig rig;
    testing::Picture shown = testing::PatternPicture();
    const auto palette = testing::IndexedPalette();
    shown.palette = palette;
    rig.picture = testing::EncodePcx(shown);
    // The rig's own exit was built while the picture was empty, so the test builds another one
    // over the encoded file.
    ExitScreen exit(rig.pc, rig.console, rig.graphics, rig.picture);
    const Time key_at = rig.pc.now() + machine::kSecond;
    rig.pc.ScheduleInput({key_at, machine::InputEvent::Kind::Press, {0x48, 0x00}});  // Up
    exit.ShowExitPicture();
    const Time after_key = rig.pc.now() - key_at;
    EXPECT_EQ(rig.pc.vga().mode(), machine::kModeText);
    // 128 frames of fades at 70 Hz: a little under two seconds.
    EXPECT_GT(after_key, 1800 * machine::kMillisecond);
    // 128 frames at 70 Hz last about 1.83 s, which lies between the two limits.
    EXPECT_LT(after_key, 1900 * machine::kMillisecond);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(exit.palette()[i], palette[i] >> 2) << i;
    // Until the key, frames show mode 13h in the picture's colours.
    const auto& frames = rig.recorder.frames;
    // Entry 200 has its red at byte 200 * 3 = 600 of the palette, shifted down from 8 to 6 bits as
    // the DAC holds it.
    const auto shown_frame = std::find_if(frames.begin(), frames.end(), [&](const auto& s) {
        return s.mode == machine::kModeGraphics && s.dac[200].red == (palette[600] >> 2);
    });
    ASSERT_NE(shown_frame, frames.end());
    // ShowExitPicture returns right after the mode switch, so time must run on before a whole text
    // frame is recorded; frames is a reference and sees it.
    rig.pc.WaitUntil(rig.pc.now() + 2 * rig.pc.vga().FramePeriod());
    EXPECT_EQ(frames.back().mode, machine::kModeText);
}

}  // namespace
}  // namespace retrace::effects
