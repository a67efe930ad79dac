#include "host/session/text_feed.h"

#include <gtest/gtest.h>

#include "host/session/screen_text.h"
#include "issue/manifest.h"
#include "support/magazine_run.h"
#include "support/run_program.h"

namespace retrace::host {
namespace {

struct Said {
    double at_s;
    bool page;
    std::string text;
};

// A TextFeed following the frames of the magazine's run.
struct FeedSink : RunSink {
    void Frame(const machine::Frame& frame) override {
        const TextFeed::Change c = feed.Next(frame);
        if (c.rows) ++row_changes;
        if (!c.announcement.empty()) {
            said.push_back(
                {static_cast<double>(frame.completed) / machine::kSecond, c.page, c.announcement});
        }
    }
    TextFeed feed;
    std::vector<Said> said;
    int row_changes = 0;
};

TEST(TextFeed, AnnouncesEachPageOnceAMenuByItsLitEntryAndTheEntryTheHighlightMovesTo) {
    FeedSink sink;
    testing::PlayScript(testing::StartToMenu() +
                            "+3s Down\n"    // 6.0 s: Articles
                            "+0.5s Down\n"  // Interviews
                            "+0.5s Up\n"    // Articles again
                            "+0.5s Enter\n"
                            "+1.5s Enter\n"  // 9.0 s: the first article
                            "+1s PgDn\n"     // its reader scrolls
                            "+0.2s PgDn\n",
                        12, sink);
    const auto& said = sink.said;
    std::vector<std::string> entries;
    std::vector<Said> pages;
    for (const Said& s : said) {
        if (s.page) pages.push_back(s);
        if (!s.page && s.at_s < 9) entries.push_back(s.text);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Articles", "Interviews", "Articles"}));
    // The editorial, the main menu, the articles menu, the article: a page each, read without
    // its line drawing; a menu as its lit entry and title, not its panels read across.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_NE(pages[0].text.find("Hello, and welcome to the first issue of Retrace! It is"),
              std::string::npos)
        << pages[0].text;
    EXPECT_EQ(pages[1].text, "Juke Box, Main menu, 1 of 5");
    EXPECT_EQ(pages[2].text, "Fax Tricks, Articles menu, 1 of 6");
    EXPECT_EQ(pages[3].text.rfind("Fax Tricks by Sablewing\n", 0), 0u) << pages[3].text;
    EXPECT_LT(pages[3].at_s, 10.6);
    // The scrolling after it changed the rows again and again and, while it moved, said nothing;
    // then the screen it rests on.
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 2].text, pages[3].text);
    EXPECT_FALSE(said.back().page);
    EXPECT_GT(said.back().at_s, 10.5);
    EXPECT_GT(sink.row_changes, 20);
}

// The live region follows the reader: each screen it comes to rest on is read once, after Page
// Down, End and Home alike, and nothing while it moves.
TEST(TextFeed, TheScreenTheReaderRestsOnIsReadOnce) {
    FeedSink sink;
    testing::PlayScript(testing::StartToMenu() +
                            "+3s Down\n+0.5s Enter\n+1.5s Enter\n"  // 9.0 s: the first article
                            "+1s PgDn\n"                            // 10.0 s
                            "+3s End\n"                             // 13.0 s
                            "+1s Home\n",                           // 14.0 s
                        15, sink);
    std::vector<Said> after;
    for (const Said& s : sink.said)
        if (s.at_s > 10) after.push_back(s);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_FALSE(after[0].page || after[1].page || after[2].page);
    // A page down: the title gone, the lines below it read.
    EXPECT_EQ(after[0].text.find("Fax Tricks by Sablewing"), std::string::npos) << after[0].text;
    EXPECT_NE(after[0].text.find("Four tricks"), std::string::npos) << after[0].text;
    EXPECT_LT(after[0].at_s, 13);
    EXPECT_NE(after[1].text.find("And never fax anyone a page of solid black."), std::string::npos)
        << after[1].text;
    EXPECT_LT(after[1].at_s, 13.5);
    EXPECT_EQ(after[2].text.rfind("Fax Tricks by Sablewing\n", 0), 0u) << after[2].text;
}

TEST(TextFeed, TheWholeTextIsTheArticleWhereverTheReaderIs) {
    FeedSink sink;
    testing::PlayScript(testing::StartToMenu() + "+3s Down\n+0.5s Enter\n+1.5s Enter\n+1s End\n",
                        12, sink);
    // At the end of the text the title has scrolled away; the whole text runs from the frame's
    // top border to its bottom border.
    const std::string visible = JoinRows(sink.feed.rows());
    const auto& article = assets::kArticleTexts[0];
    EXPECT_EQ(sink.feed.top(), (article.lines_shown - 25) * 16);
    const std::string whole = sink.feed.whole_text();
    EXPECT_EQ(visible.find("Fax Tricks"), std::string::npos);
    EXPECT_EQ(whole.rfind(" ╔═", 0), 0u) << whole.substr(0, 80);
    EXPECT_NE(whole.find("║ ░▒▓ Fax Tricks ▓▒░"), std::string::npos);
    EXPECT_NE(whole.find("And never fax anyone a page of solid black."), std::string::npos);
    const std::string last_row = whole.substr(whole.rfind('\n', whole.size() - 2) + 1);
    EXPECT_EQ(last_row.rfind(" ╚═", 0), 0u) << last_row;
}

}  // namespace
}  // namespace retrace::host
