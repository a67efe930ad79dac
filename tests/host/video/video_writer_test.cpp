// The video writer against Debian's ffprobe and ffmpeg: what an independent decoder reads back.
#include "host/video/video_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/session/output_files.h"

namespace retrace::host {
namespace {

namespace fs = std::filesystem;
using machine::Time;

// 28.322 MHz, 900 dots by 449 lines; 25.175 MHz, 800 by 449.
constexpr Time kTextFrame = static_cast<Time>(404'100.0 / 28.322e6 * 1e12);
constexpr Time kGraphicsFrame = static_cast<Time>(359'200.0 / 25.175e6 * 1e12);
constexpr int kChipRate = 49'716;

std::string Command(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

nlohmann::json Probe(const std::string& path) {
    return nlohmann::json::parse(Command(
        "ffprobe -v error -show_streams -show_format -count_frames -of json '" + path + "'"));
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A picture that differs in every frame and between the modes: stripes moved by the index.
std::vector<std::uint32_t> Pattern(int width, int height, int index) {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>(((x + index) % 7) * 36) << 16 |
                static_cast<std::uint32_t>((y / 16 * 17 + index) % 256) << 8 |
                static_cast<std::uint32_t>(x % 9 == 0 ? 0xFF : index * 5 % 256);
        }
    }
    return p;
}

std::vector<std::int16_t> Tone(int samples, int offset) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        const double v = std::sin((offset + i) * 2 * M_PI * 440.0 / kChipRate) * 8000;
        s[2 * i] = static_cast<std::int16_t>(v);
        s[2 * i + 1] = static_cast<std::int16_t>(-v);
    }
    return s;
}

struct Timeline {
    std::vector<Time> completed;
    std::vector<int> widths;
    Time end = 0;
};

// 60 text frames, 40 of mode 13h, 20 of text again; each frame repeated once (as a still screen
// is), with the sound between them.
Timeline WriteRun(VideoWriter& w) {
    Timeline t;
    Time now = kTextFrame * 400 / 449;  // line 400 of the first frame
    std::int64_t samples = 0;
    int index = 0;
    auto frame = [&](int width, Time period) {
        const auto pixels = Pattern(width, 400, index / 2);
        w.Frame(width, 400, pixels, now);
        t.completed.push_back(now);
        t.widths.push_back(width);
        ++index;
        now += period;
        const std::int64_t due = now / 1'000'000 * kChipRate / 1'000'000;
        w.Audio(Tone(static_cast<int>(due - samples), static_cast<int>(samples)));
        samples = due;
    };
    for (int i = 0; i < 60; ++i) frame(720, kTextFrame);
    for (int i = 0; i < 40; ++i) frame(640, kGraphicsFrame);
    for (int i = 0; i < 20; ++i) frame(720, kTextFrame);
    t.end = now;
    w.Finish(now);
    return t;
}

class VideoWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("retrace-video-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(VideoWriterTest, LosslessHoldsEveryFrameAtItsTimePixelForPixel) {
    const std::string path = Path("run.mkv");
    VideoWriter w(path, VideoSettings{});
    const Timeline t = WriteRun(w);
    EXPECT_EQ(w.frames(), t.completed.size());

    const auto probe = Probe(path);
    ASSERT_EQ(probe["streams"].size(), 2u);
    const auto& v = probe["streams"][0];
    const auto& a = probe["streams"][1];
    EXPECT_EQ(v["codec_name"], "ffv1");
    EXPECT_EQ(v["width"], 720);
    EXPECT_EQ(v["height"], 400);
    EXPECT_EQ(v["display_aspect_ratio"], "4:3");
    EXPECT_EQ(v["nb_read_frames"], std::to_string(t.completed.size()));
    EXPECT_EQ(a["codec_name"], "flac");
    EXPECT_EQ(a["sample_rate"], std::to_string(kChipRate));
    EXPECT_EQ(a["channels"], 2);
    // Within one frame of the run's end.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), t.end / 1e12,
                kTextFrame / 1e12);
    const double rate = [&] {
        const std::string r = v["avg_frame_rate"];
        return std::stod(r.substr(0, r.find('/'))) / std::stod(r.substr(r.find('/') + 1));
    }();
    EXPECT_NEAR(rate, 28.322e6 / 404'100, 1e-3);

    // Each frame's time, to the container's millisecond.
    const auto times = nlohmann::json::parse(
        Command("ffprobe -v error -select_streams v -show_entries packet=pts_time -of json '" +
                path + "'"))["packets"];
    ASSERT_EQ(times.size(), t.completed.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(std::stod(times[i]["pts_time"].get<std::string>()), t.completed[i] / 1e12,
                    0.0005)
            << "frame " << i;
    }

    // Every frame decoded: a text frame as it was given, a mode 13h frame's 640 columns across
    // the 720, each one's eighth column twice.
    const std::string raw = Command("ffmpeg -v error -i '" + path +
                                    "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(raw.size(), t.completed.size() * 720 * 400 * 3);
    for (std::size_t i = 0; i < t.completed.size(); ++i) {
        const int width = t.widths[i];
        const auto expected = Pattern(width, 400, static_cast<int>(i) / 2);
        const auto* got = reinterpret_cast<const std::uint8_t*>(raw.data()) + i * 720 * 400 * 3;
        int wrong = 0;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 720; ++x) {
                const std::uint32_t e =
                    expected[static_cast<std::size_t>(y) * width + x * width / 720];
                const std::uint8_t* p = got + (static_cast<std::size_t>(y) * 720 + x) * 3;
                if (p[0] != (e >> 16 & 0xFF) || p[1] != (e >> 8 & 0xFF) || p[2] != (e & 0xFF))
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << i << " (" << width << " wide)";
    }
}

// A run whose sound ends a sample or two past the end of a FLAC block: the last packet, shorter
// than the file's millisecond, still ends the sound where it ends, not a whole block later.
TEST_F(VideoWriterTest, ATinyLastSoundPacketEndsTheSoundWhereItEnds) {
    constexpr int kFlacBlock = 4608;  // FFmpeg's FLAC block at the chip's rate
    for (const int samples : {2 * kFlacBlock + 1, 2 * kFlacBlock + 2}) {
        SCOPED_TRACE(samples);
        const std::string path = Path("tail.mkv");
        const Time end = static_cast<Time>(samples) * machine::kSecond / kChipRate;
        {
            VideoWriter w(path, VideoSettings{});
            w.Frame(720, 400, Pattern(720, 400, 0), kTextFrame);
            w.Audio(Tone(samples, 0));
            w.Finish(end);
        }
        const auto probe = Probe(path);
        EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()),
                    static_cast<double>(end) / machine::kSecond, 0.002);
        fs::remove(path);
    }
}

TEST_F(VideoWriterTest, CompressedFormatsAreFourToThreeAtTheirRates) {
    struct Case {
        const char* name;
        VideoSettings settings;
        const char* video_codec;
        const char* audio_codec;
        int width, height;
        const char* rate;
    };
    const Case cases[] = {
        {"native.mp4", {VideoFormat::Mp4}, "h264", "aac", 1440, 1080, "283220/4041"},
        {"sixty.mp4", {VideoFormat::Mp4, 960, 720, 60}, "h264", "aac", 960, 720, "60/1"},
        {"wide.mp4", {VideoFormat::Mp4, 1920, 1080, 60}, "h264", "aac", 1920, 1080, "60/1"},
        {"sixty.webm", {VideoFormat::WebM, 640, 480, 60}, "vp9", "opus", 640, 480, "60/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        VideoWriter w(path, c.settings);
        const Timeline t = WriteRun(w);
        const auto probe = Probe(path);
        ASSERT_EQ(probe["streams"].size(), 2u);
        const auto& v = probe["streams"][0];
        const auto& a = probe["streams"][1];
        EXPECT_EQ(v["codec_name"], c.video_codec);
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["width"], c.width);
        EXPECT_EQ(v["height"], c.height);
        EXPECT_EQ(v["display_aspect_ratio"], "4:3");
        EXPECT_EQ(a["codec_name"], c.audio_codec);
        EXPECT_EQ(a["sample_rate"], "48000");
        if (std::string(c.video_codec) == "h264") {
            EXPECT_EQ(v["r_frame_rate"], c.rate);
        }
        const std::size_t expected_frames =
            c.settings.fps ? static_cast<std::size_t>(std::lround(t.end / 1e12 * c.settings.fps))
                           : t.completed.size();
        EXPECT_EQ(v["nb_read_frames"], std::to_string(expected_frames));
        // Opus starts before zero by its encoder's delay: the file ends at its start plus its
        // duration.
        EXPECT_NEAR(std::stod(probe["format"]["start_time"].get<std::string>()) +
                        std::stod(probe["format"]["duration"].get<std::string>()),
                    t.end / 1e12, kTextFrame / 1e12);
    }
}

TEST_F(VideoWriterTest, TheSameRunGivesTheSameBytes) {
    for (const char* ext : {".mkv", ".mp4", ".webm"}) {
        SCOPED_TRACE(ext);
        std::vector<std::uint8_t> files[2];
        for (auto& bytes : files) {
            const std::string path = Path(std::string("same") + ext);
            VideoSettings s;
            s.format = *VideoFormatFor(path);
            s.width = 480;
            s.height = 360;
            VideoWriter w(path, s);
            WriteRun(w);
            bytes = Bytes(path);
            fs::remove(path);
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]);
    }
}

