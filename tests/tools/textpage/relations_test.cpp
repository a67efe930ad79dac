/*
 * Builds the six pages from their sources and checks that CheckIssueRelations finds nothing wrong,
 * then spoils a fresh set in one way per case and looks for the problem that edit must raise. The
 * checker's answers pass through one joined text: the intact set must give an empty one, and a
 * broken set must give one that contains the case's fragment. Because a fragment is enough, an
 * edit may raise further problems without failing its case. Edits count rows and columns from 1,
 * as the messages do, so a case and its expected text can be compared directly.
 */
#include "relations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sources.h"

namespace retrace::textpage {
namespace {

// Ends with a slash, so file names are appended to it directly.
const std::string kPages = std::string(RETRACE_SOURCE_DIR) + "/content/pages/";

// The issue's pages, built from their sources as the build builds them.
IssuePages IssueFromSources() {
    // The key must match the name the checker and the edits look up. The number after each path is
    // the page's row count: 22 for the editorial, 25 for the others.
    IssuePages pages;
    pages.emplace("EditorialPage", LoadPatchedPage(kPages + "editorial.ans", 22));
    pages.emplace("LogoPage", LoadPatchedPage(kPages + "logo.ans", 25));
    // The plus sign joins a base page and a patch in one argument, so the articles page follows
    // any change made to the logo art.
    pages.emplace("ArticlesMenuPage",
                  LoadPatchedPage(kPages + "logo.ans+" + kPages + "articles-menu.patch", 25));
    // Loaded from the logo's own source, which is what makes the two pages hold the same cells.
    pages.emplace("InterviewsMenuPage", LoadPatchedPage(kPages + "logo.ans", 25));
    pages.emplace("JukeBoxPage", LoadPatchedPage(kPages + "jukebox.ans", 25));
    pages.emplace("JukeBoxLeavePage", LoadPatchedPage(kPages + "jukebox-leave.ans", 25));
    return pages;
}

// One problem per line and an empty string for none, so a failed comparison prints the whole list.
std::string Joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& p : problems) text += p + "\n";
    return text;
}

// Takes a position counted from 1 and returns the cell itself, so that assigning to it edits the
// page: row 12 column 5 is page.At(11, 4). A misspelt page name throws instead of adding an empty
// page.
Cell& At(IssuePages& pages, const char* name, int row, int column) {
    return pages.at(name).At(row - 1, column - 1);
}

TEST(IssueRelations, TheIssuePagesKeepThem) {
    EXPECT_EQ(Joined(CheckIssueRelations(IssueFromSources())), "");
}

// The first text becomes the test's name, so it must stay unique once its punctuation and spaces
// are replaced; the last is a part of the expected message, not all of it.
struct Breakage {
    const char* what;
    std::function<void(IssuePages&)> edit;
    const char* problem;
};

class BrokenPage : public ::testing::TestWithParam<Breakage> {};

TEST_P(BrokenPage, IsReportedInPlainWords) {
    // Built anew for each case, so no edit leaks into another.
    IssuePages pages = IssueFromSources();
    GetParam().edit(pages);
    const std::string problems = Joined(CheckIssueRelations(pages));
    EXPECT_NE(problems.find(GetParam().problem), std::string::npos) << problems;
}

