// The soak's scripts: valid key scripts of the length asked for, the same for a seed, and over
// a few dozen seeds every key, held keys and every kind of end.
#include "soak_script.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/session/key_script.h"
#include "host/session/keys.h"

namespace retrace::soak {
namespace {

using host::ScriptAction;
using machine::kSecond;

constexpr int kMinutes = 10;
constexpr int kSeeds = 40;

TEST(SoakScript, ParsesAndPlansItsEndBeforeTheTail) {
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const SoakScript s = GenerateScript(seed, kMinutes);
        const auto actions = host::ParseKeyScript(s.text);
        ASSERT_FALSE(actions.empty());
        EXPECT_EQ(actions.back().at, s.last_key);
        EXPECT_GE(s.planned_end, kMinutes * 60 * kSecond);
        EXPECT_LT(s.planned_end, (kMinutes + 3) * 60 * kSecond);
        EXPECT_LT(s.planned_end, s.tail_start);
        // The planned end is a key of the script, and the tail starts with the next one.
        bool end_found = false, tail_found = false;
        for (const ScriptAction& a : actions) {
            end_found |= a.at == s.planned_end;
            tail_found |= a.at == s.tail_start;
        }
        EXPECT_TRUE(end_found && tail_found);
        // Every key held down is let go before the next key of another kind.
        int held = 0;
        for (const ScriptAction& a : actions) {
            if (a.kind == ScriptAction::Kind::KeyDown) ++held;
            if (a.kind == ScriptAction::Kind::KeyUp) --held;
            ASSERT_GE(held, 0);
            ASSERT_LE(held, 1);
        }
        EXPECT_EQ(held, 0);
    }
}

TEST(SoakScript, TheSameSeedGivesTheSameScript) {
    EXPECT_EQ(GenerateScript(7, 2).text, GenerateScript(7, 2).text);
    EXPECT_NE(GenerateScript(7, 2).text, GenerateScript(8, 2).text);
}

TEST(SoakScript, SeedsTogetherUseEveryKeyHeldKeysAndEveryEnd) {
    std::set<std::string> keys;
    std::set<Ending> endings;
    int held = 0, breaks = 0, closes = 0;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const SoakScript s = GenerateScript(seed, kMinutes);
        endings.insert(s.ending);
        for (const ScriptAction& a : host::ParseKeyScript(s.text)) {
            if (a.kind == ScriptAction::Kind::Key) keys.insert(*host::KeyName(a.key));
            held += a.kind == ScriptAction::Kind::KeyDown;
            breaks += a.kind == ScriptAction::Kind::CtrlBreak;
            closes += a.kind == ScriptAction::Kind::Close;
        }
    }
    for (const char* name : {"Esc",   "Enter", "Space", "Backspace", "Tab",  "Up", "Down", "Left",
                             "Right", "Home",  "End",   "PgUp",      "PgDn", "F1", "F5",   "F10",
                             "a",     "Z",     "h",     "P",         "0",    "9"}) {
        EXPECT_TRUE(keys.contains(name)) << name;
    }
    EXPECT_EQ(endings.size(), static_cast<std::size_t>(kEndings));
    EXPECT_GT(held, kSeeds);
    // Ctrl+Break and close come only as an end, once per script that ends so.
    EXPECT_GT(breaks, 0);
    EXPECT_GT(closes, 0);
}

}  // namespace
}  // namespace retrace::soak
