// The place kept for --resume: where the state folder is, a place kept and read back through
// folders that were missing, and what is read as no place.
#include "host/session/resume.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/fifo.h"
#include "support/run_program.h"

namespace retrace::host {
namespace {

using testing::kFifoBound;
using testing::MakeFifo;
using testing::TempDir;
using testing::WithinFifoBound;

TEST(Resume, TheStateFolderIsXdgStateHomeWhereAbsoluteElseUnderHome) {
    const struct {
        const char* xdg_state_home;
        const char* home;
        std::string file;
    } cases[] = {
        {"/var/state", "/home/r", "/var/state/retrace/place"},
        {"relative/state", "/home/r", "/home/r/.local/state/retrace/place"},
        {"", "/home/r", "/home/r/.local/state/retrace/place"},
        {nullptr, "/home/r", "/home/r/.local/state/retrace/place"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SavedPlaceFile(c.xdg_state_home, c.home), c.file)
            << (c.xdg_state_home ? c.xdg_state_home : "(unset)");
    }
}

TEST(Resume, APlaceKeptIsReadBackAndItsMissingFoldersAreTheUsersAlone) {
    TempDir dir;
    const std::string file = SavedPlaceFile((dir.path + "/state").c_str(), nullptr);
    std::ostringstream said;
    EXPECT_EQ(SavedPlace(file, said), "");
    EXPECT_NE(said.str().find("no place kept yet"), std::string::npos) << said.str();

    SavePlace(file, *ParsePlace("interviews/3:40"));
    SavePlace(file, *ParsePlace("articles/2"));  // replaces the place before
    std::ostringstream quiet;
    EXPECT_EQ(SavedPlace(file, quiet), "articles/2");
    EXPECT_EQ(quiet.str(), "");
    struct stat folder {};
    ASSERT_EQ(::stat((dir.path + "/state/retrace").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Nothing but the file beside it: no temporary is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path + "/state/retrace"),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST(Resume, WhatIsNoPlaceIsRefusedForTheFrontDoor) {
    TempDir dir;
    const std::string file = dir.path + "/place";
    for (const std::string& kept : {std::string(""), std::string("\n"), std::string("jukebox/6\n"),
                                    std::string("interviews/3:40\nmenu\n"), std::string("menu\r\n"),
                                    std::string(300, 'm'), std::string("\x1b[2Jmenu", 8)}) {
        SCOPED_TRACE(kept.substr(0, 20));
        dir.Write("place", kept);
        std::ostringstream said;
        EXPECT_EQ(SavedPlace(file, said), "");
        EXPECT_NE(said.str().find("holds no place"), std::string::npos) << said.str();
        EXPECT_NE(said.str().find("starting at the front door"), std::string::npos);
        EXPECT_EQ(said.str().find('\x1b'), std::string::npos);  // quoted, never obeyed
    }
}

// A folder or a FIFO where the file would be is no place, and the FIFO is not waited on for a
// writer.
TEST(Resume, WhatIsNoFileIsNoPlaceAndIsNotWaitedOn) {
    TempDir dir;
    const std::string file = dir.path + "/place";
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        std::filesystem::remove(file);
        ASSERT_TRUE(fifo ? MakeFifo(file) : std::filesystem::create_directory(file));
        std::ostringstream said;
        const auto kept = WithinFifoBound(file, [&] { return SavedPlace(file, said); });
        ASSERT_TRUE(kept) << "still reading after " << kFifoBound.count() << " s";
        EXPECT_EQ(*kept, "");
        EXPECT_NE(said.str().find("not a regular file; starting at the front door"),
                  std::string::npos)
            << said.str();
    }
}

}  // namespace
}  // namespace retrace::host