// The positions are tied to the page contents. For example, "jazzpop" starts at column 59, so
// column 64 holds its "o"; writing "i" there gives the 69h in the message. Song names are expected
// padded to ten characters, which covers columns 59 to 68. Moving the art or a menu means moving
// these numbers too.
INSTANTIATE_TEST_SUITE_P(
    Edits, BrokenPage,
    ::testing::Values(
        Breakage{"interviews page drawn over",
                 [](IssuePages& p) { At(p, "InterviewsMenuPage", 12, 5).code = 'x'; },
                 "InterviewsMenuPage: must hold the same cells as LogoPage; row 12 column 5"},
        Breakage{"articles page recoloured elsewhere",
                 [](IssuePages& p) { At(p, "ArticlesMenuPage", 10, 3).attribute = 0x4F; },
                 "ArticlesMenuPage: the attribute at row 10 column 3 differs from LogoPage"},
        Breakage{"articles page with two changes on row 22",
                 [](IssuePages& p) { At(p, "ArticlesMenuPage", 22, 70).attribute = 0x4F; },
                 "the attribute at row 22 column 70 differs from LogoPage; only one cell on row "
                 "22 and one on row 23 may differ"},
        Breakage{"articles page without its accent",
                 [](IssuePages& p) { p.at("ArticlesMenuPage") = p.at("LogoPage"); },
                 "must differ from LogoPage in the attribute of one cell on row 22 and one on "
                 "row 23; it differs in 0 cells"},
        Breakage{"articles page with other characters",
                 [](IssuePages& p) { At(p, "ArticlesMenuPage", 23, 52).code = '*'; },
                 "ArticlesMenuPage: row 23 column 52 shows 2Ah where LogoPage shows"},
        Breakage{"logo menu frame written into",
                 [](IssuePages& p) {
                     // The same character goes into all three pages, so they still agree at this
                     // cell and the rule about the frame's inside is the one put to the test.
                     At(p, "LogoPage", 5, 65).code = 'x';
                     At(p, "InterviewsMenuPage", 5, 65).code = 'x';
                     At(p, "ArticlesMenuPage", 5, 65).code = 'x';
                 },
                 "LogoPage: row 5 column 65 must be a blank on black, inside the frame"},
        Breakage{"logo menu frame on a blue ground",
                 [](IssuePages& p) { At(p, "LogoPage", 8, 73).attribute = 0x17; },
                 "LogoPage: row 8 column 73 must be a blank on black"},
        Breakage{"logo page drawn below the main menu's rows",
                 [](IssuePages& p) { At(p, "LogoPage", 24, 3).code = 0x18; },
                 "LogoPage: row 24 column 3 must be a blank on black, below the 23 rows the main "
                 "menu shows"},
        Breakage{"articles titles area recoloured",
                 [](IssuePages& p) { At(p, "ArticlesMenuPage", 3, 62).attribute = 0x10; },
                 "ArticlesMenuPage: row 3 column 62 must be a blank on black, where the articles "
                 "menu writes its six titles"},
        Breakage{"logo frame broken",
                 [](IssuePages& p) {
                     // Replaces character and attribute together, leaving an ordinary blank where
                     // the border ran.
                     At(p, "LogoPage", 9, 66) = Cell{' ', 0x07};
                 },
                 "LogoPage: the menu frame has a gap at row 9 column 66"},
        Breakage{"juke box song misspelt",
                 [](IssuePages& p) { At(p, "JukeBoxPage", 15, 64).code = 'i'; },
                 "JukeBoxPage: row 15 must show \"jazzpop   \" from column 59 in light grey on "
                 "black (07h); row 15 column 64 holds 69h/07h"},
        Breakage{"juke box song in white",
                 [](IssuePages& p) { At(p, "JukeBoxPage", 18, 59).attribute = 0x0F; },
                 "JukeBoxPage: row 18 must show \"gameover  \""},
        Breakage{"juke box song blanked",
                 [](IssuePages& p) { At(p, "JukeBoxPage", 17, 59).code = ' '; },
                 "JukeBoxPage: row 17 must show \"arab      \""},
        Breakage{"juke box fifth row taken",
                 [](IssuePages& p) { At(p, "JukeBoxPage", 19, 69).code = '#'; },
                 "JukeBoxPage: row 19 column 69 must be a blank on black, where the program "
                 "writes \"fight\""},
        Breakage{"juke box frame broken",
                 [](IssuePages& p) {
                     // Character code 0 must count as a gap too, just like the space in the logo
                     // frame's case.
                     At(p, "JukeBoxPage", 20, 58) = Cell{0, 0};
                 },
                 "JukeBoxPage: the menu frame has a gap at row 20 column 58"},
        Breakage{"editorial word on colour 0",
                 [](IssuePages& p) { At(p, "EditorialPage", 6, 12).attribute = 0x0F; },
                 "EditorialPage: row 6 column 12 writes "},
        Breakage{"editorial word in colour 0",
                 [](IssuePages& p) { At(p, "EditorialPage", 6, 12).attribute = 0x10; },
                 "EditorialPage: row 6 column 12 writes "},
        Breakage{"editorial too long",
                 [](IssuePages& p) { p.at("EditorialPage") = p.at("LogoPage"); },
                 "EditorialPage: has 25 lines, the program reads 22"},
        Breakage{"page missing", [](IssuePages& p) { p.erase("JukeBoxLeavePage"); },
                 "JukeBoxLeavePage: missing"}),
    [](const ::testing::TestParamInfo<Breakage>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "page missing" becomes
        // "page_missing". The cast keeps isalnum defined for negative char values.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace retrace::textpage
