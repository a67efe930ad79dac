// The command-line compilers as the build runs them: a broken source stops the build with the
// file and line, and leaves no output behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fonts_test_util.h"

namespace retrace::fonts {
namespace {

namespace fs = std::filesystem;

class FontTools : public ::testing::Test {
  protected:
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories. Clearing first removes leftovers of an earlier process that had the same id.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("fonts_tools_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary, so it is flushed and closed at the end of its statement, before a
    // tool is given the returned path.
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Runs a command line, its error output going to a file; returns the exit status.
    int Run(const std::string& command) {
        // The result of std::system is a wait status on this platform, so callers compare it with
        // zero only. Each run truncates the error file, and Errors() therefore shows the latest
        // run alone.
        return std::system((command + " 2> " + (dir_ / "stderr").string()).c_str());
    }
    std::string Errors() { return testing::ReadText((dir_ / "stderr").string()); }

    fs::path dir_;
};

// Each path is preceded by a space, so the result can be appended straight after the last
// argument.
std::string Sources() {
    std::string out;
    for (const std::string& s : testing::SystemFontSources()) out += " " + s;
    return out;
}

TEST_F(FontTools, SmallFontCompilerStopsOnABrokenTableAndWritesNothing) {
    std::string table = testing::ReadText(testing::SourcePath("content/fonts/small-font.table"));
    // All text before this line is the committed table, which the next test compiles without
    // error, so the refusal must come from the added line.
    table += "41 5 path 0,0 30,0\n";
    const std::string path = Write("broken.table", table);
    const fs::path out = dir_ / "small.set";
    EXPECT_NE(Run(std::string(MAKE_SMALL_FONT) + " " + out.string() + " " + path + " " +
                  RETRACE_HERSHEY_DIR),
              0);
    EXPECT_NE(Errors().find("broken.table:"), std::string::npos) << Errors();
    EXPECT_FALSE(fs::exists(out));
    // A partial result under the temporary name would count as output left behind too.
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
}

TEST_F(FontTools, SmallFontCompilerWritesTheSetFromTheCommittedTable) {
    const fs::path out = dir_ / "small.set";
    ASSERT_EQ(
        Run(std::string(MAKE_SMALL_FONT) + " " + out.string() + " " +
            testing::SourcePath("content/fonts/small-font.table") + " " + RETRACE_HERSHEY_DIR),
        0)
        << Errors();
    EXPECT_EQ(fs::file_size(out), 7023u);
}

TEST_F(FontTools, SystemFontCompilerStopsOnABrokenDrawingAndWritesNothing) {
    std::string drawn = testing::ReadText(testing::SourcePath("content/fonts/system-extra.txt"));
    // The added glyph has one row of the eight it needs, so the input ends inside it. The replaces
    // mark is legal syntax and is not the cause.
    drawn += "code 41 replaces\n........\n";
    const std::string path = Write("broken.txt", drawn);
    const fs::path out = dir_ / "system.set";
    EXPECT_NE(Run(std::string(MAKE_SYSTEM_FONT) + " " + out.string() + " " + path + Sources()), 0);
    EXPECT_NE(Errors().find("broken.txt:"), std::string::npos) << Errors();
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(FontTools, SystemFontCompilerWritesTheSetFromTheCommittedSources) {
    const fs::path out = dir_ / "system.set";
    ASSERT_EQ(Run(std::string(MAKE_SYSTEM_FONT) + " " + out.string() + " " +
                  testing::SourcePath("content/fonts/system-extra.txt") + Sources()),
              0)
        << Errors();
    // 64 header bytes plus 256 glyphs of 8 bytes.
    EXPECT_EQ(fs::file_size(out), 2112u);
}

}  // namespace
}  // namespace retrace::fonts
