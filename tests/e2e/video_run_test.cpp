// Whole runs to a video file, read back by Debian's ffprobe and ffmpeg: every displayed frame at
// its time, the shots' pixels, the same bytes twice, and the ends that must leave a playable file
// or none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "support/png_read.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kCanvasWidth = 720, kCanvasHeight = 400;
// One frame of the text mode: 900 dots by 449 lines at 28.322 MHz.
constexpr double kFrameSeconds = 900.0 * 449 / 28.322e6;
// Within one frame of the longer kind, at 60 frames a second.
constexpr double kSixtiethSeconds = 1.0 / 60;

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[1 << 16];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

nlohmann::json Probe(const std::string& path) {
    const std::string out = Output(
        "ffprobe -v error -count_packets -show_streams -show_format -of json '" + path + "' 2>&1");
    return nlohmann::json::parse(out, nullptr, false);
}

// Every error ffmpeg finds decoding the whole file.
std::string DecodeErrors(const std::string& path) {
    return Output("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
}

struct TraceFrame {
    long t_us;
    int mode;
};

std::vector<TraceFrame> TraceFrames(const std::string& path, long* exit_us) {
    std::istringstream in(ReadFile(path));
    std::vector<TraceFrame> frames;
    std::string line;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line);
        if (j.contains("frame")) frames.push_back({j["t_us"].get<long>(), j["mode"].get<int>()});
        if (j.contains("event")) *exit_us = j["t_us"].get<long>();
    }
    return frames;
}

// The run: the intro picture (mode 13h), its melt into the text mode, the editorial, the main
// menu; Esc, and the closing picture left with Enter. Shots at times away from any frame's.
std::string TourKeys(const std::string& dir) {
    return "+0.505s shot " + dir + "/intro.png\n" +  //
           "+0.5s Enter\n"                           // the melt
           "+0.805s shot " +
           dir + "/melt.png\n" +  //
           "+1.2s Enter\n"        //
           "+1s Enter\n"          // past the editorial
           "+0.4s shot " +
           dir + "/flash.png\n" +                 //
           "+2.3s shot " + dir + "/menu.png\n" +  //
           "+0.5s Esc\n"                          //
           "+1s Enter\n";
}

TEST(VideoRun, TheMkvHoldsEveryDisplayedFrameAsTheShotsShowThem) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", TourKeys(dir.path));
    const std::string video = dir.path + "/run.mkv", trace = dir.path + "/run.jsonl";
    const auto run =
        RunRetrace("--headless --keys " + keys + " --video " + video + " --trace " + trace);
    ASSERT_EQ(run.code, 1) << run.err;
    long exit_us = 0;
    const auto frames = TraceFrames(trace, &exit_us);
    ASSERT_GT(frames.size(), 500u);
    // One summary line: the file, the virtual duration and the frames.
    EXPECT_NE(run.err.find(video + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::to_string(frames.size()) + " frames"), std::string::npos)
        << run.err;

    const auto probe = Probe(video);
    ASSERT_TRUE(probe.is_object());
    ASSERT_EQ(probe["streams"].size(), 2u);
    const auto& v = probe["streams"][0];
    const auto& a = probe["streams"][1];
    EXPECT_EQ(v["codec_name"], "ffv1");
    EXPECT_EQ(v["width"], kCanvasWidth);
    EXPECT_EQ(v["height"], kCanvasHeight);
    EXPECT_EQ(v["display_aspect_ratio"], "4:3");
    // Each FFV1 packet is one whole frame; every one decodes (below).
    EXPECT_EQ(v["nb_read_packets"], std::to_string(frames.size()));
    EXPECT_EQ(a["codec_name"], "flac");
    EXPECT_EQ(a["sample_rate"], "49716");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), exit_us / 1e6,
                kFrameSeconds);
    EXPECT_EQ(DecodeErrors(video), "");

    const auto times = nlohmann::json::parse(
        Output("ffprobe -v error -select_streams v -show_entries packet=pts_time -of json '" +
               video + "'"))["packets"];
    ASSERT_EQ(times.size(), frames.size());
    // Each shot is the frame shown at its time: the newest one complete before it.
    double at = 0;
    std::istringstream script(ReadFile(keys));
    std::string line;
    int shots = 0;
    bool saw_graphics = false;
    while (std::getline(script, line)) {
        at += std::stod(line.substr(1));
        const auto shot = line.find("shot ");
        if (shot == std::string::npos) continue;
        const std::string png = line.substr(shot + 5);
        SCOPED_TRACE(png);
        std::size_t index = 0;
        while (index + 1 < frames.size() && frames[index + 1].t_us < at * 1e6) ++index;
        const Picture expected = ReadPng(png);
        ASSERT_GT(expected.width, 0);
        saw_graphics |= expected.width != kCanvasWidth;
        // Every frame a key frame: ffmpeg seeks straight to the one at that packet's time.
        const std::string raw =
            Output("ffmpeg -v error -ss " + times[index]["pts_time"].get<std::string>() + " -i '" +
                   video + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(raw.size(), static_cast<std::size_t>(kCanvasWidth * kCanvasHeight * 3));
        // A frame of 640 columns fills the canvas's 720 by nearest dots.
        int wrong = 0;
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) {
                const std::uint32_t e = expected.at(x * expected.width / kCanvasWidth,
                                                    y * expected.height / kCanvasHeight);
                const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) +
                                (static_cast<std::size_t>(y) * kCanvasWidth + x) * 3;
                wrong += p[0] != (e >> 16 & 0xFF) || p[1] != (e >> 8 & 0xFF) || p[2] != (e & 0xFF);
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << index;
        ++shots;
    }
    EXPECT_EQ(shots, 4);
    EXPECT_TRUE(saw_graphics);
}

