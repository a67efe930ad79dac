// How a headless run ends when nobody ends it: a script that runs out, a limit, a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/png_read.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// Every line of the trace is whole JSON; the last is the exit.
nlohmann::json LastTraceLine(const std::string& path) {
    std::istringstream in(ReadFile(path));
    std::string line;
    nlohmann::json last;
    std::size_t frames = 0;
    while (std::getline(in, line)) {
        last = nlohmann::json::parse(line);
        if (last.contains("frame")) ++frames;
    }
    EXPECT_GT(frames, 0u);
    return last;
}

// A WAV whose header's sizes match the bytes that follow it.
void ExpectWholeWav(const std::string& path) {
    const std::string wav = ReadFile(path);
    ASSERT_GT(wav.size(), 44u);
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(le32(40), wav.size() - 44);
}

void ExpectNoTemporaries(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

TEST(RunEnd, AScriptThatRunsOutInTheMainMenuEndsWith124AndSaysWhere) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", StartToMenu());
    const auto trace = dir.path + "/t.jsonl";
    const auto start = std::chrono::steady_clock::now();
    const auto run = RunRetrace("--headless --keys " + keys + " --trace " + trace);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(run.code, 124);
    EXPECT_NE(run.err.find(keys + " ran out after line 3 (4.000 s)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("waits for a key"), std::string::npos) << run.err;
    const auto last = LastTraceLine(trace);
    EXPECT_EQ(last["event"], "exit");
    EXPECT_EQ(last["code"], 124);
    ExpectNoTemporaries(dir.path);
}

// Loops that look for a key once a frame between animating wait for one as well: the editorial
// under its raster bars (reading the buffer's words itself), the reader at rest in an article
// and in an interview, where the program never blocks in the BIOS.
TEST(RunEnd, AScriptThatRunsOutInALoopThatLooksForKeysEndsWith124) {
    TempDir dir;
    const std::string article = StartToMenu() + "+6s Down\n+0.2s Enter\n+0.5s Enter\n";
    const std::string interview =
        StartToMenu() + "+6s Down\n+0.2s Down\n+0.2s Enter\n+0.5s Enter\n";
    const struct {
        const char* where;
        std::string script;
    } cases[] = {
        {"the editorial", "+1s Enter\n+2s Enter\n"},
        {"an article, after Page Down", article + "+2s PgDn\n"},
        {"an interview", interview},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const auto keys = dir.Write("keys.txt", c.script);
        const auto trace = dir.path + "/t.jsonl";
        const auto run = RunRetrace("--headless --no-pixels --keys " + keys + " --trace " + trace);
        EXPECT_EQ(run.code, 124);
        EXPECT_NE(run.err.find("waits for a key"), std::string::npos) << run.err;
        // Not at once: the reader's inertia comes to rest first.
        const auto end_us = LastTraceLine(trace)["t_us"].get<long long>();
        EXPECT_GT(end_us, 3'000'000);
        EXPECT_LT(end_us, 30'000'000);
    }
}

TEST(RunEnd, WithoutAScriptTheIntroPictureWaitsAndTheRunEnds) {
    const auto run = RunRetrace("--headless --no-pixels");
    EXPECT_EQ(run.code, 124);
    EXPECT_NE(run.err.find("no key script"), std::string::npos) << run.err;
}

TEST(RunEnd, UntilLetsTheJukeBoxPlayOnToTheLimit) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", StartToMenu() + "+5s Enter\n");
    const auto trace = dir.path + "/t.jsonl";
    const auto run =
        RunRetrace("--headless --no-pixels --until 20 --keys " + keys + " --trace " + trace);
    EXPECT_EQ(run.code, 124);
    EXPECT_NE(run.err.find("--until limit of 20 s"), std::string::npos) << run.err;
    EXPECT_GE(LastTraceLine(trace)["t_us"].get<long long>(), 20'000'000);
    // Without the limit, the juke box spinning on an empty keyboard ends the run at once.
    const auto unlimited = RunRetrace("--headless --no-pixels --keys " + keys);
    EXPECT_EQ(unlimited.code, 124);
    EXPECT_NE(unlimited.err.find("ran out after line 4"), std::string::npos) << unlimited.err;
}

struct SignalCase {
    int signal;
    int code;
};

class RunEndSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(RunEndSignal, FinishesEveryOutputAndEndsWith128PlusTheSignal) {
    TempDir dir;
    const std::string wav = dir.path + "/run.wav", trace = dir.path + "/run.jsonl",
                      record = dir.path + "/rec.txt";
    // A key far ahead keeps the run going until the signal comes.
    const auto keys = dir.Write("keys.txt", StartToMenu() + "+5s Enter\n+600s Esc\n");
    const pid_t pid = SpawnRetrace({"--headless", "--until", "3000", "--keys", keys, "--wav", wav,
                                    "--trace", trace, "--record", record},
                                   dir.path + "/err");
    ASSERT_NE(pid, 0);
    // Well into the run, past the first key: the trace being written (under a temporary name)
    // has reached two seconds of virtual time, however slowly this build runs.
    const auto trace_reached = [&] {
        long long reached = 0;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            if (entry.path().filename().string().find("run.jsonl") == std::string::npos) continue;
            std::istringstream lines(ReadFile(entry.path().string()));
            for (std::string line; std::getline(lines, line);) {
                // The line being written may not be whole yet.
                const auto frame = nlohmann::json::parse(line, nullptr, false);
                if (!frame.is_discarded() && frame.contains("t_us"))
                    reached = std::max(reached, frame["t_us"].get<long long>());
            }
        }
        return reached;
    };
    for (int i = 0; i < 6000 && trace_reached() < 2'000'000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), GetParam().code);
    ExpectWholeWav(wav);
    const auto last = LastTraceLine(trace);
    EXPECT_EQ(last["event"], "exit");
    EXPECT_EQ(last["code"], GetParam().code);
    EXPECT_NE(ReadFile(record).find("Enter"), std::string::npos);
    EXPECT_NE(ReadFile(dir.path + "/err").find("every output is complete"), std::string::npos);
    ExpectNoTemporaries(dir.path);
}

