// The main menu as the reader meets it: drawn over the logo page, navigated, left.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "shell/magazine.h"
#include "support/magazine_run.h"
#include "support/run_program.h"

namespace retrace::shell {
namespace {

using testing::RunMagazine;
using testing::StartToMenu;

constexpr std::uint8_t kNormal = 0x07, kHighlight = 0x1F;
// The main menu: five entries of 10 characters at column 61, rows 4 to 8.
constexpr int kMainMenuColumn = 61, kMainMenuFirstRow = 4;
constexpr std::array<std::string_view, 5> kMenuItems = {"Juke Box  ", "Articles  ", "Interviews",
                                                        "Reviews   ", "Exit      "};

// Seconds after the start keys by which the main menu is on screen and waiting.
constexpr double kMenuUp = 9.0;

// Which of the five entries carries the highlight; 0 when none or more than one.
int Highlighted(const testing::MagazineRun& run) {
    int found = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t attr = run.Attr(kMainMenuColumn, kMainMenuFirstRow + i);
        if (attr == kHighlight)
            found = found ? -1 : i + 1;
        else if (attr != kNormal)
            return 0;
    }
    return found < 0 ? 0 : found;
}

TEST(MainMenu, DrawsTheFiveEntriesWithTheFirstHighlighted) {
    const auto run = RunMagazine(StartToMenu(), kMenuUp);
    EXPECT_EQ(run.exit_code, 124);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(run.Text(kMainMenuColumn, kMainMenuFirstRow + i, 10), kMenuItems[i]);
        for (int c = 0; c < 10; ++c) {
            EXPECT_EQ(run.Attr(kMainMenuColumn + c, kMainMenuFirstRow + i),
                      i == 0 ? kHighlight : kNormal);
        }
    }
    EXPECT_EQ(run.pc().vga().crtc(machine::kCrtcCursorStart), 0x26);  // hidden
}

// The main menu shows the logo page's first 23 rows only; the page keeps its key help among them.
TEST(MainMenu, ShowsTheKeyHelpOnItsLastRow) {
    const auto run = RunMagazine(StartToMenu(), kMenuUp);
    const std::string last_row = run.Text(1, kLogoLinesShown, 80);
    EXPECT_NE(last_row.find("\x18\x19 choose   enter opens   esc goes back"), std::string::npos)
        << last_row;
    EXPECT_EQ(run.Text(1, kLogoLinesShown + 1, 80), std::string(80, ' '));
}

struct NavigationCase {
    const char* keys;
    int highlighted;
};

class MainMenuNavigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(MainMenuNavigation, MovesAndWraps) {
    std::string script = StartToMenu() + "+6s Home\n";  // a key the menu ignores, once it waits
    for (const char* k = GetParam().keys; *k;) {
        const char* end = k;
        while (*end && *end != ' ') ++end;
        script += "+0.2s " + std::string(k, end) + "\n";
        k = *end ? end + 1 : end;
    }
    const auto run = RunMagazine(script, kMenuUp + 3);
    EXPECT_EQ(Highlighted(run), GetParam().highlighted) << GetParam().keys;
}

INSTANTIATE_TEST_SUITE_P(Keys, MainMenuNavigation,
                         ::testing::Values(NavigationCase{"Down", 2}, NavigationCase{"Up", 5},
                                           NavigationCase{"Down Down Down Down Down", 1},
                                           NavigationCase{"Up Up", 4}, NavigationCase{"p", 2},
                                           NavigationCase{"P P", 3}, NavigationCase{"h", 5},
                                           NavigationCase{"H", 5},
                                           NavigationCase{"Left Right Tab F1 x", 1},
                                           NavigationCase{"Down Left", 2}));

TEST(MainMenu, KeysDuringTheFadesAreTheMenusFirstKeys) {
    // The editorial page ends at about 4 s; the fades take the next two seconds.
    const auto run = RunMagazine(StartToMenu() + "+0.5s Down\n+0.2s Down\n", kMenuUp);
    EXPECT_EQ(Highlighted(run), 3);
}

TEST(MainMenu, ReviewsRedrawsThroughTheTransitionWithJukeBoxHighlighted) {
    const auto run = RunMagazine(StartToMenu() + "+6s Up\n+0.2s Up\n+0.2s Enter\n", kMenuUp + 5);
    EXPECT_EQ(Highlighted(run), 1);
    EXPECT_EQ(run.Text(kMainMenuColumn, kMainMenuFirstRow + 3, 10), "Reviews   ");
}

TEST(MainMenu, ExitAndEscEndWithCode1) {
    EXPECT_EQ(RunMagazine(StartToMenu() + "+6s Esc\n" + testing::LeaveExitPicture(), 60).exit_code,
              1);
    EXPECT_EQ(RunMagazine(StartToMenu() + "+6s Up\n+0.2s Enter\n" + testing::LeaveExitPicture(), 60)
                  .exit_code,
              1);
}

}  // namespace
}  // namespace retrace::shell
