// The text screens a headless run writes, held against the compiled pages and texts it shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "assets/catalogue.h"
#include "host/session/screen_text.h"
#include "sections/text_section.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

constexpr std::size_t kRowBytes = 160;
constexpr int kRows = 25;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Rows of compiled cells as the screen shows them, blank rows after the page's last line.
std::vector<std::string> PageRows(const std::vector<std::uint8_t>& cells, std::size_t first_row,
                                  std::size_t rows) {
    std::vector<std::string> out;
    for (std::size_t r = first_row; r < first_row + rows; ++r) {
        const std::size_t at = r * kRowBytes;
        out.push_back(at < cells.size() ? host::RowText(std::span(cells).subspan(at, kRowBytes))
                                        : std::string());
    }
    return out;
}

std::vector<std::uint8_t> AssetCells(assets::Id id, std::size_t lines) {
    const auto& a = assets::Get(id);
    return {a.data, a.data + lines * kRowBytes};
}

TEST(TextAction, TheEditorialAMenuAndAScrolledArticleAreTheirCompiledLines) {
    TempDir dir;
    const std::string script =
        "+1s Enter\n"  // the intro picture
        "+2s Enter\n"  // the black screen after the melt
        "+1s text " +
        dir.path +
        "/editorial.txt\n"
        "+0 Enter\n"
        "+3s Down\n"
        "+0.3s Enter\n"  // the articles
        "+1.5s text " +
        dir.path +
        "/articles.txt\n"
        "+0.3s Enter\n"  // the first article
        "+0.5s PgDn\n"
        "+2s text " +
        dir.path + "/article.txt\n";
    const auto keys = dir.Write("keys.txt", script);
    const std::string trace = dir.path + "/trace.jsonl";
    const auto run = RunRetrace("--headless --no-pixels --until 12 --keys " + keys + " --trace " +
                                trace + " --trace-text");
    ASSERT_EQ(run.code, 124) << run.err;

    // The editorial: its 22 lines, then blank rows.
    EXPECT_EQ(Lines(ReadFile(dir.path + "/editorial.txt")),
              PageRows(AssetCells(assets::Id::EditorialPage, 22), 0, kRows));

    // The articles menu: its page with the titles written into the frame.
    auto menu = AssetCells(assets::Id::ArticlesMenuPage, kRows);
    const assets::Menu& titles = assets::kArticlesMenu;
    for (std::size_t i = 0; i < titles.entries.size(); ++i) {
        const std::size_t at = (titles.first_row - 1 + i) * kRowBytes + (titles.column - 1) * 2;
        for (std::size_t c = 0; c < titles.entries[i].size(); ++c) {
            menu[at + c * 2] = static_cast<std::uint8_t>(titles.entries[i][c]);
            menu[at + c * 2 + 1] = 0x07;
        }
    }
    const auto articles = Lines(ReadFile(dir.path + "/articles.txt"));
    EXPECT_EQ(articles, PageRows(menu, 0, kRows));
    EXPECT_NE(articles[2].find("║New MP3 Group║"), std::string::npos) << articles[2];

    // The article, scrolled on by Page Down: the rows of its text from where the display
    // start stands, as the trace's last frame before the text shows them.
    const auto article = Lines(ReadFile(dir.path + "/article.txt"));
    nlohmann::json shown;
    std::istringstream frames(ReadFile(trace));
    for (std::string line; std::getline(frames, line);) {
        auto frame = nlohmann::json::parse(line);
        if (frame.contains("text") && !frame["text"].is_null() &&
            frame["text"].get<std::vector<std::string>>() == article) {
            shown = frame;
        }
    }
    ASSERT_FALSE(shown.is_null()) << "no frame of the trace shows the text written";
    const int start_row = shown["start"].get<int>() / 80 + shown["rowscan"].get<int>() / 16;
    EXPECT_GT(start_row, 0) << "Page Down moved nothing";
    const auto& entry = assets::kArticleTexts[0];
    const auto block =
        AssetCells(assets::Id::ArticleTexts, assets::Fact(assets::Id::ArticleTexts).lines);
    const std::vector<std::uint8_t> text(
        block.begin() + entry.first_line * kRowBytes,
        block.begin() + (entry.first_line + entry.lines_shown) * kRowBytes);
    EXPECT_EQ(article, PageRows(text, static_cast<std::size_t>(start_row), article.size()));
    EXPECT_EQ(article.size(), shown["rowscan"].get<int>() % 16 ? 26u : 25u);
}

TEST(TextAction, InAGraphicsModeItIsRefusedWithItsLine) {
    TempDir dir;
    const auto keys = dir.Write("keys.txt", "+0.5s text " + dir.path + "/intro.txt\n");
    const auto run = RunRetrace("--headless --no-pixels --until 5 --keys " + keys);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("not in a text mode (script line 1)"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/intro.txt"));
}

}  // namespace
}  // namespace retrace::testing
