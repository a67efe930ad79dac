// The manifest's build steps as the build runs them: the generator of the tables and the embed
// step refuse a manifest and assets that disagree, name the fault, and write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using retrace::testing::ReadFile;
using retrace::testing::TempDir;

// A valid manifest of eight lines, so lines appended to it start at 9. The files the Embed fixture
// writes are sized to agree with it.
constexpr char kManifest[] =
    "asset Page text-page 2 header shown 1\n"
    "asset Block text-block\n"
    "asset Tune hsc\n"
    "menu Songs 10 3 6\n"
    "entry \"one\" tune Tune\n"
    "menu Texts 10 5 8 texts Block\n"
    "entry \"first\" text a 3 4\n"
    "entry \"second\" text b 2 2\n";

// The code stays -1 when the tool did not exit normally, for instance when a signal ended it, so
// it cannot pass for a refusal, which is 1.
struct ToolRun {
    int code = -1;
    std::string err;
};

// Runs the command through the shell and waits for it. Its error output goes to the file "err" in
// dir, which each run overwrites, so the text returned belongs to this run alone.
ToolRun RunTool(const TempDir& dir, const std::string& command) {
    const int status = std::system((command + " 2>" + dir.path + "/err").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.path + "/err")};
}

TEST(ManifestTool, WritesTheTablesOrNothing) {
    const TempDir dir;
    const std::string out = dir.path + "/manifest.h";
    const std::string bad = dir.Write(
        "bad.manifest", std::string(kManifest) + "asset Spare font-set\nasset Page pcx\n");
    const ToolRun refused =
        RunTool(dir, std::string(RETRACE_MANIFEST_TOOL) + " " + bad + " " + out);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("bad.manifest:10: asset Page is listed twice"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("nothing written"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));

    const std::string good = dir.Write("issue.manifest", kManifest);
    const ToolRun written =
        RunTool(dir, std::string(RETRACE_MANIFEST_TOOL) + " " + good + " " + out);
    ASSERT_EQ(written.code, 0) << written.err;
    const std::string tables = ReadFile(out);
    for (const char* line :
         {"enum class Id : std::uint8_t {\n    Page,\n    Block,\n    Tune,\n};",
          "{\"Page\", \"text-page\", 2, true, 1},", "{\"Block\", \"text-block\", 5, false, 0},",
          "inline constexpr Menu kSongsMenu{\"Songs\", 10, 3, 6, kSongsMenuEntries};",
          "{\"b\", 3, 2, 2, false},", "kSongsTunes = {\n    Id::Tune,\n};",
          "kTextBlocks = {{{Id::Block, kBlock}}};"}) {
        EXPECT_NE(tables.find(line), std::string::npos) << line << "\nin:\n" << tables;
    }
}

// Writes a manifest and one file for each of its assets, all in agreement, so that a test need
// only change the entry it is about. Each test gets a new fixture object with its own directory.
class Embed : public ::testing::Test {
  protected:
    void SetUp() override {
        manifest_ = dir_.Write("issue.manifest", kManifest);
        // Page has a 6-byte header and 2 lines of 160 bytes, 326 in all. Block has no header, and
        // its 5 lines are the sum of its two texts.
        page_ = dir_.Write("Page.page", std::string(6 + 2 * 160, 'p'));
        block_ = dir_.Write("Block.block", std::string(5 * 160, 'b'));
        tune_ = dir_.Write("tune.hsc", "tune");
    }
    ToolRun Embedding(const std::vector<std::string>& entries) const {
        std::string command = std::string(RETRACE_EMBED_TOOL) + " " + manifest_ + " " + out();
        // The quotes are needed because an entry separates name, kind and path with '|', which the
        // shell would otherwise take for a pipe.
        for (const std::string& entry : entries) command += " '" + entry + "'";
        return RunTool(dir_, command);
    }
    std::string out() const { return dir_.path + "/catalogue_data.cpp"; }

    TempDir dir_;
    std::string manifest_, page_, block_, tune_;
};

// The entries are passed in the reverse of the manifest's order, so the order found in the output
// can only come from the manifest. Page's data starts 6 bytes in and has 326 - 6 = 320 bytes;
// Block has no header to skip and keeps all 800.
TEST_F(Embed, BindsEveryAssetInTheManifestsOrderPastItsHeader) {
    const ToolRun run =
        Embedding({"Tune|hsc|" + tune_, "Block|text-block|" + block_, "Page|text-page|" + page_});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string source = ReadFile(out());
    const std::size_t page = source.find("{\"Page\", Kind::TextPage, kData0 + 6, 320, \"");
    const std::size_t block = source.find("{\"Block\", Kind::TextBlock, kData1 + 0, 800, \"");
    const std::size_t tune = source.find("{\"Tune\", Kind::Hsc, kData2 + 0, 4, \"");
    ASSERT_NE(page, std::string::npos) << source.substr(source.find("kEmbedded"));
    EXPECT_LT(page, block);
    EXPECT_LT(block, tune);
    EXPECT_NE(source.find("const Asset kEmbedded[kAssetCount] = {"), std::string::npos);
}

// Each case departs from the manifest in one way: an asset left out, one unknown, a wrong size, a
// wrong kind, one given twice, or a file that cannot be read. The short page holds its 320 bytes
// of text but lacks the header's 6.
TEST_F(Embed, RefusesAssetsThatDisagreeWithTheManifestAndWritesNothing) {
    const std::string extra = dir_.Write("extra.pcx", "pcx");
    const std::string short_page = dir_.Write("short.page", std::string(2 * 160, 'p'));
    const struct {
        std::vector<std::string> entries;
        std::string fault;
    } cases[] = {
        {{"Page|text-page|" + page_, "Block|text-block|" + block_},
         "embed: asset Tune of the manifest is made by no tool"},
        {{"Page|text-page|" + page_, "Block|text-block|" + block_, "Tune|hsc|" + tune_,
          "Extra|pcx|" + extra},
         "embed: asset Extra (" + extra + ") is not in the manifest"},
        {{"Page|text-page|" + short_page, "Block|text-block|" + block_, "Tune|hsc|" + tune_},
         "embed: asset Page holds 320 bytes; its 2 lines make 326"},
        {{"Page|text-page|" + page_, "Block|text-block|" + block_, "Tune|pcx|" + tune_},
         "embed: asset Tune is made as pcx; the manifest lists it as hsc"},
        {{"Page|text-page|" + page_, "Block|text-block|" + block_, "Tune|hsc|" + tune_,
          "Tune|hsc|" + tune_},
         "embed: asset Tune is made by two tools"},
        {{"Page|text-page|" + page_, "Block|text-block|" + block_,
          "Tune|hsc|" + dir_.path + "/none.hsc"},
         "embed: cannot read " + dir_.path + "/none.hsc (asset Tune)"},
    };
    for (const auto& c : cases) {
        // The cases share one output path, so a file written by any of them would also fail the
        // absence check of those after it.
        const ToolRun run = Embedding(c.entries);
        EXPECT_EQ(run.code, 1) << c.fault;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out())) << c.fault;
    }
}

}  // namespace
