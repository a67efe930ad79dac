// The reader's motion, driven frame by frame with keys pressed at chosen frames.
#include <gtest/gtest.h>

#include "fixture.h"

namespace retrace::textmode {
namespace {

// These are keyboard scan codes; the tests press them with ASCII 0, so the reader has to tell them
// apart by scan code alone.
constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPgDn = 81, kF1 = 59;

// The fixture base is built first, then the text, so the reader exists and the page is filled when
// the constructor body calls Start. The line count is narrowed to a byte, so a test can use at
// most 255 lines.
struct Reader : testing::TextModeFixture {
    std::vector<std::uint8_t> text;
    explicit Reader(int lines) : text(testing::NumberedPage(lines)) {
        reader.Start(text.data(), static_cast<std::uint8_t>(lines), 1);
    }
    // Runs frames until the text has been at rest for a while.
    void Settle() {
        // Six frames in a row without speed count as rest, so a momentary zero does not end the
        // wait. The cap of 2000 frames bounds the loop but does not fail the test by itself.
        int still = 0;
        for (int i = 0; i < 2000 && still < 6; ++i) {
            ASSERT_TRUE(reader.Frame());
            still = reader.velocity() == 0 ? still + 1 : 0;
        }
    }
    // Schedules the press at the current machine time and runs one frame to take it, so one frame
    // of motion may have happened on return. Not for Esc, after which Frame returns false.
    void Key(std::uint8_t scan, std::uint8_t ascii = 0) {
        PressNow(scan, ascii);
        ASSERT_TRUE(reader.Frame());
    }
    // Settling first keeps motion left from earlier keys out of the result. The distance is in
    // scan lines, positive downwards.
    int Moved(std::uint8_t scan) {
        Settle();
        const int before = reader.position();
        Key(scan);
        Settle();
        return reader.position() - before;
    }
};

TEST(ScrollReader, DownAndUpMoveAboutOneRow) {
    for (int phase = 0; phase < 3; ++phase) {
        Reader r(100);
        r.Key(kPgDn);
        for (int i = 0; i < phase; ++i) r.reader.Frame();
        const int down = r.Moved(kDown);
        // A row is 16 scan lines, so the step may miss a whole row by a few lines, but Up must
        // undo Down exactly.
        EXPECT_GE(down, 12);
        EXPECT_LE(down, 18);
        const int up = r.Moved(kUp);
        EXPECT_EQ(up, -down);
    }
}

TEST(ScrollReader, PageDownAndPageUpMoveAboutOneScreen) {
    Reader r(100);
    const int down = r.Moved(kPgDn);
    // A screen is 25 rows of 16 lines, 400 in all; the range runs from 23.5 to 25.5 rows.
    EXPECT_GE(down, 376);
    EXPECT_LE(down, 408);
    // A second page down leaves more than a screen above, so the top cannot shorten the page up.
    r.Moved(kPgDn);
    ASSERT_GE(r.reader.position(), 408);
    const int up = r.Moved(kPgUp);
    EXPECT_GE(-up, 376);
    EXPECT_LE(-up, 408);
}

TEST(ScrollReader, NearTheEndsPagePressesAddOnlySix) {
    Reader r(100);
    r.Moved(kEnd);
    for (int i = 0; i < 6; ++i) r.Moved(kUp);
    const int limit = r.reader.scroll_limit();
    // The text now rests 64 to 80 lines before the end. The softened page press moves at most 63,
    // so the end itself does not cut it short.
    ASSERT_GE(r.reader.position(), limit - 80);
    ASSERT_LE(r.reader.position(), limit - 64);
    const int soft_down = r.Moved(kPgDn);
    EXPECT_GE(soft_down, 51);
    EXPECT_LE(soft_down, 63);

    Reader top(100);
    for (int i = 0; i < 5; ++i) top.Moved(kDown);
    // At least 64 lines remain above, again more than the 63 that the softened press may move.
    ASSERT_GE(top.reader.position(), 64);
    ASSERT_LE(top.reader.position(), 160);
    const int soft_up = top.Moved(kPgUp);
    EXPECT_GE(-soft_up, 51);
    EXPECT_LE(-soft_up, 63);
}

TEST(ScrollReader, ReboundsAtBothEnds) {
    Reader r(100);
    // Up at position 0 pushes against the top, and the text comes to rest a few lines below it
    // instead of at 0.
    r.Moved(kUp);
    EXPECT_GE(r.reader.position(), 1);
    EXPECT_LE(r.reader.position(), 3);
    r.Moved(kEnd);
    EXPECT_EQ(r.reader.position(), r.reader.scroll_limit());
    // The same at the bottom with a stronger push: the text rests 9 to 15 lines short of the
    // limit.
    r.Moved(kPgDn);
    const int above = r.reader.scroll_limit() - r.reader.position();
    EXPECT_GE(above, 9);
    EXPECT_LE(above, 15);
}

TEST(ScrollReader, HomeAndEndLandExactly) {
    Reader r(111);
    r.Key(kPgDn);
    // End arrives while the page down is still moving. It must jump to (111 - 25) * 16 = 1376 and
    // clear the speed in that same frame; the check after Settle shows that no motion was left
    // over.
    r.Key(kEnd);
    EXPECT_EQ(r.reader.position(), (111 - 25) * 16);
    EXPECT_EQ(r.reader.velocity(), 0);
    r.Settle();
    EXPECT_EQ(r.reader.position(), (111 - 25) * 16);
    r.Key(kHome);
    EXPECT_EQ(r.reader.position(), 0);
    r.Settle();
    EXPECT_EQ(r.reader.position(), 0);
}

TEST(ScrollReader, EnterAndSpaceStopOnAnyScanLine) {
    for (std::uint8_t stop : {13, 32}) {
        Reader r(100);
        r.Key(kPgDn);
        for (int i = 0; i < 4; ++i) r.reader.Frame();
        const std::uint8_t scan = stop == 13 ? 0x1C : 0x39;
        r.Key(scan, stop);
        const int at = r.reader.position();
        r.Settle();
        EXPECT_EQ(r.reader.position(), at);
        // The stop is not rounded to a row: after these few frames of motion the text rests
        // partway through one.
        EXPECT_NE(at % 16, 0);
    }
}

TEST(ScrollReader, ATextOf26LinesScrollsExactlyOneRow) {
    Reader r(26);
    // The shortest text that scrolls: (26 - 25) * 16 = 16.
    EXPECT_EQ(r.reader.scroll_limit(), 16);
    r.Moved(kPgDn);
    r.Moved(kEnd);
    EXPECT_EQ(r.reader.position(), 16);
}

TEST(ScrollReader, OtherKeysDoNothing) {
    Reader r(100);
    r.Moved(kPgDn);
    const int at = r.reader.position();
    for (std::uint8_t scan : {kLeft, kRight, kF1}) EXPECT_EQ(r.Moved(scan), 0);
    r.Key(0x1E, 'a');
    r.Key(0x0F, 9);
    r.Settle();
    EXPECT_EQ(r.reader.position(), at);
}

TEST(ScrollReader, RepeatedPageDownSaturatesTheSpeedInsteadOfReversing) {
    Reader r(111);
    int last = 0;
    for (int i = 0; i < 12; ++i) {
        // No Settle between presses, so their speeds add up. The limit of 127 is the largest
        // signed byte; a wrap past it would show as a negative speed or a step back.
        r.Key(kPgDn);
        EXPECT_GE(r.reader.velocity(), 0) << "press " << i;
        EXPECT_GE(r.reader.position(), last);
        last = r.reader.position();
    }
    EXPECT_LE(r.reader.velocity(), 127);
}

TEST(ScrollReader, EscLeavesWithTheDisplayStartBackAtZero) {
    Reader r(100);
    r.Moved(kPgDn);
    // PressNow rather than Key, because Key asserts that the frame continues and Esc makes Frame
    // return false.
    r.PressNow(0x01, 27);
    EXPECT_FALSE(r.reader.Frame());
    r.reader.Finish();
    // Two frame periods let a frame with the restored display start reach the recording.
    r.pc.WaitUntil(r.pc.now() + 2 * r.pc.vga().FramePeriod());
    EXPECT_EQ(r.host.frames.back().info.start, 0);
    EXPECT_EQ(r.host.frames.back().info.rowscan, 0);
    EXPECT_EQ(r.pc.vga().text_memory()[99 * 160], 'A' + 99 % 26);  // the text stays in memory
}

TEST(ScrollReader, ATextThatFitsTheScreenIsStillUntilEsc) {
    testing::TextModeFixture f;
    const auto text = testing::NumberedPage(19);
    for (std::uint8_t scan : {kDown, kPgDn, kEnd}) {
        // The scan code doubles as the delay, so the keys arrive at 79 to 81 ms, well before Esc
        // at one second. Start must wait through them and return after Esc.
        f.pc.ScheduleInput({f.pc.now() + machine::kMillisecond * scan,
                            machine::InputEvent::Kind::Press, machine::KeyStroke{scan, 0}});
    }
    f.pc.ScheduleInput({f.pc.now() + machine::kSecond, machine::InputEvent::Kind::Press,
                        machine::KeyStroke{0x01, 27}});
    f.reader.Start(text.data(), 19, 1);
    EXPECT_TRUE(f.reader.still());
    EXPECT_GE(f.pc.now(), machine::kSecond);
    EXPECT_FALSE(f.reader.Frame());
    EXPECT_EQ(f.reader.position(), 0);
}

}  // namespace
}  // namespace retrace::textmode
