// Bad input to the program's own command line is refused with its reason and exit code 2
// before anything runs; an output that fails during a run (a full disk, a stream that takes no
// more) ends the run with exit code 2, the machine cleaned up, and no output left half-written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/session/output_files.h"
#include "machine/machine.h"
#include "machine/opl2.h"
#include "shell/magazine.h"
#include "support/run_program.h"
#include "support/trace_read.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

struct BadCommandLine {
    std::string args;    // DIR stands for the test's folder
    std::string reason;  // what standard error must say
};

TEST(CommandLine, BadInputIsRefusedWithItsReasonBeforeAnythingRuns) {
    TempDir dir;
    dir.Write("shot-bad.txt", "+1s shot /nonexistent/x.png\n");
    dir.Write("shot.txt", "+1s shot DIR/x.png\n");
    dir.Write("shot-record.txt", "+1s shot " + dir.path + "/r.txt\n");
    dir.Write("nul.txt", std::string("+1s shot a\0b.png\n", 16));
    dir.Write("control.txt", "+1s text a\x1b[0m.txt\n");
    const std::vector<BadCommandLine> cases = {
        {"--headless --bogus", "unknown option --bogus"},
        {"--headless --keys DIR/missing.txt", "missing.txt: cannot read the key script"},
        {"--headless --keys DIR", "cannot read the key script"},
        {"--headless --trace /nonexistent/t.jsonl", "cannot write /nonexistent/t.jsonl"},
        {"--headless --wav /nonexistent/s.wav", "cannot write /nonexistent/s.wav"},
        {"--headless --record /nonexistent/r.txt", "cannot write /nonexistent/r.txt"},
        {"--headless --keys DIR/shot-bad.txt", "cannot write /nonexistent/x.png"},
        {"--headless --no-pixels --keys DIR/shot.txt", "a shot needs pixels"},
        {"--headless --wav DIR", ": it is a folder"},
        // Two outputs of one run naming one file.
        {"--headless --trace DIR/out --wav DIR/out", "--trace and --wav name the same file"},
        {"--headless --video DIR/v.mp4 --trace DIR/v.mp4",
         "--trace and --video name the same file"},
        {"--headless --record DIR/X --trace DIR/./X", "--trace and --record name the same file"},
        {"--headless --keys DIR/shot-record.txt --record DIR/r.txt",
         "--record and the script's shot name the same file"},
        // Runs with bounds; file names the system would cut.
        {"--headless --until 0.0000001", "--until takes at least one displayed frame"},
        {"--headless --keys /dev/zero", "/dev/zero: the key script is larger than 4 MiB"},
        {"--headless --keys DIR/nul.txt",
         "nul.txt:1: shot: the file name holds the control byte 00h"},
        {"--headless --keys DIR/control.txt",
         "control.txt:1: text: the file name holds the control byte 1Bh"},
        {"--headless --until 1e9", "--until takes at most"},
        {"--headless --heap 99999999999", "--heap takes at most 655360"},
        {"--trace DIR/t.jsonl", "--trace needs --headless"},
        {"--wav DIR/s.wav", "--wav needs --headless"},
        // The window's recording is checked before any window opens.
        {"--record /nonexistent/r.txt", "cannot write /nonexistent/r.txt"},
    };
    for (BadCommandLine c : cases) {
        SCOPED_TRACE(c.args);
        for (std::size_t at; (at = c.args.find("DIR")) != std::string::npos;)
            c.args.replace(at, 3, dir.path);
        // A trace asked for beside the fault must not even be started.
        const bool probe =
            c.args.rfind("--headless", 0) == 0 && c.args.find("--trace") == std::string::npos;
        const std::string probe_path = dir.path + "/probe.jsonl";
        // Should a case be let through, the limit ends it.
        const std::string limit = c.args.find("--until") == std::string::npos ? " --until 5" : "";
        const auto run = RunRetrace(c.args + limit + (probe ? " --trace " + probe_path : ""));
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_FALSE(fs::exists(probe_path));
        // Nothing but the test's own files: no output, no temporary.
        for (const std::string& name : Entries(dir.path)) {
            EXPECT_TRUE(name.ends_with(".txt")) << name;
        }
    }
}

