// Every tool writes as the program does: a device is written to, never replaced, and its
// failure is an error; a folder is refused; a written file leaves no temporary; a full disk
// leaves the old file as it was. hsc2wav checks its numbers before any work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built command-line tools through the shell and judges them by exit code, error text and
// what they leave on disk. ToolCommands holds one template per tool, With puts the real paths in,
// RunTool runs the result and Entries lists the folder afterwards. The tests share these templates
// but give each run a fresh folder, so a leftover can only come from that run. Hsc2wav has two
// further tests, for its number options and for a disk that fills up.
RunResult RunTool(const std::string& command) {
    TempDir dir;
    const int status =
        std::system((command + " >" + dir.path + "/out 2>" + dir.path + "/err").c_str());
    RunResult r;
    // -1 stands for a shell that did not exit normally, so it can't be mistaken for a tool's own
    // exit code.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(dir.path + "/out");
    r.err = ReadFile(dir.path + "/err");
    return r;
}

// Sorted because a directory iterator gives no fixed order. Hidden files are listed too, so a
// temporary whose name starts with a dot still shows up.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Source(const std::string& path) {
    return std::string(RETRACE_SOURCE_DIR) + "/" + path;
}
std::string Built(const std::string& path) {
    return std::string(RETRACE_BINARY_DIR) + "/" + path;
}

// Each tool's command line; OUT stands for its output.
std::vector<std::string> ToolCommands() {
    // These lines go to a shell, so the embed argument is quoted to keep its bars from being read
    // as pipes. The one template with DIR writes into a folder and picks its own file name; the
    // tests look for that marker to treat it apart.
    return {
        std::string(RETRACE_PCX_TOOL) + " preview " + Built("assets/intro.pcx") + " OUT",
        std::string(RETRACE_HSC2WAV) + " " + Source("content/music/fight.score") + " OUT --loops 1",
        std::string(RETRACE_SCORE_TOOL) + " compile " + Source("content/music/fight.score") +
            " OUT",
        std::string(RETRACE_PAGE_TOOL) + " --lines 25 " + Source("content/pages/logo.ans") + " OUT",
        std::string(RETRACE_PAGES_TOOL) +
            " DIR EditorialPage=" + Source("content/pages/editorial.ans") + ":22",
        std::string(RETRACE_FONT_PREVIEW) + " system " + Built("assets/SystemFontSet.bin") + " OUT",
        std::string(RETRACE_EMBED) + " " + Source("tests/output/embed.manifest") +
            " OUT 'IntroPicture|pcx|" + Built("assets/intro.pcx") + "'",
        std::string(RETRACE_MANIFEST_TOOL) + " " + Source("content/issue.manifest") + " OUT",
    };
}

// Works on its own copy, so the caller can still search the template for its markers. The search
// restarts from the front after each replacement, so a path must not contain the marker it
// replaces; OUT goes first, so its path must not contain DIR either.
std::string With(std::string command, const std::string& out, const std::string& dir) {
    for (std::size_t at; (at = command.find("OUT")) != std::string::npos;)
        command.replace(at, 3, out);
    for (std::size_t at; (at = command.find("DIR")) != std::string::npos;)
        command.replace(at, 3, dir);
    return command;
}

TEST(ToolOutput, EveryToolWritesItsFileAndLeavesNoTemporary) {
    for (const std::string& command : ToolCommands()) {
        SCOPED_TRACE(command);
        TempDir dir;
        const auto run = RunTool(With(command, dir.path + "/out", dir.path));
        EXPECT_EQ(run.code, 0) << run.err;
        const std::vector<std::string> left = Entries(dir.path);
        // One entry means the output arrived and no temporary stayed beside it. The assertion also
        // guards left[0], which is used because the folder-writing tool names its own file.
        ASSERT_EQ(left.size(), 1u);
        EXPECT_GT(fs::file_size(dir.path + "/" + left[0]), 0u);
    }
}

