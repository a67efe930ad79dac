#include "host/window/present_cache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fifo.h"
#include "support/run_program.h"

namespace retrace::host {
namespace {

using testing::kFifoBound;
using testing::MakeFifo;
using testing::TempDir;
using testing::WithinFifoBound;

PresentEnvironment XDisplay(std::string boot_id = "3f2a") {
    PresentEnvironment e;
    e.x_display = "remote:0";  // no local socket: the key is the names alone
    e.boot_id = std::move(boot_id);
    return e;
}

TEST(PresentCache, GivesBackTheAnswerKeptForTheSameDisplayOnly) {
    const TempDir dir;
    const std::string file = dir.path + "/cache/retrace/present";  // the folders made on keeping
    const std::string key = PresentKey(XDisplay());
    for (const PresentPath path : {PresentPath::Gpu, PresentPath::Software}) {
        KeepPresentPath(file, key, path);
        EXPECT_EQ(ReadKeptPresentPath(file, key), path);
    }
    // Another boot (new drivers, perhaps) or another display: probed again.
    EXPECT_EQ(ReadKeptPresentPath(file, PresentKey(XDisplay("77c1"))), std::nullopt);
    PresentEnvironment other = XDisplay();
    other.x_display = "remote:1";
    EXPECT_EQ(ReadKeptPresentPath(file, PresentKey(other)), std::nullopt);
    PresentEnvironment driver = XDisplay();
    driver.video_driver = "wayland";
    EXPECT_EQ(ReadKeptPresentPath(file, PresentKey(driver)), std::nullopt);
}

TEST(PresentCache, IgnoresAFileThatIsNotAKeptAnswer) {
    const TempDir dir;
    const std::string key = PresentKey(XDisplay());
    const std::string heading = "retrace present path 1\n" + key + "\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut short", heading.substr(0, heading.size() - 3)},
        {"no answer", heading},
        {"an unknown answer", heading + "vulkan\n"},
        {"an answer without its line's end", heading + "gpu"},
        {"more after the answer", heading + "gpu\nsoftware\n"},
        {"another layout", "retrace present path 2\n" + key + "\ngpu\n"},
        {"far too large", heading + "gpu\n" + std::string(8192, ' ')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadKeptPresentPath(dir.Write("present", c.text), key), std::nullopt) << c.what;
    }
    // Missing, or a folder or a FIFO where the file should be: no answer, nothing thrown, and
    // the FIFO not waited on for a writer.
    EXPECT_EQ(ReadKeptPresentPath(dir.path + "/missing", key), std::nullopt);
    EXPECT_EQ(ReadKeptPresentPath(dir.path, key), std::nullopt);
    const std::string fifo = dir.path + "/fifo";
    ASSERT_TRUE(MakeFifo(fifo));
    const auto kept = WithinFifoBound(fifo, [&] { return ReadKeptPresentPath(fifo, key); });
    ASSERT_TRUE(kept) << "still reading after " << kFifoBound.count() << " s";
    EXPECT_EQ(*kept, std::nullopt);
}

TEST(PresentCache, KeepsNothingWhereItCannot) {
    const TempDir dir;
    const std::string key = PresentKey(XDisplay());
    // The cache folder's place taken by a file: nothing kept, nothing thrown.
    const std::string blocker = dir.Write("cache", "a file");
    KeepPresentPath(blocker + "/retrace/present", key, PresentPath::Gpu);
    EXPECT_EQ(ReadKeptPresentPath(blocker + "/retrace/present", key), std::nullopt);
    // Without a key (no display named, no boot id) nothing is kept nor read.
    EXPECT_EQ(PresentKey(XDisplay("")), "");
    PresentEnvironment unnamed;
    unnamed.boot_id = "3f2a";
    EXPECT_EQ(PresentKey(unnamed), "");
    KeepPresentPath(dir.path + "/present", "", PresentPath::Gpu);
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/present"));
    // A name that would break the file's lines is no key.
    PresentEnvironment broken = XDisplay();
    broken.x_display = ":0\ngpu";
    EXPECT_EQ(PresentKey(broken), "");
}

TEST(PresentCache, ADisplayServerStartedAgainIsAnotherDisplay) {
    const TempDir dir;
    PresentEnvironment e;
    e.wayland = "wayland-0";
    e.runtime_dir = dir.path;
    e.boot_id = "3f2a";
    const std::string socket = dir.Write("wayland-0", "");
    const std::string first = PresentKey(e);
    EXPECT_EQ(PresentKey(e), first);
    std::filesystem::remove(socket);
    dir.Write("wayland-0-new", "");  // the old inode stays taken, as a live server's would be
    dir.Write("wayland-0", "");
    EXPECT_NE(PresentKey(e), first);
}

TEST(PresentCache, LivesInTheUsersCacheFolder) {
    PresentEnvironment e;
    e.home = "/home/ann";
    EXPECT_EQ(PresentCachePath(e), "/home/ann/.cache/retrace/present");
    e.cache_home = "/var/cache/ann";
    EXPECT_EQ(PresentCachePath(e), "/var/cache/ann/retrace/present");
    e.cache_home = "relative";  // not absolute: ignored
    EXPECT_EQ(PresentCachePath(e), "/home/ann/.cache/retrace/present");
    EXPECT_EQ(PresentCachePath(PresentEnvironment{}), "");
}

}  // namespace
}  // namespace retrace::host