// The second with five encoders, more than the first has.
TEST(VideoRun, TwoRendersOfTheSameScriptAreTheSameBytes) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n+1s Enter\n");
    for (const std::string options :
         {"--video run.mkv", "--video run.mp4", "--video run.mp4 --video-fps 60",
          "--video run.webm --video-size 640x480"}) {
        SCOPED_TRACE(options);
        std::string files[2];
        for (auto& bytes : files) {
            const bool more = &bytes == &files[1];
            const auto run = RunRetrace(std::string(more ? "--video-threads 5 " : "") +
                                        "--headless --until 3 --keys " + keys + " " +
                                        std::string(options).replace(8, 3, dir.path + "/run"));
            ASSERT_EQ(run.code, 124) << run.err;
            const std::string name = options.substr(8, options.find(' ', 8) - 8);
            bytes = ReadFile(dir.path + "/" + name);
            fs::remove(dir.path + "/" + name);
        }
        EXPECT_GT(files[0].size(), 10000u);
        EXPECT_TRUE(files[0] == files[1]);
    }
}

TEST(VideoRun, ShareableFormatsAreFourToThreeAtTheirRates) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    struct Case {
        std::string options;
        const char *video, *audio;
        int width, height;
        const char* rate;
    };
    const Case cases[] = {
        {"--video " + dir.path + "/a.mp4", "h264", "aac", 1440, 1080, "283220/4041"},
        {"--video " + dir.path + "/b.mp4 --video-fps 60 --video-size 960x720", "h264", "aac", 960,
         720, "60/1"},
        {"--video " + dir.path + "/c.webm --video-size 640x480", "vp9", "opus", 640, 480, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto run = RunRetrace("--headless --until 2 --keys " + keys + " " + c.options);
        ASSERT_EQ(run.code, 124) << run.err;
        const std::string path = c.options.substr(8, c.options.find(' ', 8) - 8);
        const auto probe = Probe(path);
        ASSERT_TRUE(probe.is_object());
        ASSERT_EQ(probe["streams"].size(), 2u);
        const auto& v = probe["streams"][0];
        EXPECT_EQ(v["codec_name"], c.video);
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["width"], c.width);
        EXPECT_EQ(v["height"], c.height);
        EXPECT_EQ(v["display_aspect_ratio"], "4:3");
        if (c.rate) {
            EXPECT_EQ(v["r_frame_rate"], c.rate);
        }
        EXPECT_EQ(probe["streams"][1]["codec_name"], c.audio);
        EXPECT_EQ(probe["streams"][1]["sample_rate"], "48000");
        EXPECT_NEAR(std::stod(probe["format"]["start_time"].get<std::string>()) +
                        std::stod(probe["format"]["duration"].get<std::string>()),
                    2.0, kSixtiethSeconds);
        EXPECT_EQ(DecodeErrors(path), "");
    }
}