TEST(ToolOutput, AFullDeviceIsAnErrorAndStaysADevice) {
    for (const std::string& command : ToolCommands()) {
        if (command.find(" DIR ") != std::string::npos) continue;  // writes into a folder
        SCOPED_TRACE(command);
        // Linux fails writes to /dev/full with "No space left on device", which gives a full disk
        // without filling one.
        const auto run = RunTool(With(command, "/dev/full", ""));
        EXPECT_NE(run.code, 0);
        EXPECT_NE(run.err.find("cannot write /dev/full: No space left on device"),
                  std::string::npos)
            << run.err;
        struct stat st {};
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        // A tool that wrote a temporary and renamed it over the path would leave a regular file
        // here instead of the character device.
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(ToolOutput, AFolderOrAMissingFolderIsRefusedWithTheReason) {
    for (const std::string& command : ToolCommands()) {
        SCOPED_TRACE(command);
        TempDir dir;
        const bool into_folder = command.find(" DIR ") != std::string::npos;
        // Tools that write a file get an existing folder as their output, while the folder-writing
        // one gets a folder that does not exist. Both errors start with the same path, so one
        // check on the prefix covers them.
        const auto folder = RunTool(With(command, dir.path, dir.path + "/missing"));
        EXPECT_NE(folder.code, 0);
        EXPECT_NE(folder.err.find("cannot write " + dir.path), std::string::npos) << folder.err;
        if (!into_folder) {
            EXPECT_NE(folder.err.find("it is a folder"), std::string::npos) << folder.err;
        }
        // Also shows that the missing folder was not created.
        EXPECT_TRUE(Entries(dir.path).empty());
    }
}

TEST(ToolOutput, Hsc2wavRefusesNumbersItCannotHonour) {
    const std::string tune = Source("content/music/fight.score");
    // The reason is only a piece of the expected message. The last case passes the range check, as
    // 1000 loops are allowed, and is refused for the length they add up to.
    struct Case {
        std::string options;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"--fade inf", "--fade takes a number of seconds from 0 to 60"},
        {"--fade nan", "--fade takes a number of seconds"},
        {"--fade -1", "--fade takes a number of seconds"},
        {"--fade 1e9", "from 0 to 60"},
        {"--loops 2147483647", "--loops takes a whole number from 1 to 1000"},
        {"--loops 2x", "--loops takes a whole number"},
        {"--rate 10", "--rate takes a whole number of Hz"},
        {"--loops 1000", "more than 3600 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        const auto run = RunTool(std::string(RETRACE_HSC2WAV) + " " + tune + " " + dir.path +
                                 "/x.wav " + c.options);
        // Code 2 marks a refused command line; the full-disk test below expects 1 for a write that
        // failed.
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(Entries(dir.path).empty());
    }
}

// A small file system of its own that has no room for the tune.
TEST(ToolOutput, Hsc2wavOnAFullDiskFailsAndKeepsTheOldFile) {
    TempDir dir;
    const std::string disk = dir.path + "/disk";
    fs::create_directory(disk);
    // Mounting needs rights that an ordinary user often lacks, so the test is skipped, not failed,
    // without them.
    if (std::system(("mount -t tmpfs -o size=64k tmpfs " + disk + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const std::string old = disk + "/x.wav";
    { std::ofstream(old) << "old"; }
    const auto run = RunTool(std::string(RETRACE_HSC2WAV) + " " +
                             Source("content/music/fight.score") + " " + old + " --loops 1");
    // The file and the listing are read before the unmount, which takes the disk's contents away.
    // The checks wait until after it, so a failed one can't leave the disk mounted.
    const std::string kept = ReadFile(old);
    const std::vector<std::string> left = Entries(disk);
    std::system(("umount " + disk).c_str());
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(left, std::vector<std::string>{"x.wav"});
}

}  // namespace
}  // namespace retrace::testing
