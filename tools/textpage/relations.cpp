/*
 * Compares the converted pages with the positions fixed by the menus and the manifest, and gathers
 * each fault as a line of text instead of throwing. CheckIssueRelations first makes sure that the
 * manifest's text pages are present with the right number of lines and returns early if not,
 * because the later checks index cells without testing bounds. Those checks share one list of
 * problems and stop at their first fault, or at the first in each name on the juke box page, so
 * one shifted drawing does not flood the output. Rows and columns in messages are 1-based, while
 * Page::At takes them 0-based.
 */
#include "relations.h"

#include <cstdio>
#include <string_view>

#include "menus.h"

namespace retrace::textpage {
namespace {

constexpr int kArticlesAccentRowA = 22;
constexpr int kArticlesAccentRowB = 23;
constexpr std::uint8_t kCodeBlankSpace = 0x20;
constexpr std::uint8_t kCodeBlankNull = 0x00;
constexpr std::uint8_t kCodeBlankFF = 0xFF;
// Used as an exclusive upper bound, so the codes tested as text run from 21h to 7Eh.
constexpr std::uint8_t kCodeFirstNonAscii = 0x7F;

std::string Where(int row, int column) {
    return "row " + std::to_string(row) + " column " + std::to_string(column);
}

std::string Hex(std::uint8_t value) {
    // Room for two digits, the 'h' and the terminating null: 10 becomes "0Ah".
    char text[4];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

// Foreground and blink are ignored because an empty glyph shows neither: 20h with attribute 07h or
// 8Fh passes, 20h with 17h fails for its blue background.
bool IsBlankOnBlack(const Cell& cell) {
    const bool blank_code =
        cell.code == kCodeBlankSpace || cell.code == kCodeBlankNull || cell.code == kCodeBlankFF;
    return blank_code && Background(cell.attribute) == 0;
}

// The first cell where two pages of the same size differ, as text, or empty.
std::string FirstDifference(const Page& a, const Page& b) {
    // Only the line count of the first page is used, so the second must have at least as many.
    for (int row = 0; row < a.lines; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const Cell& x = a.At(row, column);
            const Cell& y = b.At(row, column);
            if (x != y) {
                return Where(row + 1, column + 1) + " holds " + Hex(x.code) + "/" +
                       Hex(x.attribute) + " against " + Hex(y.code) + "/" + Hex(y.attribute);
            }
        }
    }
    return {};
}

// The last row comes from `bottom`, not from the box, which lets callers check part of a box or
// pass 0 as its bottom. A bottom above the top checks nothing and passes.
void CheckBlank(const Page& page, std::string_view name, const Box& box, int bottom,
                std::string_view purpose, std::vector<std::string>& problems) {
    for (int row = box.top; row <= bottom; ++row) {
        for (int column = box.left; column <= box.right; ++column) {
            if (!IsBlankOnBlack(page.At(row - 1, column - 1))) {
                problems.push_back(std::string(name) + ": " + Where(row, column) +
                                   " must be a blank on black, " + std::string(purpose));
                return;
            }
        }
    }
}

// The box is the inside, so the border walked here is one cell further out: columns 10 to 20
// inside put it on columns 9 and 21. The box must therefore stay at least one cell away from the
// page's edges. Any cell that is not a blank on black counts as border, whatever its character.
void CheckFramed(const Page& page, std::string_view name, const Box& box,
                 std::vector<std::string>& problems) {
    const int left = box.left - 1, right = box.right + 1, top = box.top - 1,
              bottom = box.bottom + 1;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            const bool border = row == top || row == bottom || column == left || column == right;
            if (border && IsBlankOnBlack(page.At(row - 1, column - 1))) {
                problems.push_back(std::string(name) + ": the menu frame has a gap at " +
                                   Where(row, column));
                return;
            }
        }
    }
}

// Walks both pages in step and allows exactly two differences, one attribute on each accent row.
// Codes are compared before attributes, so a changed character is reported as such even when its
// colour differs too.
void CheckArticlesMenu(const Page& logo, const Page& articles, std::vector<std::string>& problems) {
    std::vector<std::string> differences;
    bool on_accent_row_a = false, on_accent_row_b = false;
    for (int row = 1; row <= logo.lines; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& l = logo.At(row - 1, column - 1);
            const Cell& a = articles.At(row - 1, column - 1);
            if (l.code != a.code) {
                problems.push_back("ArticlesMenuPage: " + Where(row, column) + " shows " +
                                   Hex(a.code) + " where LogoPage shows " + Hex(l.code) +
                                   "; the two pages differ in attribute bytes only");
                return;
            }
            if (l.attribute == a.attribute) continue;
            differences.push_back(Where(row, column));
            // True for the first difference on the row only. A second one on row 22 finds
            // on_accent_row_a already set, leaves both flags false and is reported, as is a
            // difference on any other row.
            const bool first_on_row_a = row == kArticlesAccentRowA && !on_accent_row_a;
            const bool first_on_row_b = row == kArticlesAccentRowB && !on_accent_row_b;
            on_accent_row_a = on_accent_row_a || first_on_row_a;
            on_accent_row_b = on_accent_row_b || first_on_row_b;
            if (!first_on_row_a && !first_on_row_b) {
                problems.push_back("ArticlesMenuPage: the attribute at " + Where(row, column) +
                                   " differs from LogoPage; only one cell on row 22 and one on "
                                   "row 23 may differ");
                return;
            }
        }
    }
    // Surplus differences have already returned above, so the count reported here is 0 or 1.
    if (!on_accent_row_a || !on_accent_row_b) {
        problems.push_back(
            "ArticlesMenuPage: must differ from LogoPage in the attribute of one cell on row 22 "
            "and one on row 23; it differs in " +
            std::to_string(differences.size()) + " cells");
    }
}