void ExpectNothingWritten(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().extension(), ".txt") << e.path();
    }
}

TEST(VideoRun, BadRequestsAreRefusedBeforeTheRun) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    const std::string d = dir.path;
    const struct {
        std::string options, message;
    } cases[] = {
        {"--video " + d + "/run.avi", "--video makes a .mkv, .mp4 or .webm file"},
        {"--video " + d + "/run.mkv --video-fps 60", "a .mkv keeps every displayed frame"},
        {"--video " + d + "/run.mp4 --video-size 1441x1080", "--video-size takes WIDTHxHEIGHT"},
        {"--video " + d + "/run.mp4 --video-fps 0", "--video-fps takes a whole number"},
        {"--video-fps 60", "--video-fps needs --video"},
        {"--video " + d + "/run.mp4 --video-threads 0", "--video-threads takes a whole number"},
        {"--video-threads 2", "--video-threads needs --video"},
        {"--video " + d + "/run.mkv --no-pixels", "--video needs pixels"},
        {"--video " + d + "/no/such/folder/run.mkv", "cannot write " + d + "/no/such/folder"},
        {"--video /proc/run.mp4", "cannot write /proc/run.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const auto run = RunRetrace("--headless --until 2 --keys " + keys + " " + c.options);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    ExpectNothingWritten(d);
}

// The encoder and the FFmpeg libraries live in a library of their own, which the program loads
// only for a video: a program without it runs, refuses a video before the run, and writes one
// once the library is where an installed program finds it.
TEST(VideoRun, TheEncodersLibraryIsNeededOnlyForAVideo) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    fs::create_directories(dir.path + "/bin");
    fs::copy_file(std::string(RETRACE_BINARY_DIR) + "/retrace", dir.path + "/bin/retrace");
    const std::string run = dir.path + "/bin/retrace --headless --until 2 --keys " + keys;
    const std::string video = dir.path + "/run.mkv";
    auto code = [](const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(code(run + " 2>/dev/null"), 124);
    EXPECT_EQ(code(run + " --video " + video + " 2>" + dir.path + "/err.txt"), 2);
    EXPECT_NE(ReadFile(dir.path + "/err.txt")
                  .find("cannot write " + video +
                        ": the video encoder libretrace-video.so cannot be loaded"),
              std::string::npos)
        << ReadFile(dir.path + "/err.txt");
    EXPECT_FALSE(fs::exists(video));
    // Where this tree's installation puts it, from the program's folder (lib/retrace/, or
    // lib/x86_64-linux-gnu/retrace/ on a multiarch system).
    const fs::path library_dir =
        (fs::path(dir.path) / "bin" / RETRACE_VIDEO_LIBRARY_DIR).lexically_normal();
    fs::create_directories(library_dir);
    fs::copy_file(std::string(RETRACE_BINARY_DIR) + "/libretrace-video.so",
                  library_dir / "libretrace-video.so");
    EXPECT_EQ(code(run + " --video " + video + " 2>/dev/null"), 124);
    EXPECT_GT(Probe(video)["streams"].size(), 0u);
}

// A library beside the program that another user owns, or that others may change, is not loaded:
// a program copied into a shared folder would otherwise run code planted there.
TEST(VideoRun, TheEncodersLibraryIsLoadedOnlyFromAFileNobodyElseMayChange) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    fs::copy_file(std::string(RETRACE_BINARY_DIR) + "/retrace", dir.path + "/retrace");
    const std::string library = dir.path + "/libretrace-video.so";
    fs::copy_file(std::string(RETRACE_BINARY_DIR) + "/libretrace-video.so", library);
    const std::string video = dir.path + "/run.mkv";
    auto refused = [&] {
        const int status = std::system((dir.path + "/retrace --headless --until 2 --keys " + keys +
                                        " --video " + video + " 2>" + dir.path + "/err.txt")
                                           .c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 2 &&
               ReadFile(dir.path + "/err.txt")
                       .find(library + " is not loaded: another user owns it or may change it") !=
                   std::string::npos &&
               !fs::exists(video);
    };
    fs::permissions(library, fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(refused()) << ReadFile(dir.path + "/err.txt");
    fs::permissions(library, fs::perms::others_write | fs::perms::group_write,
                    fs::perm_options::remove);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && ::chown(library.c_str(), kNobody, kNobody) == 0) {
        EXPECT_TRUE(refused()) << ReadFile(dir.path + "/err.txt");
        ASSERT_EQ(::chown(library.c_str(), 0, 0), 0);
    }
    // Its own, unchanged: loaded.
    const int status = std::system((dir.path + "/retrace --headless --until 2 --keys " + keys +
                                    " --video " + video + " 2>/dev/null")
                                       .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124);
    EXPECT_TRUE(fs::exists(video));
}

// A library of another build (another tree, build type, compiler, or the sanitizers' tree beside
// a release program) is refused before it is loaded, with the reason and exit code 2; so is a
// file that is no library of this program's at all.
TEST(VideoRun, AnEncodersLibraryOfAnotherBuildIsRefusedBeforeItIsLoaded) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    fs::copy_file(std::string(RETRACE_BINARY_DIR) + "/retrace", dir.path + "/retrace");
    const std::string library = dir.path + "/libretrace-video.so", video = dir.path + "/run.mkv";
    // The same library, its stamp changed as another tree's would be.
    std::string bytes = ReadFile(std::string(RETRACE_BINARY_DIR) + "/libretrace-video.so");
    const auto tree = bytes.find(" tree ", bytes.find("retrace-video interface "));
    ASSERT_NE(tree, std::string::npos);
    bytes[tree + 6] = bytes[tree + 6] == '0' ? '1' : '0';
    std::vector<std::pair<std::string, std::string>> libraries = {{"another tree's", bytes},
                                                                  {"no library of the program's",
                                                                   "\x7F"
                                                                   "ELF but nothing more"}};
    // The sanitizers' tree of the same checkout, where it has been built.
    const std::string asan = std::string(RETRACE_SOURCE_DIR) + "/build-asan/libretrace-video.so";
    if (fs::exists(asan) && !fs::equivalent(asan, RETRACE_BINARY_DIR "/libretrace-video.so")) {
        libraries.emplace_back("the ASan tree's", ReadFile(asan));
    }
    for (const auto& [what, content] : libraries) {
        SCOPED_TRACE(what);
        fs::remove(library);
        std::ofstream(library, std::ios::binary) << content;
        const int status = std::system((dir.path + "/retrace --headless --until 2 --keys " + keys +
                                        " --video " + video + " 2>" + dir.path + "/err.txt")
                                           .c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(ReadFile(dir.path + "/err.txt")
                      .find(library + " is not loaded: it is not this program's build"),
                  std::string::npos)
            << ReadFile(dir.path + "/err.txt");
        EXPECT_EQ(ReadFile(dir.path + "/err.txt").find("AddressSanitizer"), std::string::npos);
        EXPECT_FALSE(fs::exists(video));
    }
}

// A disk that fills up, as a file size limit gives it: the write fails, the run ends with a
// message, and neither the video nor its temporary is left.
TEST(VideoRun, AFullDiskLeavesNoFile) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n+1s Enter\n");
    for (const char* name : {"run.mkv", "run.mp4"}) {
        SCOPED_TRACE(name);
        const std::string cmd = "ulimit -f 256; exec " + std::string(RETRACE_BINARY_DIR) +
                                "/retrace --headless --until 20 --keys " + keys + " --video " +
                                dir.path + "/" + name + " 2>" + dir.path + "/err.txt";
        const int status = std::system(("sh -c '" + cmd + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(ReadFile(dir.path + "/err.txt")
                      .find("cannot write " + dir.path + "/" + name + ": File too large"),
                  std::string::npos)
            << ReadFile(dir.path + "/err.txt");
        ExpectNothingWritten(dir.path);
    }
}

// Too little memory for every encoder and thread (ulimit -v): the encoders make do with what
// they get, and where even that is too little the run ends with a message and exit code 2,
// never a crash, and leaves no temporary either way. (Not under the sanitizers, whose shadow
// memory no such limit allows.)
TEST(VideoRun, ALimitOnMemoryGivesAVideoOrAMessageAndNeverACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n+1s Enter\n");
    for (const char* limit : {"300000", "230000"}) {
        SCOPED_TRACE(limit);
        const std::string video = dir.path + "/run.mkv";
        const std::string cmd = "ulimit -v " + std::string(limit) + "; exec " + RETRACE_BINARY_DIR +
                                "/retrace --headless --until 4 --keys " + keys + " --video " +
                                video + " 2>" + dir.path + "/err.txt";
        const int status = std::system(("sh -c '" + cmd + "'").c_str());
        const std::string err = ReadFile(dir.path + "/err.txt");
        ASSERT_TRUE(WIFEXITED(status)) << status << err;
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 124 || code == 2) << code << err;
        if (code == 124) {
            EXPECT_EQ(DecodeErrors(video), "");
        } else {
            EXPECT_NE(err.find("cannot write " + video), std::string::npos) << err;
        }
        fs::remove(video);
        ExpectNothingWritten(dir.path);
    }
}

// SIGINT or SIGTERM in the middle: the video holds everything up to then, finalised.
TEST(VideoRun, AnInterruptedRenderLeavesAPlayableFile) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", StartToMenu());
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const std::string video = dir.path + "/run.mkv";
        const pid_t pid =
            SpawnRetrace({"--headless", "--until", "3000", "--keys", keys, "--video", video},
                         dir.path + "/err.txt");
        ASSERT_NE(pid, 0);
        // Once the video is being written (its temporary beside it), a moment into the run.
        const auto writing = [&] {
            for (const auto& e : fs::directory_iterator(dir.path)) {
                if (e.path().extension() != ".txt") return true;
            }
            return false;
        };
        for (int i = 0; i < 500 && !writing(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        const std::string err = ReadFile(dir.path + "/err.txt");
        const auto at = err.find(" at ");
        ASSERT_NE(at, std::string::npos) << err;
        const double stopped = std::stod(err.substr(at + 4));
        const auto probe = Probe(video);
        ASSERT_TRUE(probe.is_object()) << err;
        EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), stopped,
                    kFrameSeconds);
        EXPECT_EQ(DecodeErrors(video), "");
        fs::remove(video);
        ExpectNothingWritten(dir.path);
    }
}

