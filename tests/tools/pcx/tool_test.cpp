// retrace_pcx as the build runs it: a failing step says why and leaves no file behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pcx.h"
#include "png_io.h"
#include "test_images.h"

namespace retrace::pcx {
namespace {

// Runs the built tool as a separate process in a folder made for the test, then looks at its exit
// status, its error text and the files it left. Inputs are written to dir_ before Run, and
// ExpectOnly comes after it.
class Tool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("retrace_pcx_tool_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the tool; returns its exit status and keeps what it wrote to standard error.
    int Run(const std::string& args) {
        const std::string command =
            std::string(RETRACE_PCX_TOOL) + " " + args + " 2>'" + (dir_ / "stderr").string() + "'";
        // std::system waits for the tool to end, so the error file is complete when it is read
        // below.
        const int status = std::system(command.c_str());
        std::ifstream in(dir_ / "stderr");
        // assign replaces the text of the previous run, so err_ belongs to the latest Run only.
        err_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A tool killed by a signal has no exit status; -1 keeps it apart from the 0, 1 and 2 the
        // tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Nothing but the inputs is left in the folder.
    void ExpectOnly(std::initializer_list<const char*> names) {
        std::size_t count = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // This file comes from the redirection in Run, not from the tool.
            if (name == "stderr") continue;
            ++count;
            EXPECT_NE(
                std::find_if(names.begin(), names.end(), [&](const char* n) { return name == n; }),
                names.end())
                << "left behind: " << name;
        }
        // Every file found is in the list, so an equal count means none of the listed ones is
        // missing either.
        EXPECT_EQ(count, names.size());
    }

    std::filesystem::path dir_;
    std::string err_;
};

TEST_F(Tool, EncodesToTheRequestedSize) {
    const IndexedImage image = testing::Mixed();
    WriteIndexedPng(dir_ / "in.png", image);
    // Asking for 777 bytes more than the shortest encoding makes the encoder lengthen its output
    // to hit the size exactly.
    const std::size_t size = EncodedSizeRange(image).minimal + 777;
    ASSERT_EQ(Run("encode " + (dir_ / "in.png").string() + " " + (dir_ / "out.pcx").string() +
                  " --size " + std::to_string(size) + " --black-entry0"),
              0)
        << err_;
    EXPECT_EQ(std::filesystem::file_size(dir_ / "out.pcx"), size);
    ExpectOnly({"in.png", "out.pcx"});
}

TEST_F(Tool, FailsWithAReasonAndWritesNothing) {
    IndexedImage image = testing::Mixed();
    WriteIndexedPng(dir_ / "in.png", image);
    // in.png is already written with a black entry 0, so the two files differ in that one palette
    // entry.
    image.palette[0] = {1, 2, 3};
    WriteIndexedPng(dir_ / "grey0.png", image);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool reads it.
    std::ofstream(dir_ / "broken.pic") << "picture: intro\nlogo: RETRACE!~\n";
    const std::string in = (dir_ / "in.png").string();
    const std::string out = (dir_ / "out").string();
    struct Case {
        std::string args;
        std::string says;
    };
    // 128,897 is the longest encoding: a 128-byte header, two bytes for each of 64,000 pixels, one
    // marker byte and a 768-byte palette.
    const Case cases[] = {
        {"encode " + in + " " + out + " --size 1000",
         "in.png: cannot store the picture in 1000 bytes: its shortest encoding takes"},
        {"encode " + in + " " + out + " --size 200000", "takes only 128897 bytes"},
        {"encode " + (dir_ / "grey0.png").string() + " " + out + " --black-entry0",
         "palette entry 0 is (1, 2, 3), not black"},
        {"render " + (dir_ / "broken.pic").string() + " " + out,
         "broken.pic:2: the display font has no glyph for '~' (column 15)"},
        {"encode " + (dir_ / "nothing.png").string() + " " + out, "nothing.png: cannot open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), 1) << c.args;
        EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
        // All cases share the output path, and the folder is checked after every run, so a partial
        // or temporary file shows up at the case that left it.
        ExpectOnly({"in.png", "grey0.png", "broken.pic"});
    }
    // Exit status 2 marks a command line the tool cannot use, here a missing output name and a
    // size that is no number; status 1 above marks work that failed.
    EXPECT_EQ(Run("encode " + in), 2);
    EXPECT_NE(err_.find("usage: retrace_pcx encode"), std::string::npos) << err_;
    EXPECT_EQ(Run("encode " + in + " " + out + " --size lots"), 2);
    EXPECT_NE(err_.find("--size needs a positive number"), std::string::npos) << err_;
}

}  // namespace
}  // namespace retrace::pcx