// The trace and the key record stream to a pipe; so does the WAV, its header saying that its
// length is unknown.
TEST(Output, OutputsToAPipeAreStreamed) {
    TempDir dir;
    const std::string run =
        std::string(RETRACE_BINARY_DIR) + "/retrace --headless --no-pixels --until 1 ";
    const auto file =
        RunRetrace("--headless --no-pixels --until 1 --trace " + dir.path + "/t.jsonl");
    ASSERT_EQ(file.code, 124);
    const std::string trace = ReadFile(dir.path + "/t.jsonl");
    const auto lines = std::count(trace.begin(), trace.end(), '\n');
    ASSERT_GT(lines, 60);
    const std::string count = dir.path + "/count";
    EXPECT_EQ(std::system((run + "--trace /dev/stdout 2>/dev/null | wc -l >" + count).c_str()), 0);
    EXPECT_EQ(std::stol(ReadFile(count)), lines);
    EXPECT_EQ(std::system((run + "--wav /dev/stdout 2>/dev/null | head -c 44 >" + count).c_str()),
              0);
    const std::string header = ReadFile(count);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(40, 4), std::string(4, '\xFF'));
    // Into a file the shell opened: written through its descriptor, not replaced under it.
    EXPECT_EQ(std::system((run + "--trace /dev/stdout 2>/dev/null >" + count).c_str()) >> 8, 124);
    EXPECT_EQ(ReadFile(count), trace);
}

// Two runs started at once on the same names: each writes temporaries of its own, and what is
// left is one complete trace and one complete WAV.
TEST(Output, TwoRunsAtOnceLeaveOneCompleteFileEach) {
    TempDir dir;
    const std::string one = std::string(RETRACE_BINARY_DIR) +
                            "/retrace --headless --no-pixels --until 3 --trace " + dir.path +
                            "/t.jsonl --wav " + dir.path + "/s.wav 2>/dev/null";
    std::system(("(" + one + " & " + one + " & wait)").c_str());
    std::vector<std::string> left = Entries(dir.path);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"s.wav", "t.jsonl"}));
    const std::string trace = ReadFile(dir.path + "/t.jsonl");
    // Whole: every line reads, the last is the run's end.
    const auto exit = TraceExit(trace);
    EXPECT_EQ(exit["event"], "exit");
    EXPECT_EQ(exit["code"], 124);
    const std::string wav = ReadFile(dir.path + "/s.wav");
    ASSERT_GT(wav.size(), 44u);
    const auto data = static_cast<std::uint32_t>(static_cast<unsigned char>(wav[40])) |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(wav[41])) << 8 |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(wav[42])) << 16 |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(wav[43])) << 24;
    EXPECT_EQ(wav.size(), 44u + data);
}

TEST(CommandLine, AStandardOutputThatTakesNothingIsExit2) {
    for (const char* args : {"--help", "--version", "--assets"}) {
        const std::string cmd =
            std::string(RETRACE_BINARY_DIR) + "/retrace " + args + " >/dev/full 2>/dev/null";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

TEST(Output, AnOutputThroughALinkReplacesTheFileItNamesNotTheLink) {
    TempDir dir;
    const std::string real = dir.path + "/real.jsonl", link = dir.path + "/link.jsonl";
    dir.Write("real.jsonl", "old");
    fs::create_symlink(real, link);
    EXPECT_EQ(RunRetrace("--headless --no-pixels --until 1 --trace " + link).code, 124);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real).rfind("{\"frame\":", 0), 0u);
    EXPECT_EQ(Entries(dir.path).size(), 2u);
}

// A run long enough to write a good deal: into the juke box, a minute of music, out again.
std::string LongRun() {
    return StartToMenu() + "+1s Enter\n+3s Enter\n+60s Esc\n+3s Esc\n" + LeaveExitPicture();
}