// The summary counts the frames as a person would say them.
TEST(VideoRun, TheSummaryCountsOneFrameAndMore) {
    TempDir dir;
    const std::string video = dir.path + "/run.mkv";
    for (const auto& [frames, said] : {std::pair{1, ", 1 frame, "}, std::pair{2, ", 2 frames, "}}) {
        // A millisecond into the next frame: it ends the run before it is shown.
        const double until = frames * kFrameSeconds + 0.001;
        const auto run =
            RunRetrace("--headless --until " + std::to_string(until) + " --video " + video);
        EXPECT_EQ(run.code, 124) << run.err;
        EXPECT_NE(run.err.find(video + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(said), std::string::npos) << frames << ": " << run.err;
    }
}

// On a terminal the render shows its progress in place: what the file holds so far, and the
// speed measured as the summary measures it, the file's time over the wall's.
TEST(VideoRun, ATerminalSeesTheProgress) {
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n+1s Enter\n");
    const std::string cmd = "script -qec \"" + std::string(RETRACE_BINARY_DIR) +
                            "/retrace --headless --until 4 --keys " + keys + " --video " +
                            dir.path + "/run.mkv\" /dev/null";
    const std::string shown = Output(cmd);
    EXPECT_NE(shown.find("\rvideo: "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s written, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find("real time"), std::string::npos) << shown;
}

}  // namespace
}  // namespace retrace::testing
