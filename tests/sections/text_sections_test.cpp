// The articles and interviews sections as the reader meets them, from the main menu.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/catalogue.h"
#include "sections/text_section.h"
#include "support/magazine_run.h"
#include "support/run_program.h"

namespace retrace::sections {
namespace {

using testing::RunMagazine;

constexpr std::uint8_t kNormal = 0x07, kHighlight = 0x1F;

// From the start to the chosen section's menu: Down `entry - 1` times in the main menu, Enter.
std::string ToSection(int entry) {
    std::string s = testing::StartToMenu() + "+6s Home\n";
    for (int i = 1; i < entry; ++i) s += "+0.2s Down\n";
    return s + "+0.2s Enter\n+0.5s Home\n";
}

std::string Moves(int count, const char* key = "Down") {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string("+0.2s ") + key + "\n";
    return s;
}

struct TextCase {
    int menu_entry;  // 2 articles, 3 interviews
    int index;       // 0-based entry in the section
    assets::Text entry;
    assets::Id block;
};

std::vector<TextCase> AllTexts() {
    std::vector<TextCase> cases;
    for (int i = 0; i < 6; ++i)
        cases.push_back({2, i, assets::kArticleTexts[i], assets::Id::ArticleTexts});
    for (int i = 0; i < 3; ++i)
        cases.push_back({3, i, assets::kInterviewTexts[i], assets::Id::InterviewTexts});
    return cases;
}

class EveryText : public ::testing::TestWithParam<TextCase> {};

// Open, End, and the screen's last rows are the text's last lines; Esc returns to the menu.
TEST_P(EveryText, ReadsToItsEnd) {
    const TextCase c = GetParam();
    // The still page ends on any key, so it is looked at without one.
    const std::string script = ToSection(c.menu_entry) + Moves(c.index) + "+0.3s Enter\n" +
                               (c.entry.still ? "" : "+0.5s End\n");
    auto run = RunMagazine(script, 30 + c.index * 0.2);
    ASSERT_EQ(run.exit_code, 124);
    const std::uint8_t* block = assets::Get(c.block).data;
    const auto& last = run.host->frames.back().info;
    const int lines = c.entry.lines_shown;
    const int top = c.entry.still ? 0 : lines - 25;
    EXPECT_EQ(last.start, top * 80);
    EXPECT_EQ(last.rowscan, 0);
    // Every row on screen holds its line of the text, down to the last one shown.
    const int shown = c.entry.still ? lines : 25;
    for (int row = 0; row < shown; ++row) {
        const std::uint8_t* want = block + (c.entry.first_line + top + row) * 160;
        const std::uint8_t* have = run.pc().vga().text_memory().data() + (top + row) * 160;
        ASSERT_EQ(std::memcmp(want, have, 160), 0) << "screen row " << row + 1;
    }

    // Esc (any key for the still page) goes back to the section's menu, first entry highlighted.
    auto back = RunMagazine(script + "+0.5s Esc\n+0.5s Home\n", 32 + c.index * 0.2);
    EXPECT_EQ(back.Attr(61, 2), kHighlight);
    EXPECT_EQ(back.Attr(61, 2 + c.index), c.index == 0 ? kHighlight : kNormal);
    EXPECT_EQ(back.host->frames.back().info.start, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, EveryText, ::testing::ValuesIn(AllTexts()), [](const auto& info) {
    return std::string(info.param.menu_entry == 2 ? "article" : "interview") +
           std::to_string(info.param.index + 1);
});

TEST(ArticlesMenu, TitlesHighlightWrapAndIgnoreSideways) {
    const auto run = RunMagazine(ToSection(2), 12);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(run.Text(61, 2 + i, 13), assets::kArticlesMenu.entries[i]);
    for (int c = 0; c < 13; ++c) EXPECT_EQ(run.Attr(61 + c, 2), kHighlight);
    const struct {
        const char* keys;
        int highlighted;
    } cases[] = {{"Up", 6}, {"Down Down", 3}, {"Left Right", 1}, {"p P", 3}, {"h", 6}};
    for (const auto& c : cases) {
        std::string moves;
        for (const char* k = c.keys; *k;) {
            const char* e = std::strchr(k, ' ');
            const std::string key = e ? std::string(k, e) : std::string(k);
            moves += "+0.2s " + key + "\n";
            k = e ? e + 1 : k + std::strlen(k);
        }
        const auto moved = RunMagazine(ToSection(2) + moves, 14);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(moved.Attr(61, 2 + i), i + 1 == c.highlighted ? kHighlight : kNormal)
                << c.keys;
        }
    }
}

TEST(InterviewsMenu, NamesInBarsOfTheirWidthMovedBySidewaysKeysToo) {
    const auto run = RunMagazine(ToSection(3), 12);
    const int widths[] = {8, 8, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.Text(61, 2 + i, widths[i]), assets::kInterviewsMenu.entries[i]);
        EXPECT_EQ(run.Attr(61 + widths[i] - 1, 2 + i), i == 0 ? kHighlight : kNormal);
    }
    for (const char* key : {"Right", "Down", "m", "M", "P"}) {
        const auto moved = RunMagazine(ToSection(3) + "+0.2s " + key + "\n", 13);
        EXPECT_EQ(moved.Attr(61, 3), kHighlight) << key;
    }
    for (const char* key : {"Left", "Up", "k", "K", "h"}) {
        const auto moved = RunMagazine(ToSection(3) + "+0.2s " + key + "\n", 13);
        EXPECT_EQ(moved.Attr(61, 4), kHighlight) << key;
        for (int c = 0; c < 9; ++c) EXPECT_EQ(moved.Attr(61 + c, 4), kHighlight) << key;
    }
}

TEST(Sections, LeaveTheirMenuPageInTextMemoryForTheTransition) {
    // Esc in the section's menu; just after it the main menu's transition starts sliding.
    const auto articles = RunMagazine(ToSection(2) + "+0.5s Esc\n", 12.6);
    const std::uint8_t* page = assets::Get(assets::Id::ArticlesMenuPage).data;
    const auto text = articles.pc().vga().text_memory();
    EXPECT_EQ(std::memcmp(text.data() + 160, page + 160, 23 * 160), 0);  // rows 2 to 24
    EXPECT_EQ(text[24 * 160], ' ');                                      // row 25 stays blank
    const auto interviews = RunMagazine(ToSection(3) + "+0.5s Esc\n", 12.6);
    EXPECT_EQ(std::memcmp(interviews.pc().vga().text_memory().data() + 160,
                          assets::Get(assets::Id::InterviewsMenuPage).data + 160, 24 * 160),
              0);
}

TEST(Sections, AWholeRunThroughBothSectionsEndsWithExitCode1) {
    const std::string script =
        ToSection(2) +
        "+0.3s Down\n+0.3s Enter\n+1s Esc\n+0.5s Enter\n+1s PgDn\n"
        "+1s Esc\n+0.5s Esc\n+4s Down\n+0.2s Down\n+0.2s Enter\n+0.5s Enter\n"
        "+1s End\n+0.5s Esc\n+0.5s Esc\n+4s Esc\n+1s Enter\n";
    const auto run = RunMagazine(script, 120);
    EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
}  // namespace retrace::sections
