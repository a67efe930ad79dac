// The build's tools as the build runs them: they fail with the place and the reason, and write
// nothing when they fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Both macros must be string literals given by the build: the folder of the built tools and the
// root of the source tree.
const std::string kTools = RETRACE_TEXTPAGE_TOOLS;
const std::string kContent = std::string(RETRACE_SOURCE_DIR) + "/content";

// The status is what pclose returns, a wait status and not the plain exit code: on Linux an exit
// code of 1 arrives as 256. The tests therefore compare it with zero only. It stays at -1 when the
// command could not be started.
struct ToolRun {
    int status;
    std::string output;
};

// Runs a command through the shell. A pipe from popen carries standard output alone, so the errors
// are redirected into it and land in the same string.
ToolRun Execute(const std::string& command) {
    ToolRun run{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
    // Reached only when the output has been read to its end; pclose then waits for the tool, so
    // its files are final when the test looks at them.
    run.status = pclose(pipe);
    return run;
}

// Gives each test a folder of its own, emptied before and removed after. Process number and test
// name are in its path, so tests running side by side do not touch each other's files.
class Tools : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("textpage_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        // Binary mode keeps "\r\n" as written. The stream is a temporary and closes at the end of
        // the statement, so the file is complete before a tool reads it.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // The folder must exist, since is_empty throws for a missing path; tests that use this create
    // out() first.
    bool Empty() const { return fs::is_empty(out()); }
    fs::path out() const { return dir_ / "out"; }

    fs::path dir_;
};

// Builds the call for six pages, each given as NAME=SOURCE:LINES, with ":header" where the file
// starts with a header and "+" to lay a patch over the art. Only the source of JukeBoxPage varies,
// so a test can break one relation between pages.
std::string PagesCommand(const fs::path& out, const std::string& jukebox_source) {
    const std::string pages = kContent + "/pages/";
    return kTools + "/retrace-pages --check-issue " + out.string() + " EditorialPage=" + pages +
           "editorial.ans:22 LogoPage=" + pages + "logo.ans:25:header ArticlesMenuPage=" + pages +
           "logo.ans+" + pages + "articles-menu.patch:25 InterviewsMenuPage=" + pages +
           "logo.ans:25:header JukeBoxPage=" + pages + jukebox_source +
           ":25:header JukeBoxLeavePage=" + pages + "jukebox-leave.ans:25:header";
}

TEST_F(Tools, PagesWritesEveryPageOrNone) {
    fs::create_directories(out());
    // The leave page drawn in place of the juke box page: every page converts, a relation
    // breaks, and nothing may be written.
    const ToolRun swapped = Execute(PagesCommand(out(), "jukebox-leave.ans"));
    EXPECT_NE(swapped.status, 0);
    EXPECT_NE(swapped.output.find("JukeBoxPage: row 15 must show \"jazzpop   \""),
              std::string::npos)
        << swapped.output;
    EXPECT_NE(swapped.output.find("nothing written"), std::string::npos);
    EXPECT_TRUE(Empty());

    const ToolRun ok = Execute(PagesCommand(out(), "jukebox.ans"));
    EXPECT_EQ(ok.status, 0) << ok.output;
    // A row takes 160 bytes, two for each of 80 cells: 25 rows make 4000 and the header adds 6,
    // while the 22 rows of the editorial make 3520.
    EXPECT_EQ(fs::file_size(out() / "LogoPage.page"), 4006u);
    EXPECT_EQ(fs::file_size(out() / "ArticlesMenuPage.page"), 4000u);
    EXPECT_EQ(fs::file_size(out() / "EditorialPage.page"), 3520u);
    // One entry for each of the six pages; a leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(out()), fs::directory_iterator()), 6)
        << "no temporary files left behind";
}

TEST_F(Tools, PagesRefusesArtThatDoesNotFit) {
    fs::create_directories(out());
    // The escape sequence before "three" is seven characters long, so the text that does not fit
    // starts at column 8.
    const std::string art = Write("tall.ans", "one\r\ntwo\r\n\x1b[1;31mthree\r\n");
    const ToolRun run =
        Execute(kTools + "/retrace-pages " + out().string() + " Tall=" + art + ":2");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(art + ":3:8: text on row 3 but the page has 2 lines"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(Empty());
}

TEST_F(Tools, TextsWritesTheBlockOrNothing) {
    const std::string fits = Write("fits.txt", "title: Fits\n\nShort.\n");
    const std::string long_text = Write("long.txt", "title: Long\n\nOne.\n\nTwo.\n\nThree.\n");
    const std::string block = (dir_ / "block").string();
    const ToolRun refused =
        Execute(kTools + "/retrace-texts " + block + " " + fits + ":9 " + long_text + ":10");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find(long_text + ":7: the text needs 13 lines but has 10"),
              std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(block));
    EXPECT_FALSE(fs::exists(block + ".tmp"));

    const ToolRun ok =
        Execute(kTools + "/retrace-texts " + block + " " + fits + ":9 " + long_text + ":14");
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_EQ(fs::file_size(block), (9u + 14u) * 160u);

    const ToolRun measured = Execute(kTools + "/retrace-texts --measure " + long_text);
    EXPECT_NE(measured.output.find("13 lines at the fewest"), std::string::npos);
}

// A block of the manifest takes its texts and their lines from it: the interviews' 58, 57 and
// 111 lines; a texts folder that lacks one of its texts writes nothing.
TEST_F(Tools, TextsWritesAManifestBlockFromItsTexts) {
    const std::string block = (dir_ / "block").string();
    const ToolRun unknown =
        Execute(kTools + "/retrace-texts --issue Interviews " + block + " " + kContent + "/texts");
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.output.find("the manifest has no text block Interviews"), std::string::npos)
        << unknown.output;
    // The fixture's folder exists but holds no texts, so the first text looked for is reported
    // missing.
    const ToolRun missing =
        Execute(kTools + "/retrace-texts --issue InterviewTexts " + block + " " + dir_.string());
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("tonebrew.txt"), std::string::npos) << missing.output;
    EXPECT_FALSE(fs::exists(block));

    const ToolRun ok = Execute(kTools + "/retrace-texts --issue InterviewTexts " + block + " " +
                               kContent + "/texts");
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_EQ(fs::file_size(block), (58u + 57u + 111u) * 160u);
}

TEST_F(Tools, PreviewDrawsEveryKindOfSource) {
    const std::string png = (dir_ / "page.png").string();
    // One run for each kind of input: art with a menu, art with a band, a text, and a finished
    // page. The last comes from the build folder, so the pages must have been built before this
    // test runs.
    for (const std::string& args :
         {"--lines 25 --menu main --top 23 " + kContent + "/pages/logo.ans",
          "--lines 22 --band 100 " + kContent + "/pages/editorial.ans",
          "--lines 18 " + kContent + "/texts/new-mp3-group.txt",
          std::string(RETRACE_BINARY_DIR) + "/assets/pages/JukeBoxPage.page"}) {
        // Removed before each run, so that the file found afterwards can only come from this run.
        fs::remove(png);
        const ToolRun run = Execute(kTools + "/retrace-page " + args + " " + png);
        EXPECT_EQ(run.status, 0) << args << "\n" << run.output;
        EXPECT_TRUE(fs::exists(png)) << args;
    }
    const ToolRun bad =
        Execute(kTools + "/retrace-page --menu nosuch " + kContent + "/pages/logo.ans " + png);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("bad value for --menu"), std::string::npos);
}

}  // namespace
