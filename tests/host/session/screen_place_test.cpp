// The place a run is at, told from its frames alone: the screen a place's keys lead to must give
// that very place back, its name for a person, and the text it reads.
#include "host/session/screen_place.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/magazine_run.h"
#include "support/run_program.h"

namespace retrace::host {
namespace {

struct PlaceSink : RunSink {
    void Frame(const machine::Frame& frame) override {
        if (const auto shown = follower.Next(frame)) given.push_back(*shown);
    }
    PlaceFollower follower;
    std::vector<ShownPlace> given;
};

std::vector<ShownPlace> PlacesOf(const std::string& script, double until_seconds) {
    PlaceSink sink;
    testing::PlayScript(script, until_seconds, sink);
    return sink.given;
}

TEST(ScreenPlace, TheKeysToAPlaceLeadToAScreenThatIsThatPlace) {
    struct Case {
        const char* address;
        const char* title;
    };
    const Case cases[] = {
        {"menu", "Main menu"},
        {"articles/1", "Articles › Fax Tricks"},
        {"articles/2", "Articles › New MP3 Group"},  // shown still
        {"articles/1:11", "Articles › Fax Tricks, line 11"},
        {"interviews/2:34", "Interviews › Nullvane, line 34"},  // its last screenful
        {"interviews/3:87", "Interviews › Inkwright, line 87"},
        {"jukebox/3", "Juke Box › arab"},
    };
    for (const Case& c : cases) {
        const auto place = ParsePlace(c.address);
        ASSERT_TRUE(place) << c.address;
        const PlaceScript to = ScriptToPlace(*place);
        const auto given =
            PlacesOf(to.text, static_cast<double>(to.reached) / machine::kSecond + 1);
        ASSERT_FALSE(given.empty()) << c.address;
        EXPECT_EQ(PlaceAddress(given.back().place), c.address);
        EXPECT_EQ(PlaceTitle(given.back().place), c.title);
        EXPECT_EQ(given.back().reading,
                  place->kind == Place::Kind::Article || place->kind == Place::Kind::Interview)
            << c.address;
    }
}

// On the way: the main menu, the section's menu by its lit entry; a reader at rest between two
// rows is at a line its address can name; leaving the reader shows its menu afresh, the first
// entry lit.
TEST(ScreenPlace, EachScreenOnTheWayIsGivenOnceAtRest) {
    const auto given = PlacesOf(testing::StartToMenu() +
                                    "+3s Down\n+0.5s Down\n+0.5s Enter\n"  // Interviews
                                    "+1.5s Down\n+0.5s Enter\n"            // Nullvane
                                    "+1.5s PgDn\n"
                                    "+3s Esc\n",
                                15);
    std::vector<std::string> addresses;
    for (const ShownPlace& p : given)
        addresses.push_back(PlaceAddress(p.place) + (p.reading ? " reading" : ""));
    const std::vector<std::string> expected = {"menu", "interviews/1", "interviews/2",
                                               "interviews/2 reading"};
    ASSERT_EQ(addresses.size(), 6u) << ::testing::PrintToString(addresses);
    EXPECT_EQ(std::vector(addresses.begin(), addresses.begin() + 4), expected);
    EXPECT_EQ(addresses[4].rfind("interviews/2:", 0), 0u) << addresses[4];
    EXPECT_TRUE(ParsePlace(addresses[4].substr(0, addresses[4].find(' '))));
    EXPECT_EQ(addresses[5], "interviews/1");
}

TEST(ScreenPlace, AMenuIsFoundByItsEntriesAndItsOneLitEntry) {
    // The articles menu as the menu bar writes it, its third entry lit.
    std::vector<std::uint8_t> cells(25 * 160, 0);
    const std::string_view entries[] = {"Fax Tricks   ", "New MP3 Group", "Releases     ",
                                        "Win98        ", "Charts       ", "Xmas         "};
    const auto write = [&cells](int row, std::string_view text, std::uint8_t attribute) {
        for (std::size_t k = 0; k < text.size(); ++k) {
            const std::size_t at = static_cast<std::size_t>(row - 1) * 160 + (60 + k) * 2;
            cells[at] = static_cast<std::uint8_t>(text[k]);
            cells[at + 1] = attribute;
        }
    };
    for (int i = 0; i < 6; ++i) write(2 + i, entries[i], i == 2 ? 0x1F : 0x07);
    const auto menu = FindMenu(cells);
    ASSERT_TRUE(menu);
    EXPECT_EQ(MenuAnnouncement(*menu), "Releases, Articles menu, 3 of 6");
    write(4, entries[2], 0x07);  // none lit: no menu to say
    EXPECT_FALSE(FindMenu(cells));
    write(4, entries[2], 0x1F);
    write(3, "New MP3 Grou ", 0x07);  // an entry that is not the menu's
    EXPECT_FALSE(FindMenu(cells));
}

TEST(ScreenPlace, ATextIsReadRowByRowFromItsFirstLine) {
    const std::string text = PlaceText(Place{Place::Kind::Interview, 2, 30});
    EXPECT_EQ(text.substr(0, 1), "\n");  // its blank first line
    EXPECT_NE(text.find("Nullvane"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 58);
    EXPECT_EQ(PlaceText(Place{}), "");
    EXPECT_EQ(PlaceText(*ParsePlace("jukebox/1")), "");
}

}  // namespace
}  // namespace retrace::host