void CheckJukeBox(const Page& page, std::vector<std::string>& problems) {
    // Checks only the names the page draws itself; the row after them must be empty and is tested
    // below.
    for (int i = 0; i < kJukeBoxNamesOnPage; ++i) {
        const std::string_view name = kJukeBoxMenu.entries[static_cast<std::size_t>(i)];
        const int row = kJukeBoxMenu.first_row + i;
        for (std::size_t c = 0; c < name.size(); ++c) {
            const int column = kJukeBoxMenu.column + static_cast<int>(c);
            const Cell& cell = page.At(row - 1, column - 1);
            if (cell.code != static_cast<std::uint8_t>(name[c]) ||
                cell.attribute != kLightGreyOnBlack) {
                problems.push_back("JukeBoxPage: row " + std::to_string(row) + " must show \"" +
                                   std::string(name) + "\" from column " +
                                   std::to_string(kJukeBoxMenu.column) +
                                   " in light grey on black (07h); " + Where(row, column) +
                                   " holds " + Hex(cell.code) + "/" + Hex(cell.attribute));
                // Leaves the loop over this name's characters only, so each wrong name gets one
                // message.
                break;
            }
        }
    }
    const int last_row = kJukeBoxMenu.first_row + kJukeBoxNamesOnPage;
    // Top and bottom are the same row, so one row is tested, across the full width of the menu box
    // and not just the length of the name. The box's own bottom of 0 is not read.
    CheckBlank(page, "JukeBoxPage", Box{kJukeBoxMenuBox.left, last_row, kJukeBoxMenuBox.right, 0},
               last_row, "where the program writes \"fight\"", problems);
    CheckFramed(page, "JukeBoxPage", kJukeBoxMenuBox, problems);
}

// Colour 0 turns red under the raster band and then white in the flash into the logo page: a
// character written on it, or in it, vanishes at some point of either. Block and line art may
// use it; text may not.
void CheckEditorial(const Page& page, std::vector<std::string>& problems) {
    for (int row = 1; row <= page.lines; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& cell = page.At(row - 1, column - 1);
            const bool text = cell.code > kCodeBlankSpace && cell.code < kCodeFirstNonAscii;
            // An 'A' with attribute 17h passes; with 07h the background is colour 0, and with 10h
            // the foreground is, so both fail. A shading block such as B1h is outside the text
            // range and passes with any attribute.
            if (text && (Background(cell.attribute) == 0 || (cell.attribute & 0x0F) == 0)) {
                problems.push_back("EditorialPage: " + Where(row, column) + " writes " +
                                   Hex(cell.code) +
                                   " in or on colour 0, which the band and the "
                                   "flash take away; set the text on another background");
                return;
            }
        }
    }
}

}  // namespace

std::vector<std::string> CheckIssueRelations(const IssuePages& pages) {
    std::vector<std::string> problems;
    for (const assets::AssetFact& asset : assets::kAssets) {
        if (asset.kind != "text-page") continue;
        const std::string_view name = asset.name;
        const int lines = asset.lines;
        const auto found = pages.find(std::string(name));
        if (found == pages.end()) {
            problems.push_back(std::string(name) + ": missing");
        } else if (found->second.lines != lines) {
            problems.push_back(std::string(name) + ": has " + std::to_string(found->second.lines) +
                               " lines, the program reads " + std::to_string(lines));
        }
    }
    // Going on would read cells that a short page does not have, or look up a page that is absent.
    if (!problems.empty()) return problems;

    const Page& logo = pages.at("LogoPage");
    const Page& articles = pages.at("ArticlesMenuPage");
    const Page& interviews = pages.at("InterviewsMenuPage");
    if (const std::string diff = FirstDifference(interviews, logo); !diff.empty()) {
        problems.push_back("InterviewsMenuPage: must hold the same cells as LogoPage; " + diff);
    }
    CheckArticlesMenu(logo, articles, problems);
    CheckBlank(logo, "LogoPage", kLogoMenuBox, kLogoMenuBox.bottom,
               "inside the frame where the main menu writes", problems);
    CheckFramed(logo, "LogoPage", kLogoMenuBox, problems);
    // The main menu copies only the logo page's first rows to the screen.
    const int logo_shown = assets::Fact(assets::Id::LogoPage).lines_shown;
    // Spans all columns from the first row not shown to the last line of the page: with 23 rows
    // shown it starts at row 24. If every row is shown the range is empty and nothing is tested.
    CheckBlank(logo, "LogoPage", Box{1, logo_shown + 1, kColumns, 0}, logo.lines,
               "below the " + std::to_string(logo_shown) + " rows the main menu shows", problems);
    // The last row is inclusive, hence the -1: six titles starting on row 10 would end on row 15.
    const int last_title_row =
        kArticlesMenu.first_row + static_cast<int>(kArticlesMenu.entries.size()) - 1;
    // Uses the box shared by the three menus, so the blank area is as wide as the widest entry
    // among them and starts at the highest of their first rows.
    CheckBlank(articles, "ArticlesMenuPage", kLogoMenuBox, last_title_row,
               "where the articles menu writes its six titles", problems);
    CheckJukeBox(pages.at("JukeBoxPage"), problems);
    CheckEditorial(pages.at("EditorialPage"), problems);
    return problems;
}

}  // namespace retrace::textpage