// Frames (an .mkv's) and stretches of them (the others') are encoded side by side: how many
// encoders share them must not show.
TEST_F(VideoWriterTest, AnyNumberOfEncodersGivesTheSameFile) {
    for (const char* name : {"workers.mkv", "workers.mp4", "workers.webm"}) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> files[2];
        for (int i = 0; i < 2; ++i) {
            const std::string path = Path(name);
            VideoSettings s;
            s.format = *VideoFormatFor(path);
            s.width = 320;
            s.height = 240;
            s.threads = i == 0 ? 1 : 5;
            VideoWriter w(path, s);
            WriteRun(w);
            files[i] = Bytes(path);
            fs::remove(path);
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]);
    }
}

// In the monitor's look each encoder redraws and converts only the rows that changed, into
// pictures it takes turns with: every frame decoded must still be the look of the whole frame,
// with no band left from a frame before it. A white bar moves over black, so each frame changes
// two bands (where it was and where it is); its luma is that of the whole picture drawn afresh,
// within what x264 at its quality takes, where a stale band would be off by hundreds.
TEST_F(VideoWriterTest, TheLookOfEveryFrameIsDrawnWhole) {
    constexpr int kWidth = 320, kHeight = 240, kFrames = 90, kBar = 12;
    const std::string path = Path("bar.mp4");
    const auto bar_at = [](int i) { return i * 37 % (400 - kBar); };
    const auto frame = [&](int i) {
        std::vector<std::uint32_t> p(720 * 400, 0);
        std::fill(p.begin() + bar_at(i) * 720, p.begin() + (bar_at(i) + kBar) * 720, 0xFFFFFF);
        return p;
    };
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        VideoSettings s;
        s.format = VideoFormat::Mp4;
        s.width = kWidth;
        s.height = kHeight;
        s.look = output::Look::VgaMonitor;
        s.threads = threads;
        {
            VideoWriter w(path, s);
            for (int i = 0; i < kFrames; ++i) w.Frame(720, 400, frame(i), kTextFrame * (i + 1));
            w.Finish(kTextFrame * (kFrames + 1));
        }
        const std::string raw = Command("ffmpeg -v error -i '" + path +
                                        "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
        constexpr std::size_t kPicture = kWidth * kHeight * 3 / 2;
        ASSERT_EQ(raw.size(), kFrames * kPicture);
        for (int i = 0; i < kFrames; ++i) {
            const auto look = output::MonitorPicture(720, 400, 1, frame(i), kWidth, kHeight);
            const auto* luma = reinterpret_cast<const std::uint8_t*>(raw.data()) + i * kPicture;
            // Rows far from the look's BT.709 luma (in the studio range) on average: x264 at
            // its quality leaves at most a row of the bar's edge so, a stale bar all of its own.
            int rows_off = 0;
            for (int y = 0; y < kHeight; ++y) {
                double off = 0;
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint32_t c = look[static_cast<std::size_t>(y) * kWidth + x];
                    off += std::abs(luma[y * kWidth + x] -
                                    (16 + 219.0 / 255 *
                                              (0.2126 * (c >> 16 & 0xFF) +
                                               0.7152 * (c >> 8 & 0xFF) + 0.0722 * (c & 0xFF))));
                }
                if (off / kWidth > 20) ++rows_off;
            }
            EXPECT_LE(rows_off, 1) << "frame " << i;
        }
        fs::remove(path);
    }
}

TEST_F(VideoWriterTest, NothingIsLeftOfAnUnfinishedOrFailedFile) {
    const std::string path = Path("gone.mkv");
    {
        VideoWriter w(path, VideoSettings{});
        w.Frame(720, 400, Pattern(720, 400, 0), kTextFrame);
    }
    EXPECT_TRUE(fs::is_empty(dir_));
    EXPECT_THROW(VideoWriter(Path("no/such/folder.mkv"), VideoSettings{}), OutputError);
}

}  // namespace
}  // namespace retrace::host
