// Whole runs of the program through its command line, as a user or a script would start it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/png_read.h"
#include "support/run_program.h"
#include "support/trace_read.h"

namespace retrace::testing {
namespace {

TEST(WholeRun, RegularEndFromTheMainMenuIsExitCode1) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", StartToMenu() + "+1s Esc\n" + LeaveExitPicture());
    EXPECT_EQ(RunRetrace("--headless --no-pixels --until 120 --keys " + keys).code, 1);
}

TEST(WholeRun, CtrlBreakEndsWith255) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+2s Ctrl+Break\n");
    const auto run = RunRetrace("--headless --no-pixels --until 60 --keys " + keys);
    EXPECT_EQ(run.code, 255);
}

TEST(WholeRun, WindowCloseEndsWith255) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1.5s close\n");
    EXPECT_EQ(RunRetrace("--headless --no-pixels --until 60 --keys " + keys).code, 255);
}

TEST(WholeRun, NoCoprocessorPrintsAndEndsWith255) {
    const auto run = RunRetrace("--headless --no-fpu");
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.out, "Numeric co-processor required\n");
}

TEST(WholeRun, AHeapTooSmallForTheGraphicsLibraryEndsWithRuntimeError203) {
    const auto run = RunRetrace("--headless --no-pixels --until 10 --heap 1000");
    EXPECT_EQ(run.code, 203);
    EXPECT_EQ(run.out.rfind("Runtime error 203 at ", 0), 0u) << run.out;
}

TEST(WholeRun, UntilStopsWith124AndSaysSo) {
    const auto run = RunRetrace("--headless --no-pixels --until 2");
    EXPECT_EQ(run.code, 124);
    EXPECT_NE(run.err.find("--until"), std::string::npos);
}

TEST(WholeRun, BadScriptIsRefusedWithItsLineBeforeAnythingRuns) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n+1s Frobnicate\n");
    const auto run = RunRetrace("--headless --keys " + keys);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(keys + ":2:"), std::string::npos) << run.err;
    EXPECT_EQ(RunRetrace("--headless --bogus").code, 2);
}

TEST(WholeRun, SameInputsGiveTheSameTraceShotsAndSound) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", StartToMenu() + "+0.5s Down\n+0.2s shot " + dir.path +
                                                "/a.png\n+0.5s Esc\n" + LeaveExitPicture());
    std::string traces[2], shots[2], wavs[2];
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(RunRetrace("--headless --until 120 --keys " + keys + " --trace " + dir.path +
                             "/t" + n + ".jsonl --wav " + dir.path + "/s" + n + ".wav")
                      .code,
                  1);
        traces[i] = ReadFile(dir.path + "/t" + n + ".jsonl");
        shots[i] = ReadFile(dir.path + "/a.png");
        wavs[i] = ReadFile(dir.path + "/s" + n + ".wav");
    }
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_EQ(shots[0], shots[1]);
    EXPECT_EQ(wavs[0], wavs[1]);
    const auto exit = TraceExit(traces[0]);
    EXPECT_EQ(exit["event"], "exit");
    EXPECT_EQ(exit["code"], 1);
}

TEST(WholeRun, PixelsOffKeepsEveryTimingField) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", StartToMenu() + "+0.5s Esc\n" + LeaveExitPicture());
    RunRetrace("--headless --until 120 --keys " + keys + " --trace " + dir.path + "/p.jsonl");
    RunRetrace("--headless --until 120 --no-pixels --keys " + keys + " --trace " + dir.path +
               "/n.jsonl");
    EXPECT_EQ(TimingOnly(ReadFile(dir.path + "/p.jsonl")),
              TimingOnly(ReadFile(dir.path + "/n.jsonl")));
}

// The highlight bar in the pictures the headless host writes: the last cell of each entry is a
// blank (or the entry's last letter's right edge), blue behind the highlighted entry only.
int HighlightedRow(const Picture& shot, int column, int last_cell, int first_row, int rows) {
    int found = 0;
    for (int r = 0; r < rows; ++r) {
        const std::uint32_t c =
            shot.at((column - 1 + last_cell) * 9 + 8, (first_row - 1 + r) * 16 + 1);
        if (c == 0x0000AA)
            found = found ? -1 : r + 1;
        else if (c != 0)
            return 0;
    }
    return found;
}