TEST(Output, AStreamThatFailsMidRunEndsItWithExit2) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", LongRun());
    const auto run =
        RunRetrace("--headless --no-pixels --until 120 --keys " + keys + " --trace /dev/full");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << run.err;
}

// A small file system of its own that fills up during the run.
class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        disk_ = dir_.path + "/disk";
        fs::create_directory(disk_);
        const std::string mount = "mount -t tmpfs -o size=" + std::to_string(kDiskBytes) +
                                  " tmpfs " + disk_ + " 2>/dev/null";
        if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) std::system(("umount " + disk_).c_str());
    }
    // Leaves `room` bytes free on the disk.
    void Fill(std::size_t room) {
        const std::string cmd = "dd if=/dev/zero of=" + disk_ + "/filler bs=1024 count=" +
                                std::to_string((kDiskBytes - room) / 1024) + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static constexpr std::size_t kDiskBytes = 256 * 1024;
    TempDir dir_;
    std::string disk_;
    bool mounted_ = false;
};

TEST_F(FullDisk, EveryOutputThatRunsOutOfRoomEndsTheRunWithExit2AndLeavesNoFile) {
    const auto keys = dir_.Write("keys.txt", LongRun());
    struct Case {
        std::string output;     // the option and the file on the small disk
        std::size_t room;       // bytes left free before the run
        std::string keys_file;  // the script to run
    };
    const auto shot_keys = dir_.Write("shot.txt", StartToMenu() + "+0.5s shot " + disk_ +
                                                      "/menu.png\n+1s Esc\n" + LeaveExitPicture());
    const std::vector<Case> cases = {
        {"--trace " + disk_ + "/t.jsonl", kDiskBytes, keys},  // about 11 KB a virtual second
        {"--wav " + disk_ + "/s.wav", kDiskBytes, keys},      // about 194 KB a virtual second
        {"--record " + disk_ + "/r.txt", 0, keys},
        {"", 0, shot_keys},  // the picture finds no room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.empty() ? "shot" : c.output);
        fs::remove(disk_ + "/filler");
        if (c.room < kDiskBytes) Fill(c.room);
        const auto run =
            RunRetrace("--headless --until 120 --keys " + c.keys_file + " " + c.output);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("cannot write " + disk_), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        // Nothing but the filler: no output, no temporary file.
        std::vector<std::string> left = Entries(disk_);
        std::erase(left, "filler");
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// The runtime's end still runs when a host's output fails inside a machine operation: every
// vector back, the chip silent; the failure then reaches the host.
class FailingHost : public machine::HostLink {
  public:
    explicit FailingHost(std::uint64_t frames) : frames_(frames) {}
    void FrameDone(const machine::Frame&) override {
        if (++seen_ == frames_) throw host::OutputError("cannot write out.jsonl: disk full");
    }
    bool WantsAudio() const override { return true; }

  private:
    std::uint64_t frames_, seen_ = 0;
};

TEST(Output, AFailingOutputUnwindsThroughTheRuntimeWhichStillCleansUp) {
    constexpr std::uint64_t kFramesIntoTheIntro = 300;  // the intro tune is playing
    FailingHost host(kFramesIntoTheIntro);
    machine::MachineConfig config;
    config.compose_pixels = false;
    machine::Machine pc(config, &host);
    std::vector<std::uint32_t> vectors;
    for (int v = 0; v < 256; ++v)
        vectors.push_back(pc.vector(static_cast<std::uint8_t>(v)).address);
    shell::Magazine magazine(pc, {});
    EXPECT_THROW(magazine.Run(), host::OutputError);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(pc.vector(static_cast<std::uint8_t>(v)).address, vectors[v]) << v;
    }
    const auto& registers = pc.opl().registers();
    for (int reg = 0x20; reg <= 0xF5; ++reg) EXPECT_EQ(registers[reg], 0) << reg;
}

}  // namespace
}  // namespace retrace::testing
