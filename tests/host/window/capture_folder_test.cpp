#include "host/window/capture_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "host/session/output_files.h"
#include "support/fifo.h"
#include "support/run_program.h"

namespace retrace::host {
namespace {

namespace fs = std::filesystem;
using testing::kFifoBound;
using testing::MakeFifo;
using testing::TempDir;
using testing::WithinFifoBound;

TEST(CaptureFolder, TheDesktopsFoldersFileAsTheDesktopWritesIt) {
    const std::string home = "/home/ada";
    struct Case {
        const char* text;
        std::optional<fs::path> pictures;
    };
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ada/Pictures"},
        {"# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "/home/ada/Bilder"},
        {"XDG_PICTURES_DIR=\"/srv/pictures/\"\n", "/srv/pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\"\"\n", "/home/ada/My \"Shots\""},
        // The last line for a key counts, as the shell that reads the file would have it.
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/ada/b"},
        // The home folder itself turns the folder off.
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", std::nullopt},
        // Nothing is run or expanded: a value of any other form is no folder.
        {"XDG_PICTURES_DIR=\"$(rm -rf ~)/x\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=\"`id`\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},
        {"XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=\"$HOME/a\" # b\n", std::nullopt},
        {"XDG_PICTURES_DIRS=\"$HOME/a\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserFolder(c.text, "XDG_PICTURES_DIR", home), c.pictures) << c.text;
    }
    EXPECT_EQ(UserFolder("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "XDG_PICTURES_DIR", ""),
              std::nullopt);
}

// The folders file as XDG_CONFIG_HOME or the home folder place it; a FIFO there, which no
// desktop writes, names no folder and is not waited on for a writer.
TEST(CaptureFolder, TheDesktopsFoldersFileIsReadWhereItIsAndOnlyWhenAFile) {
    TempDir dir;
    const std::string home = dir.path + "/home";
    fs::create_directories(home + "/.config");
    fs::create_directories(dir.path + "/config");
    const std::string text = "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_VIDEOS_DIR=\"/srv/v\"\n";
    dir.Write("home/.config/user-dirs.dirs", text);
    EXPECT_EQ(DesktopFolder(CaptureKind::Screenshot, "", home), fs::path(home) / "Pictures");
    EXPECT_EQ(DesktopFolder(CaptureKind::Recording, "relative", home), fs::path("/srv/v"));
    EXPECT_EQ(DesktopFolder(CaptureKind::Screenshot, dir.path + "/config", home), std::nullopt);
    EXPECT_EQ(DesktopFolder(CaptureKind::Screenshot, "", ""), std::nullopt);

    const std::string fifo = dir.path + "/config/user-dirs.dirs";
    ASSERT_TRUE(MakeFifo(fifo));
    const auto folder = WithinFifoBound(
        fifo, [&] { return DesktopFolder(CaptureKind::Screenshot, dir.path + "/config", home); });
    ASSERT_TRUE(folder) << "still reading after " << kFifoBound.count() << " s";
    EXPECT_EQ(*folder, std::nullopt);
}

TEST(CaptureFolder, CapturesAreNumberedOnFromTheHighestOfTheirKind) {
    TempDir dir;
    for (const char* name : {"retrace-0005.png", "retrace-0012.mkv", "retrace-x.png",
                             "retrace-0099.png.tmp", "other-0042.png"}) {
        dir.Write(name, "x");
    }
    EXPECT_EQ(NewCaptureFile(dir.path, "png"), fs::path(dir.path) / "retrace-0006.png");
    EXPECT_EQ(NewCaptureFile(dir.path, "png"), fs::path(dir.path) / "retrace-0007.png");
    EXPECT_EQ(NewCaptureFile(dir.path, "mkv"), fs::path(dir.path) / "retrace-0013.mkv");
    // The name is kept by an empty file until the capture is written over it; one never written
    // over goes again.
    EXPECT_EQ(fs::file_size(fs::path(dir.path) / "retrace-0007.png"), 0u);
    DropCaptureFile(fs::path(dir.path) / "retrace-0007.png");
    DropCaptureFile(fs::path(dir.path) / "retrace-0005.png");
    EXPECT_FALSE(fs::exists(fs::path(dir.path) / "retrace-0007.png"));
    EXPECT_TRUE(fs::exists(fs::path(dir.path) / "retrace-0005.png"));
    // Past ten thousand the numbers grow a digit.
    dir.Write("retrace-9999.png", "x");
    EXPECT_EQ(NewCaptureFile(dir.path, "png"), fs::path(dir.path) / "retrace-10000.png");
    EXPECT_THROW(NewCaptureFile(dir.path + "/missing", "png"), OutputError);
}

TEST(CaptureFolder, TheFolderGivenIsMadeWhenMissing) {
    TempDir dir;
    const std::string given = dir.path + "/captures/today";
    EXPECT_EQ(CaptureFolder(given, CaptureKind::Screenshot), fs::path(given));
    EXPECT_TRUE(fs::is_directory(given));
    dir.Write("file", "x");
    EXPECT_THROW(CaptureFolder(dir.path + "/file/below", CaptureKind::Recording), OutputError);
}

}  // namespace
}  // namespace retrace::host