TEST(WholeRun, MenuHighlightsInTheShots) {
    TempDir dir;
    const std::string p = dir.path;
    const auto keys = dir.Write(
        "keys.txt", StartToMenu() + "+6s Down\n+0.2s Down\n+0.2s shot " + p + "/main.png\n" +
                        "+0.2s Up\n+0.2s Enter\n+0.5s Up\n+0.2s shot " + p + "/articles.png\n" +
                        "+0.2s Esc\n+4s Down\n+0.2s Down\n+0.2s Enter\n+0.5s Left\n+0.2s shot " +
                        p + "/interviews.png\n+0.2s Esc\n+4s Esc\n" + LeaveExitPicture());
    ASSERT_EQ(RunRetrace("--headless --until 120 --keys " + keys).code, 1);
    EXPECT_EQ(HighlightedRow(ReadPng(p + "/main.png"), 61, 9, 4, 5), 3);
    EXPECT_EQ(HighlightedRow(ReadPng(p + "/articles.png"), 61, 12, 2, 6), 6);
    EXPECT_EQ(HighlightedRow(ReadPng(p + "/interviews.png"), 61, 7, 2, 3), 3);
}

// The start as a reader sees it, in the trace and in pictures: the picture building up, the melt
// changing the screen frame by frame, the raster bars rewriting the DAC on every band line.
TEST(WholeRun, TheStartFrameByFrame) {
    TempDir dir;
    const std::string p = dir.path;
    const auto keys =
        dir.Write("keys.txt", "+0.5s shot " + p + "/picture.png\n+1s Enter\n+0.3s shot " + p +
                                  "/melting.png\n+1.7s Enter\n+1s shot " + p +
                                  "/bars.png\n+0.5s Enter\n+3s Esc\n" + LeaveExitPicture());
    ASSERT_EQ(
        RunRetrace("--headless --until 60 --keys " + keys + " --trace " + p + "/t.jsonl").code, 1);
    std::istringstream trace(ReadFile(p + "/t.jsonl"));
    int melt_frames = 0, band_frames = 0;
    std::string previous_crc;
    for (std::string line; std::getline(trace, line);) {
        const auto frame = nlohmann::json::parse(line);
        if (!frame.contains("frame")) continue;
        const double t = frame["t_us"].get<double>() / 1e6;
        const std::string crc = frame["crc32"].get<std::string>();
        const int mode = frame["mode"].get<int>();
        if (mode == 0x13 && t > 1.5 && t < 2.6 && crc != previous_crc) ++melt_frames;
        if (mode == 3 && frame["dac_writes"].get<int>() == 128 * 3) ++band_frames;
        previous_crc = crc;
    }
    // The melt lasts about a second and every frame of it differs from the one before.
    EXPECT_GE(melt_frames, 60);
    // Each band frame writes entry 0 on 128 lines: three components each.
    EXPECT_GE(band_frames, 80);
    const Picture picture = ReadPng(p + "/picture.png"), melting = ReadPng(p + "/melting.png"),
                  bars = ReadPng(p + "/bars.png");
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(melting.width, 640);
    // The top rows stay while the streaks grow upward from the bottom.
    EXPECT_EQ(melting.at(100, 2), picture.at(100, 2));
    int changed = 0;
    for (int x = 0; x < 640; x += 8) changed += melting.at(x, 398) != picture.at(x, 398);
    EXPECT_GT(changed, 40);
    // The band: red on colour 0 somewhere on the editorial page's background, never green or blue
    // (column 5 is blank on colour 0 beside the text's panel).
    constexpr int kBackgroundX = 4 * 9 + 4;
    int red_lines = 0;
    for (int y = 0; y < 400; ++y) {
        const std::uint32_t c = bars.at(kBackgroundX, y);
        if ((c & 0xFFFF) == 0 && (c >> 16) > 0) ++red_lines;
    }
    EXPECT_GE(red_lines, 64);
}

TEST(WholeRun, AssetsAreListedAndDumpable) {
    const auto list = RunRetrace("--assets");
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("LogoPage"), std::string::npos);
    EXPECT_EQ(RunRetrace("--asset NoSuchAsset").code, 2);
    EXPECT_EQ(RunRetrace("--version").code, 0);
}

}  // namespace
}  // namespace retrace::testing
