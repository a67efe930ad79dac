// The manifest reader: the issue's facts as the committed manifest gives them, and every fault
// of a manifest named with its line.
#include "tools/manifest/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retrace::manifest {
namespace {

// A small issue: a page with a header, a juke box of one song and two texts in one block.
constexpr std::string_view kFixture =
    "asset Page text-page 2 header\n"
    "asset Block text-block\n"
    "asset Tune hsc\n"
    "menu Songs 10 3 6\n"
    "entry \"one\" tune Tune   # a comment\n"
    "menu Texts 10 5 8 texts Block\n"
    "entry \"first\" text a 3 4\n"
    "entry \"second\" text b 2 2 still\n"
    "credit title \"Issue\"\n"
    "credit group \"Group\"\n"
    "credit artist \"Painter\"\n"
    "credit musician \"Composer\"\n"
    "credit date \"1998-12\"\n";

// Changes the first occurrence only, so find must be long enough to hit the intended line. It must
// also occur in the fixture: the check merely records a failure, and replace then throws
// std::out_of_range for npos.
std::string Edited(std::string_view find, std::string_view replace) {
    std::string text(kFixture);
    const std::size_t at = text.find(find);
    EXPECT_NE(at, std::string::npos) << find;
    return text.replace(at, find.size(), replace);
}

// Gives the message of the fault, or "no fault" for a manifest that is accepted. That text
// contains none of the expected messages, so a wrongly accepted case fails its search and prints
// why.
std::string Fault(const std::string& text) {
    try {
        ParseManifest(text, "issue.manifest");
    } catch (const ManifestError& e) {
        return e.what();
    }
    return "no fault";
}

// Collects where each entry's text starts within its block, in menu order. An unknown menu gives
// an empty list, which then differs from the expected lines.
std::vector<int> FirstLines(const Manifest& m, const std::string& menu) {
    std::vector<int> lines;
    for (const Menu& each : m.menus) {
        if (each.name != menu) continue;
        for (const Entry& e : each.entries) lines.push_back(e.body.first_line);
    }
    return lines;
}

// Pins the committed manifest, so an edit to the issue's content has to be matched here. First
// lines are running sums of the texts' lengths: the last article starts at 140 and the block has
// 172 lines, which leaves it 32.
TEST(Manifest, TheIssueGivesItsBlocksTheirLinesAndItsTextsTheirPlaces) {
    const Manifest m = ReadManifest(std::string(RETRACE_SOURCE_DIR) + "/content/issue.manifest");
    ASSERT_EQ(m.assets.size(), 18u);
    EXPECT_EQ(m.assets.front().name, "EditorialPage");
    EXPECT_EQ(m.assets.back().name, "SmallFontSet");
    EXPECT_EQ(m.FindAsset("ArticleTexts")->lines, 172);
    EXPECT_EQ(m.FindAsset("InterviewTexts")->lines, 226);
    EXPECT_EQ(FirstLines(m, "Articles"), (std::vector<int>{0, 34, 52, 78, 106, 140}));
    EXPECT_EQ(FirstLines(m, "Interviews"), (std::vector<int>{0, 58, 115}));
    // A line takes 160 bytes and a header 6 more: 4006 is 25 * 160 + 6, and 3520 is 22 * 160 with
    // no header.
    EXPECT_EQ(TextFileSize(*m.FindAsset("LogoPage")), 4006u);
    EXPECT_EQ(TextFileSize(*m.FindAsset("EditorialPage")), 3520u);
}

// Spaces inside the quotes are kept, trailing ones too. The manifest states neither a text's start
// nor the block's length; both come from the texts' own lines. Text a has 3, so b starts at 3, and
// b's 2 make the block 5. The 4 lines in which a is shown do not count.
TEST(Manifest, ReadsEntriesAsStoredAndTextsInTheirBlock) {
    const Manifest m = ParseManifest(Edited("\"one\"", "\"o n  \""), "issue.manifest");
    ASSERT_EQ(m.menus.size(), 2u);
    EXPECT_EQ(m.menus[0].entries[0].text, "o n  ");
    EXPECT_EQ(m.menus[0].entries[0].tune, "Tune");
    const Menu& texts = m.menus[1];
    EXPECT_EQ(texts.block, "Block");
    EXPECT_EQ(texts.entries[1].body.first_line, 3);
    EXPECT_TRUE(texts.entries[1].body.still);
    EXPECT_FALSE(texts.entries[0].body.still);
    EXPECT_EQ(m.FindAsset("Block")->lines, 5);
    EXPECT_TRUE(m.FindAsset("Page")->header);
    // The enumerator's name capitalises each part of the kind and drops the hyphen.
    EXPECT_EQ(KindEnumerator("text-block"), "TextBlock");
    EXPECT_EQ(KindEnumerator("hsc"), "Hsc");
}

TEST(Manifest, NamesEachFaultWithItsLine) {
    // Some limits need counting. Capacity 6 refuses "one two", which has 7 characters. Two entries
    // from row 25 would need row 26, a fault of the menu's own line. From column 79, "one" would
    // reach column 81, a fault of the entry's line. A text may be shown in one line more than its
    // own, so a passes with 3 and 4 but not with 3 and 5, and the last text of a block may not, as
    // no line follows it.
    const struct {
        std::string text;
        std::string fault;
    } cases[] = {
        {Edited("asset Tune hsc", "asset Page pcx"),
         "issue.manifest:3: asset Page is listed twice"},
        {Edited("Tune hsc", "Tune mp3"), ":3: asset Tune has no kind called 'mp3'"},
        {Edited("text-page 2 header", "text-page"), ":1: text page Page gives no lines"},
        {Edited("text-page 2 header", "text-page 2 header shown 3"),
         ":1: text page Page shows 3 of its 2 lines"},
        {Edited("text-page 2 header", "text-page 2 shown 1 header"),
         ":1: text page Page: only 'header' and 'shown ROWS' may follow its lines"},
        {Edited("hsc\n", "hsc 3\n"), ":3: asset Tune of kind hsc takes no further fields"},
        {Edited("\"one\"", "\"one two\""),
         ":5: entry \"one two\" holds 7 characters, more than the capacity 6 of menu Songs"},
        {Edited("tune Tune", "tune Page"), ":5: tune Page is not an hsc asset of the manifest"},
        {Edited("Tune   #", "Tune\nentry \"two\"  #"),
         ":6: menu Songs: every entry plays a tune, or none"},
        {Edited("a 3 4", "a 3 5"), ":7: text a is shown in 5 lines; its own 3, or one more"},
        {Edited("b 2 2", "b 2 3"), ":8: text b is the last of Block: no text follows it"},
        {Edited(" texts Block", ""), ":7: menu Texts opens no texts: give it 'texts BLOCK'"},
        {Edited("texts Block", "texts Page"), ":6: menu Texts: Page is not a text-block asset"},
        {Edited("\"second\" text b 2 2 still", "\"second\""), ":8: menu Texts opens a text for"},
        {Edited("asset Tune hsc", "asset Tune hsc\nasset Other text-block"),
         ":4: text block Other is opened by no menu"},
        {Edited("\"first\"", "\"first"), ":7: a quoted text has no end"},
        {"entry \"x\"\n" + std::string(kFixture), ":1: an entry before any menu"},
        {Edited("10 3 6", "10 3 six"),
         ":4: a menu's capacity must be a positive number, not 'six'"},
        {Edited("10 3 6", "10 25 6\nentry \"two\" tune Tune"), ":4: menu Songs runs past row 25"},
        {Edited("Songs 10", "Songs 79"), ":5: entry \"one\" runs past column 80"},
        {Edited("menu Songs", "menu Song-s"), ":4: menu 'Song-s' is not a name"},
        {Edited("menu Songs", "song Songs"), ":4: 'song' is not asset, menu, entry or credit"},
        {Edited("credit group", "credit band"), ":10: 'band' is not a credit"},
        {Edited("credit group \"Group\"", "credit title \"Again\""),
         ":10: the credit title is given twice"},
        {Edited("credit date \"1998-12\"", "credit date 1998"), ":13: usage: credit FIELD"},
        {"# nothing\n", ":1: the manifest lists no assets"},
    };
    // The message is searched, not compared whole, so most cases can leave out the file name and
    // the end of the sentence.
    for (const auto& c : cases) {
        EXPECT_NE(Fault(c.text).find(c.fault), std::string::npos)
            << Fault(c.text) << "\nwanted: " << c.fault;
    }
}

}  // namespace
}  // namespace retrace::manifest