INSTANTIATE_TEST_SUITE_P(Signals, RunEndSignal,
                         ::testing::Values(SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143},
                                           SignalCase{SIGHUP, 129}, SignalCase{SIGPIPE, 141},
                                           SignalCase{SIGQUIT, 131}),
                         [](const auto& info) { return std::to_string(info.param.code); });

// A key script's shot in the window: the same picture as headless, at the same virtual time.
TEST(WindowScript, AShotIsWrittenAsHeadless) {
    TempDir dir;
    const auto keys =
        dir.Write("keys.txt", "+1.5s shot " + dir.path + "/window.png\n+0.5s close\n");
    const std::string cmd = std::string(RETRACE_SOURCE_DIR) + "/tests/support/in_window.sh " +
                            RETRACE_BINARY_DIR + "/retrace --keys " + keys + " >" + dir.path +
                            "/code 2>" + dir.path + "/err";
    const int status = std::system(cmd.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir.path + "/err");
    EXPECT_EQ(std::stoi(ReadFile(dir.path + "/code")), 255) << ReadFile(dir.path + "/err");
    const auto headless_keys =
        dir.Write("headless.txt", "+1.5s shot " + dir.path + "/headless.png\n+0.5s close\n");
    EXPECT_EQ(RunRetrace("--headless --keys " + headless_keys).code, 255);
    const Picture window = ReadPng(dir.path + "/window.png");
    ASSERT_EQ(window.width, 640);  // the intro picture, mode 13h doubled
    EXPECT_EQ(window.pixels, ReadPng(dir.path + "/headless.png").pixels);
}

// The example script of the README, run as it stands there, does what its comments say.
TEST(ReadmeExample, ShowsTheMainMenuWithArticlesHighlightedAndEndsWith1) {
    const std::string readme = ReadFile(std::string(RETRACE_SOURCE_DIR) + "/README.md");
    const std::size_t intro = readme.find("A key script has one event per line");
    ASSERT_NE(intro, std::string::npos);
    const std::size_t open = readme.find("```\n", intro) + 4;
    const std::size_t close = readme.find("```", open);
    TempDir dir;
    dir.Write("ks.txt", readme.substr(open, close - open));
    const std::string cmd = "cd " + dir.path + " && " + RETRACE_BINARY_DIR +
                            "/retrace --headless --keys ks.txt >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const Picture menu = ReadPng(dir.path + "/menu.png");
    ASSERT_EQ(menu.width, 720);
    // The highlight bar (blue) on the second item, the first plain.
    constexpr std::uint32_t kHighlight = 0x0000AA;
    constexpr int kBarX = 625, kJukeBoxY = 56, kArticlesY = 72;
    EXPECT_EQ(menu.at(kBarX, kArticlesY), kHighlight);
    EXPECT_NE(menu.at(kBarX, kJukeBoxY), kHighlight);
}

}  // namespace
}  // namespace retrace::testing
