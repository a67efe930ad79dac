// The monitor's look through the program: the shots it takes and their sizes, the videos that
// take it and the one that keeps the machine's pixels, and the pictures in docs/ that show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/png_read.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDocs = std::string(RETRACE_SOURCE_DIR) + "/docs";

// The intro picture (mode 13h) and, after it, the main menu (the text mode).
std::string ShotsOfBothModes(const std::string& dir) {
    // Times marked + count from the step before. The first shot comes ahead of StartToMenu's keys,
    // while the intro picture is still up.
    return "+2s shot " + dir + "/mode13h.png\n" + StartToMenu() + "+7s shot " + dir + "/text.png\n";
}

TEST(LookRun, ShotsTakeTheSizeAndTheLookAskedFor) {
    TempDir dir;
    const std::string d = dir.path;
    // Runs the program once with the given options and returns its two shots, mode 13h first. Each
    // call needs its own folder name, because the script and both pictures are stored under it.
    const auto shoot = [&](const std::string& options, const std::string& into) {
        fs::create_directory(d + "/" + into);
        const auto script = dir.Write(into + ".txt", ShotsOfBothModes(d + "/" + into));
        const auto run =
            RunRetrace("--headless --no-sound --until 13 --keys " + script + " " + options);
        // 124 is the code these tests expect from a run that --until brings to an end.
        EXPECT_EQ(run.code, 124) << run.err;
        return std::pair{ReadPng(d + "/" + into + "/mode13h.png"),
                         ReadPng(d + "/" + into + "/text.png")};
    };
    // With no options the shots keep the frame's own size; in text mode that is 80 * 9 = 720 by 25
    // * 16 = 400.
    const auto [own13, own_text] = shoot("", "own");
    ASSERT_EQ(own13.width, 640);
    ASSERT_EQ(own_text.width, 720);
    ASSERT_EQ(own_text.height, 400);

    // Sharp at a size: each pixel the frame's pixel under its centre.
    const auto [sharp13, sharp_text] = shoot("--shot-size 1440x800", "sharp");
    ASSERT_EQ(sharp_text.width, 1440);
    ASSERT_EQ(sharp_text.height, 800);
    // The flag stops both loops at the first difference and leaves one assertion for the 1,152,000
    // pixels.
    bool same = true;
    for (int y = 0; y < 800 && same; ++y) {
        // 1440x800 is exactly twice 720x400, so halving the coordinates finds the source pixel:
        // (1439, 799) comes from (719, 399).
        for (int x = 0; x < 1440 && same; ++x)
            same = sharp_text.at(x, y) == own_text.at(x / 2, y / 2);
    }
    EXPECT_TRUE(same);

    // The first entry checks the size the look brings by itself, the second that --shot-size
    // overrides it.
    const struct {
        std::string options;
        int width, height;
    } looks[] = {{"--look vga-monitor", 1440, 1080},
                 {"--look vga-monitor --shot-size 800x600", 800, 600}};
    for (const auto& l : looks) {
        SCOPED_TRACE(l.options);
        // The width serves as the folder name, so entries added to the table need different
        // widths.
        const auto [mode13, text] = shoot(l.options, std::to_string(l.width));
        EXPECT_EQ(mode13.width, l.width);
        EXPECT_EQ(mode13.height, l.height);
        EXPECT_EQ(text.width, l.width);
        EXPECT_EQ(text.height, l.height);
        // Between the scan lines of the menu's black background nothing is lit; the picture's
        // lines are.
        EXPECT_EQ(text.at(l.width / 2, l.height - 2), 0u);
        EXPECT_NE(mode13.at(l.width / 2, l.height / 2), 0u);
    }
}

TEST(LookRun, TheDocsPicturesAreWhatTheProgramDraws) {
    TempDir dir;
    std::string script = ReadFile(kDocs + "/look.keys");
    // Puts the temporary folder in front of each file name in the script, so the shots do not
    // overwrite the pictures in docs. The 5 is the length of "shot "; stepping past it keeps find
    // from matching the same place forever.
    for (std::size_t at = 0; (at = script.find("shot ", at)) != std::string::npos; at += 5) {
        script.insert(at + 5, dir.path + "/");
    }
    const auto keys = dir.Write("look.keys", script);
    const auto run =
        RunRetrace("--headless --no-sound --look vga-monitor --keys " + keys + " --until 14");
    EXPECT_EQ(run.code, 124) << run.err;
    for (const char* name : {"look-mode13h.png", "look-text.png"}) {
        SCOPED_TRACE(name);
        // The files are compared byte for byte, so a change in how the PNG is written fails here
        // even if the pixels are the same.
        EXPECT_EQ(ReadFile(dir.path + "/" + name), ReadFile(kDocs + "/" + name))
            << "stale picture: regenerate with ninja retrace_look_docs";
    }
}

TEST(LookRun, CompressedVideosTakeTheLookAndTheLosslessOneKeepsThePixels) {
    TempDir dir;
    const std::string d = dir.path;
    const auto keys = dir.Write("keys.txt", "+1s Enter\n");
    // Each call renders the same 1.5 seconds with the same key, so two files can differ only
    // through the options or the file type.
    const auto render = [&](const std::string& file, const std::string& options) {
        const auto run = RunRetrace("--headless --until 1.5 --keys " + keys + " --video " + d +
                                    "/" + file + " " + options);
        EXPECT_EQ(run.code, 124) << run.err;
        return ReadFile(d + "/" + file);
    };
    const std::string sharp_mkv = render("sharp.mkv", ""),
                      look_mkv = render("look.mkv", "--look vga-monitor");
    // Two empty results would compare equal, so the next check means something only once this one
    // holds.
    EXPECT_FALSE(sharp_mkv.empty());
    // The look must leave no trace in the mkv: with and without it the files are identical.
    EXPECT_EQ(sharp_mkv, look_mkv);
    const std::string sharp_mp4 = render("sharp.mp4", "--video-size 320x240");
    const std::string look_mp4 = render("look.mp4", "--video-size 320x240 --look vga-monitor");
    EXPECT_FALSE(look_mp4.empty());
    // Both were rendered at 320x240, which leaves the look as the one difference between them.
    EXPECT_NE(sharp_mp4, look_mp4);
    // The same for any number of encoders, as every video is.
    EXPECT_EQ(look_mp4,
              render("look3.mp4", "--video-size 320x240 --look vga-monitor --video-threads 3"));
}

TEST(LookRun, UnknownLooksAndSizesAreRefused) {
    // The sizes cover a zero width and a missing height.
    const struct {
        std::string options, message;
    } cases[] = {
        {"--look crt", "unknown look 'crt' (sharp or vga-monitor)"},
        {"--shot-size 0x400", "--shot-size takes WIDTHxHEIGHT"},
        {"--shot-size 640", "--shot-size takes WIDTHxHEIGHT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const auto run = RunRetrace("--headless --until 1 " + c.options);
        // Code 2 tells a refused command line from the 124 of a run that reached --until.
        EXPECT_EQ(run.code, 2);
        // A substring is enough, so the program may print more around the message.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace retrace::testing
