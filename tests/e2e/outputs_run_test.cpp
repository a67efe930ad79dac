// What a run does with its outputs: what can be known is refused before the run, what fails
// during it fails alone, and a signal or a pipe's reader going away leaves every other output
// complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/run_program.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// A WAV whose header's sizes match the bytes that follow it.
bool WholeWav(const std::string& path) {
    const std::string wav = ReadFile(path);
    if (wav.size() <= 44 || wav.substr(0, 4) != "RIFF") return false;
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(wav[at + i]);
        return v;
    };
    return le32(4) == wav.size() - 8 && le32(40) == wav.size() - 44;
}

// No temporary of an output is left in the folder.
void ExpectNoTemporary(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

// A text screen asked for once the run has rendered its video and sound, in a graphics mode
// where none can be taken: that one output fails, the others are complete, and the run says so
// and ends with 2.
TEST(RunOutputs, ALateFailureFailsThatOutputAloneAndTheOthersAreCompleted) {
    TempDir dir;
    // The intro picture (mode 13h) waits for its key: a shot of it, then a text of it.
    const std::string d = dir.path;
    const auto keys =
        dir.Write("keys.txt", "+2s shot " + d + "/pic.png\n+1s text " + d + "/late.txt\n");
    const auto run = RunRetrace("--headless --until 3.5 --keys " + keys + " --video " + d +
                                "/run.mkv --wav " + d + "/run.wav --trace " + d + "/run.jsonl");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("late.txt: the screen is not in a text mode (script line 2)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("ended with 2 for the output that failed; the others are complete"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(d + "/late.txt"));
    EXPECT_TRUE(WholeWav(d + "/run.wav"));
    EXPECT_GT(fs::file_size(d + "/run.mkv"), 10'000u);
    EXPECT_GT(fs::file_size(d + "/pic.png"), 0u);
    EXPECT_NE(ReadFile(d + "/run.jsonl").find("\"event\":\"exit\",\"code\":124"),
              std::string::npos);
    ExpectNoTemporary(d);
}

// What can be known before the run is refused before it: nothing is written, not even the
// outputs that could have been.
TEST(RunOutputs, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
    TempDir dir;
    const std::string d = dir.path;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    const auto onto_script = dir.Write("onto.txt", "+1s shot " + d + "/onto.txt\n");
    const auto into_missing = dir.Write("missing.txt", "+1s shot " + d + "/no/such/x.png\n");
    // Another user's file in a folder everybody writes, as /tmp: not even root replaces it.
    fs::create_directory(d + "/shared");
    fs::permissions(d + "/shared", fs::perms::all | fs::perms::sticky_bit);
    const auto planted = dir.Write("shared/run.jsonl", "theirs");
    const bool other_user = ::chown(planted.c_str(), 65534, 65534) == 0;
    const struct {
        std::string options, message;
    } cases[] = {
        {"--keys " + keys + " --record " + keys, "--keys and --record name the same file"},
        {"--keys " + onto_script, "--keys and the script's shot name the same file"},
        {"--keys " + into_missing, "cannot write " + d + "/no/such/x.png"},
        {"--keys " + keys + " --wav ''", "--wav needs a file name"},
        {"--keys '' --wav " + d + "/run.wav", "--keys needs a file name"},
        {"--keys " + keys + " --wav " + d + "/run.wav --until 30000",
         "passes the 4 GiB a WAV file can hold"},
        {other_user ? "--keys " + keys + " --trace " + planted : "--trace ''",
         other_user ? "another user's file in a sticky folder" : "--trace needs a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const auto run = RunRetrace("--headless --until 2 --wav " + d + "/early.wav " + c.options);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(d + "/early.wav"));
        EXPECT_FALSE(fs::exists(d + "/run.wav"));
    }
    EXPECT_EQ(ReadFile(planted), "theirs");
    ExpectNoTemporary(d);
    ExpectNoTemporary(d + "/shared");
}

// A file the user could not write with the shell's `>`: run as an unprivileged user, the
// program refuses it before the run, with the reason.
TEST(RunOutputs, AReadOnlyTargetIsRefusedBeforeTheRun) {
    if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "running as root without setpriv: no unprivileged user to run as";
    }
    TempDir dir;
    const std::string d = dir.path;
    ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    const auto target = dir.Write("run.wav", "kept");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(keys.c_str(), 0644), 0);
    const std::string as_user =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string cmd = as_user + RETRACE_BINARY_DIR + "/retrace --headless --until 2 --keys " +
                            keys + " --wav " + target + " --trace " + d + "/t.jsonl 2>" + d +
                            "/err";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ReadFile(d + "/err").find("cannot write " + target + ": it is read-only to you"),
              std::string::npos)
        << ReadFile(d + "/err");
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_FALSE(fs::exists(d + "/t.jsonl"));
    ExpectNoTemporary(d);
}

// The trace to a pipe whose reader stops reading: SIGPIPE ends the run at its next frame with
// 141, the WAV complete and no temporary left.
TEST(RunOutputs, APipesReaderGoingAwayEndsTheRunWithEveryFileComplete) {
    TempDir dir;
    const std::string d = dir.path;
    const auto keys = dir.Write("keys.txt", StartToMenu() + "+600s Esc\n");
    const std::string cmd = "bash -c '" + std::string(RETRACE_BINARY_DIR) +
                            "/retrace --headless --until 600 --keys " + keys +
                            " --trace /dev/stdout --wav " + d + "/run.wav 2>" + d +
                            "/err | head -c 2000 >/dev/null; exit ${PIPESTATUS[0]}'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 141) << ReadFile(d + "/err");
    EXPECT_NE(ReadFile(d + "/err").find("ended by SIGPIPE"), std::string::npos)
        << ReadFile(d + "/err");
    EXPECT_TRUE(WholeWav(d + "/run.wav"));
    ExpectNoTemporary(d);
}

// SIGKILL cannot be caught: the temporary it leaves is known by the next run writing the same
// file, and removed.
TEST(RunOutputs, TheTemporaryOfAKilledRunIsRemovedByTheNextRunWritingTheFile) {
    TempDir dir;
    const std::string d = dir.path;
    const auto keys = dir.Write("keys.txt", StartToMenu() + "+600s Esc\n");
    const pid_t pid = SpawnRetrace(
        {"--headless", "--until", "600", "--keys", keys, "--wav", d + "/run.wav"}, d + "/err");
    ASSERT_NE(pid, 0);
    const auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(d)) n += e.path().extension() == ".tmp";
        return n;
    };
    for (int i = 0; i < 3000 && temporaries() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(temporaries(), 1);
    const auto run = RunRetrace("--headless --until 1 --keys " + keys + " --wav " + d + "/run.wav");
    EXPECT_EQ(run.code, 124) << run.err;
    EXPECT_TRUE(WholeWav(d + "/run.wav"));
    EXPECT_EQ(temporaries(), 0);
}

// A key script from standard input, as most tools read "-".
TEST(RunOutputs, AKeyScriptIsReadFromStandardInput) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Entr\n");
    const auto run = RunRetrace("--headless --keys - <" + keys);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("standard input:1: unknown key 'Entr' (Enter?)"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace retrace::testing
