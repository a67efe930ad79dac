// The retrace-score command: it reports broken scores by file, line and column, refuses a
// pattern count its asset cannot take, and never leaves a file behind when it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "score.h"
#include "score_fixture.h"
#include "score_io.h"

namespace retrace::score {
namespace {

namespace fs = std::filesystem;
using testing::ScoreText;

// Runs the real command in a shell, with each test working in a directory of its own. Write puts
// the input files there, Run executes the tool and keeps its error output in stderr_, and the test
// then looks at the exit status, the message and the files left over. FileCount depends on SetUp
// starting from an empty directory and on Run deleting its capture file, so that only inputs and
// the tool's own output are counted.
class ScoreTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("score_tool_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, which would upset FileCount. The
        // directory carries the test's name, so tests running at the same time do not share it.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the tool reads it. Binary mode keeps line ends and sizes as given.
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    // Runs the tool; returns its exit status and keeps what it wrote to stderr.
    int Run(const std::string& args) {
        const std::string err = Path("stderr.txt");
        // The form of a nonzero status from std::system depends on the platform, so tests only
        // compare it with 0.
        const int status =
            std::system((std::string(RETRACE_SCORE_TOOL) + " " + args + " 2> " + err).c_str());
        stderr_ = ReadTextFile(err).value_or("");
        // Must go before the test counts files.
        fs::remove(err);
        return status;
    }

    std::size_t FileCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
    std::string stderr_;
};

TEST_F(ScoreTool, CompilesAScoreToAModuleOfItsSize) {
    Write("ok.score", ScoreText().Text());
    EXPECT_EQ(Run("compile " + Path("ok.score") + " " + Path("ok.hsc") + " --patterns 2"), 0)
        << stderr_;
    EXPECT_EQ(fs::file_size(Path("ok.hsc")), ModuleSize(2));
    // The two files are the score and the module.
    EXPECT_EQ(FileCount(), 2u) << "no temporary file is left";
}

TEST_F(ScoreTool, ReportsFileLineAndColumnAndWritesNothing) {
    ScoreText score;
    score.SetCell(1, 40, 6, "C-9 ..");
    Write("bad.score", score.Text());
    EXPECT_NE(Run("compile " + Path("bad.score") + " " + Path("bad.hsc")), 0);
    const std::string where = Path("bad.score") + ":" + std::to_string(ScoreText::RowLine(1, 40)) +
                              ":" + std::to_string(ScoreText::NoteColumn(6)) +
                              ": error: unknown note";
    EXPECT_NE(stderr_.find(where), std::string::npos) << stderr_;
    EXPECT_FALSE(fs::exists(Path("bad.hsc")));
    // Only the input score remains.
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(ScoreTool, RefusesAScoreWithTheWrongPatternCountAndKeepsTheOldModule) {
    Write("two.score", ScoreText().Text());
    // The content need not be a module; it only has to be recognisable afterwards, to show that a
    // refused compile leaves the existing output alone.
    Write("old.hsc", "previous build");
    EXPECT_NE(Run("compile " + Path("two.score") + " " + Path("old.hsc") + " --patterns 3"), 0);
    // 1587 + 2 * 1152 = 3891 and 1587 + 3 * 1152 = 5043.
    EXPECT_NE(stderr_.find("stores 2 patterns (3891 bytes); this asset needs 3 patterns (5043 "
                           "bytes)"),
              std::string::npos)
        << stderr_;
    EXPECT_EQ(ReadTextFile(Path("old.hsc")).value_or(""), "previous build");
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(ScoreTool, DecompiledModuleCompilesToTheSameBytes) {
    const std::string tune = std::string(RETRACE_SOURCE_DIR) + "/content/music/jazzpop.score";
    // Each step reads the file the step before it wrote, so a failure ends the test at once.
    // Without --patterns the tool is given no count to check.
    ASSERT_EQ(Run("compile " + tune + " " + Path("a.hsc")), 0) << stderr_;
    ASSERT_EQ(Run("decompile " + Path("a.hsc") + " " + Path("a.score")), 0) << stderr_;
    ASSERT_EQ(Run("compile " + Path("a.score") + " " + Path("b.hsc")), 0) << stderr_;
    EXPECT_EQ(ReadBinaryFile(Path("a.hsc")), ReadBinaryFile(Path("b.hsc")));
}

TEST_F(ScoreTool, DecompileRefusesAFileThatIsNoModule) {
    // 2000 bytes match no module: none has a size between 1587 + 1152 = 2739 for one pattern and
    // the 1587 before the first.
    Write("junk.hsc", std::string(2000, 'x'));
    EXPECT_NE(Run("decompile " + Path("junk.hsc") + " " + Path("junk.score")), 0);
    // The error concerns the file as a whole, so "error:" follows the path directly, with no line
    // or column.
    EXPECT_NE(stderr_.find(Path("junk.hsc") + ": error:"), std::string::npos) << stderr_;
    EXPECT_FALSE(fs::exists(Path("junk.score")));
}

}  // namespace
}  // namespace retrace::score
