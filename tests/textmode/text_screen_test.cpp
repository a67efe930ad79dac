#include <gtest/gtest.h>

#include "fixture.h"

namespace retrace::textmode {
namespace {

using machine::kSegText;

TEST(PageBlit, ClearBlanksTheVisiblePageOnlyAndCopiesFromTheRow) {
    testing::TextModeFixture f;
    const auto page = testing::NumberedPage(22);
    f.screen.PageBlit(page.data(), 22, 1, 1);
    const auto text = f.pc.vga().text_memory();
    EXPECT_EQ(text[0], 'A');
    EXPECT_EQ(text[21 * 160], 'A' + 21);
    EXPECT_EQ(text[22 * 160], 0);  // rows 23 to 25: zero cells
    EXPECT_EQ(text[22 * 160 + 1], 0);
    EXPECT_EQ(text[24 * 160 + 159], 0);
    EXPECT_EQ(text[25 * 160], ' ');  // below the visible page: what the mode set left
    // Without clear, rows below the copy keep their contents.
    const auto other = testing::NumberedPage(1);
    f.screen.PageBlit(other.data(), 1, 24, 0);
    EXPECT_EQ(text[23 * 160], 'A');
    EXPECT_EQ(text[22 * 160], 0);
}

TEST(PageBlit, ACopyPastTheEndOfTextMemoryStopsThere) {
    testing::TextModeFixture f;
    const auto page = testing::NumberedPage(255);
    f.screen.PageBlit(page.data(), 255, 200, 0);  // rows 200..454: only 200..204 exist
    const auto text = f.pc.vga().text_memory();
    EXPECT_EQ(text[199 * 160], 'A');
    EXPECT_EQ(text[203 * 160], 'A' + 4);
    EXPECT_EQ(text[32767], page[927]);  // the last byte that fits
    EXPECT_EQ(text.size(), 32768u);
}

// Runs body while recording the display start and row scan of every displayed frame.
std::vector<std::pair<int, int>> Frames(testing::TextModeFixture& f) {
    std::vector<std::pair<int, int>> out;
    for (const auto& fr : f.host.frames) out.emplace_back(fr.info.start, fr.info.rowscan);
    return out;
}

TEST(SetDisplayStart, OneStepPerFrameWithStartAndRowScanTogether) {
    testing::TextModeFixture f;
    f.screen.SetDisplayStart(0);
    const std::size_t before = f.host.frames.size();
    for (ScrollPosition p : {17, 400, 33}) f.screen.SetDisplayStart(p);
    f.pc.WaitUntil(f.pc.now() + f.pc.vga().FramePeriod());
    const auto frames = Frames(f);
    ASSERT_GE(frames.size(), before + 3);
    // Each call's values are on screen in the frame after its retrace, both at once.
    EXPECT_EQ(frames[before + 1], std::make_pair(80, 1));
    EXPECT_EQ(frames[before + 2], std::make_pair(25 * 80, 0));
    EXPECT_EQ(frames[before + 3], std::make_pair(2 * 80, 1));
}

TEST(SetDisplayStart, ShowsTheRowsBelowWithTheTopScanLineCut) {
    testing::TextModeFixture f(true);
    std::vector<std::uint8_t> page(60 * 160);
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 80; ++c)
            page[(r * 80 + c) * 2 + 1] = static_cast<std::uint8_t>((r % 7 + 1) << 4);
    }
    f.screen.PageBlit(page.data(), 60, 1, 0);
    f.screen.SetDisplayStart(17);
    f.screen.SetDisplayStart(17);
    f.pc.WaitUntil(f.pc.now() + f.pc.vga().FramePeriod());
    const auto& frame = f.host.frames.back();
    EXPECT_EQ(frame.info.start, 80);
    EXPECT_EQ(frame.info.rowscan, 1);
    // Row 2 minus its top scan line fills lines 0-14; line 399 shows the top scan line of row 27.
    constexpr std::uint32_t kMagenta = 0xAA00AA, kBrown = 0xAA5500, kGreen = 0x00AA00;
    EXPECT_EQ(testing::PixelAt(frame, 8, 0), kGreen);  // row 2: background 2
    EXPECT_EQ(testing::PixelAt(frame, 8, 14), kGreen);
    EXPECT_EQ(testing::PixelAt(frame, 8, 398), kMagenta);  // row 26: background 5
    EXPECT_EQ(testing::PixelAt(frame, 8, 399), kBrown);    // row 27: background 6
}

TEST(ScrollTransition, Lasts201FramesThroughPosition400AndEndsInAModeSet) {
    testing::TextModeFixture f;
    const auto page = testing::NumberedPage(23);
    f.screen.PageBlit(page.data(), 23, 1, 1);
    f.screen.SetDisplayStart(0);
    const machine::Time start = f.pc.now();
    const std::size_t first = f.host.frames.size();
    f.screen.ScrollTransition(page.data(), 23, 1);
    const machine::Time took = f.pc.now() - start;
    EXPECT_NEAR(static_cast<double>(took) / f.pc.vga().FramePeriod(), 201.0, 0.1);
    EXPECT_EQ(f.screen.transition_position(), 0);
    f.pc.WaitUntil(f.pc.now() + 2 * f.pc.vga().FramePeriod());
    // The positions shown, frame by frame: 0, 4, 8, ..., 400, 396, ..., 4, 0.
    std::vector<int> shown;
    for (std::size_t i = first + 1; i < f.host.frames.size(); ++i) {
        const auto& info = f.host.frames[i].info;
        shown.push_back(info.start / 80 * 16 + info.rowscan);
    }
    std::vector<int> expected;
    for (int p = 0; p <= 400; p += 4) expected.push_back(p);
    for (int p = 396; p >= 0; p -= 4) expected.push_back(p);
    ASSERT_GE(shown.size(), expected.size());
    shown.resize(expected.size());
    EXPECT_EQ(shown, expected);
    // The mode set at the end blanked text memory and put the cursor back.
    EXPECT_EQ(f.pc.vga().text_memory()[0], ' ');
    EXPECT_EQ(f.pc.vga().crtc(machine::kCrtcCursorStart), 13);
}

TEST(VideoServices, ResetVideoModeSetsTheCurrentModeAgainAndHideCursorSwitchesItOff) {
    testing::TextModeFixture f;
    const auto page = testing::NumberedPage(2);
    f.screen.PageBlit(page.data(), 2, 1, 0);
    f.screen.HideCursor();
    EXPECT_EQ(f.pc.vga().crtc(machine::kCrtcCursorStart), 0x26);
    f.screen.ResetVideoMode();
    EXPECT_EQ(f.pc.vga().text_memory()[0], ' ');
    EXPECT_EQ(f.pc.vga().mode(), machine::kModeText);
    EXPECT_EQ(f.pc.vga().crtc(machine::kCrtcCursorStart), 13);
}

}  // namespace
}  // namespace retrace::textmode
