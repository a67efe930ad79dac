// The place read off the frames of whole runs: where the keys to an address lead, the place read
// kept while the reader goes back through the menus, and nothing before the main menu.
#include "host/session/place_watch.h"

#include <gtest/gtest.h>

#include "host/session/session.h"
#include "machine/runtime.h"

namespace retrace::host {
namespace {

struct WatchingSink : RunSink {
    PlaceWatch watch;
    std::vector<std::string> places;  // each address in the order shown
    void Frame(const machine::Frame& frame) override {
        if (watch.Frame(frame)) places.push_back(PlaceAddress(*watch.place()));
    }
};

// Plays the keys to `address`, then `then`, for `more` seconds past the place.
void Watch(WatchingSink& sink, const std::string& address, const std::string& then = "",
           double more = 0.5) {
    Options o;
    o.headless = true;
    o.no_pixels = true;
    o.until_seconds = static_cast<double>(PlaceReachedAt(address)) / machine::kSecond + more;
    RunSession session(o, OpenAt(address, ParseKeyScript(then)));
    session.Attach(sink);
    ASSERT_EQ(session.Run(), machine::kExitTimeLimit);
}

TEST(PlaceWatch, EveryKindOfPlaceIsReadOffTheScreenAsItsAddress) {
    for (const char* address : {"menu", "articles/1", "articles/2", "articles/1:11",
                                "interviews/3:40", "interviews/2:7", "jukebox/4"}) {
        SCOPED_TRACE(address);
        WatchingSink sink;
        Watch(sink, address);
        ASSERT_TRUE(sink.watch.place());
        EXPECT_EQ(PlaceAddress(*sink.watch.place()), address);
        EXPECT_EQ(PlaceAddress(*sink.watch.last_read()), address);
        // The main menu is the first place there is: the start-up screens are none.
        EXPECT_EQ(sink.places.front(), "menu");
    }
}

TEST(PlaceWatch, TheTextReadIsKeptThroughTheMenusAndTheShutdown) {
    WatchingSink sink;
    // Page Down from line 20; the section's menu, the main menu, Esc in the main menu.
    Watch(sink, "interviews/2:20", "+1s PgDn\n+2s Esc\n+1s Esc\n+3s Esc\n", 8);
    const auto reached = std::find(sink.places.begin(), sink.places.end(), "interviews/2:20");
    ASSERT_NE(reached, sink.places.end());
    // The reader's top line moves on with it, to its last screenful (line 34 of 58) and back.
    std::vector<std::string> after(reached + 1, sink.places.end());
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], "interviews/2:21");
    EXPECT_NE(std::find(after.begin(), after.end(), "interviews/2:34"), after.end());
    // Where it came to rest is the place read; the section's menu opens on its first entry, and
    // nothing else comes between: the pages drawn, cleared and slid away are no places.
    const std::string rest = after[after.size() - 3];
    EXPECT_EQ(rest.rfind("interviews/2:", 0), 0u) << rest;
    EXPECT_EQ(std::vector(after.end() - 2, after.end()),
              (std::vector<std::string>{"interviews/1", "menu"}));
    EXPECT_EQ(PlaceAddress(*sink.watch.last_read()), rest);
    EXPECT_EQ(PlaceAddress(*sink.watch.place()), "menu");
}

}  // namespace
}  // namespace retrace::host
