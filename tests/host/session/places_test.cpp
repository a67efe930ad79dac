// Addresses of places: which strings name one, the same address written back, the list a refusal
// gives, and the run's own script counted from the moment the place is reached.
#include "host/session/places.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace retrace::host {
namespace {

using Kind = Place::Kind;

TEST(Places, AddressesNameThePlacesOfTheIssueAndNoOthers) {
    struct Case {
        const char* address;
        std::optional<Place> place;
    };
    const Case cases[] = {
        {"menu", Place{}},
        {"articles/1", Place{Kind::Article, 1, 1}},
        {"articles/6", Place{Kind::Article, 6, 1}},
        {"articles/1:11", Place{Kind::Article, 1, 11}},  // 35 lines shown: its last screenful
        {"articles/2:1", Place{Kind::Article, 2, 1}},    // shown still
        {"interviews/3:40", Place{Kind::Interview, 3, 40}},
        {"interviews/3:87", Place{Kind::Interview, 3, 87}},
        {"jukebox/1", Place{Kind::JukeBox, 1, 1}},
        {"jukebox/5", Place{Kind::JukeBox, 5, 1}},
        {"articles/1:12", std::nullopt},  // past the last screenful
        {"articles/2:2", std::nullopt},   // a still text has only its top
        {"interviews/3:88", std::nullopt},
        {"articles/7", std::nullopt},
        {"interviews/0", std::nullopt},
        {"jukebox/6", std::nullopt},
        {"jukebox/1:1", std::nullopt},  // a tune has no lines
        {"articles/01", std::nullopt},
        {"articles/1:0", std::nullopt},
        {"articles/1:", std::nullopt},
        {"articles/1:+3", std::nullopt},
        {"articles/", std::nullopt},
        {"articles", std::nullopt},
        {"Menu", std::nullopt},
        {"menu/1", std::nullopt},
        {"reviews/1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePlace(c.address), c.place) << c.address;
        if (c.place) {
            // Compares places, not strings, because two spellings can name one place and the
            // address written back need not be the one in the table.
            EXPECT_EQ(ParsePlace(PlaceAddress(*c.place)), c.place);
        }
    }
}

TEST(Places, AnUnknownAddressIsRefusedWithEveryPlace) {
    const auto list = PlaceList();
    // The brackets give the range of lines an address may add: "articles/3[:1-2]" covers
    // articles/3, articles/3:1 and articles/3:2. The order of the entries is checked as well.
    EXPECT_EQ(list, (std::vector<std::string>{
                        "menu", "articles/1[:1-11]", "articles/2", "articles/3[:1-2]",
                        "articles/4[:1-4]", "articles/5[:1-11]", "articles/6[:1-8]",
                        "interviews/1[:1-35]", "interviews/2[:1-34]", "interviews/3[:1-87]",
                        "jukebox/1", "jukebox/2", "jukebox/3", "jukebox/4", "jukebox/5"}));
    // Caught by hand rather than with EXPECT_THROW because the message is examined: it must quote
    // the refused address and contain each entry of the list.
    try {
        OpenAt("interviews/4", {});
        FAIL() << "interviews/4 was taken";
    } catch (const PlaceError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("'interviews/4'"), std::string::npos) << what;
        for (const auto& place : list) EXPECT_NE(what.find(place), std::string::npos) << place;
    }
}

TEST(Places, TheRunsOwnScriptGoesOnFromThePlace) {
    const PlaceScript to = ScriptToPlace(*ParsePlace("interviews/3:40"));
    const auto keys = ParseKeyScript(to.text);
    ASSERT_FALSE(keys.empty());
    // The place counts as reached later than the last key that leads to it, not at that key press.
    EXPECT_GT(to.reached, keys.back().at);
    const auto run = OpenAt("interviews/3:40", ParseKeyScript("+0 text a.txt\n+2s Esc\n"));
    // The keys to the place come first, then the two actions of the run's own script. This must
    // hold before run is indexed at keys.size().
    ASSERT_EQ(run.size(), keys.size() + 2);
    // The script's "+0" falls on the moment of arrival, not on the start of the run; its "+2s"
    // then falls two seconds after that.
    EXPECT_EQ(run[keys.size()].at, to.reached);
    EXPECT_EQ(run[keys.size()].kind, ScriptAction::Kind::Text);
    EXPECT_EQ(run.back().at, to.reached + 2 * machine::kSecond);
}

}  // namespace
}  // namespace retrace::host
