/*
 * Feeds short scripts to ParseKeyScript as strings and checks the actions that come back: their
 * times, key codes, kinds, paths and source lines. Times run on from one action to the next, so
 * the later expectations build on the earlier ones. Refused scripts are checked through the
 * ScriptError they throw, by its line and a fragment of its message.
 */
#include "host/key_script.h"

#include <gtest/gtest.h>

namespace retrace::host {
namespace {

using machine::kMillisecond;
using machine::kSecond;

TEST(KeyScript, OffsetsAccumulateInSecondsMillisecondsAndFrames) {
    const auto a = ParseKeyScript(
        "# the start\n"
        "+2.5s Enter\n"
        "\n"
        "+250ms Down   # a comment\n"
        "+70f Up\n"
        "+0 shot out/menu one.png\n"
        "+1.000000000001s Esc\n"
        "+0 text out/menu.txt\n");
    // Eight lines give six actions: the comment line and the blank line yield none.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].at, 2500 * kMillisecond);
    EXPECT_EQ(a[0].key.scan, 0x1C);
    EXPECT_EQ(a[1].at, 2750 * kMillisecond);
    EXPECT_EQ(a[2].at, 2750 * kMillisecond + 70 * ScriptFramePeriod());
    EXPECT_EQ(a[3].kind, ScriptAction::Kind::Shot);
    EXPECT_EQ(a[3].path, "out/menu one.png");
    EXPECT_EQ(a[3].at, a[2].at);
    // The last decimal must survive parsing: 1.000000000001 s is one second plus a single clock
    // unit, which makes a second 10^12 units.
    EXPECT_EQ(a[4].at, a[3].at + kSecond + 1);
    EXPECT_EQ(a[4].line, 7);
    EXPECT_EQ(a[5].kind, ScriptAction::Kind::Text);
    EXPECT_EQ(a[5].path, "out/menu.txt");
    EXPECT_FALSE(InputFor(a[5]));
}

TEST(KeyScript, KeyNamesGiveBiosCodes) {
    struct Case {
        const char* name;
        std::uint8_t scan, ascii;
    };
    const Case cases[] = {{"Esc", 0x01, 0x1B},   {"Space", 0x39, ' '}, {"PgDn", 0x51, 0},
                          {"F10", 0x44, 0},      {"a", 0x1E, 'a'},     {"A", 0x1E, 'A'},
                          {"m", 0x32, 'm'},      {"0", 0x0B, '0'},     {"7", 0x08, '7'},
                          {"Backspace", 0x0E, 8}};
    for (const Case& c : cases) {
        const auto a = ParseKeyScript(std::string("+0 ") + c.name + "\n");
        ASSERT_EQ(a.size(), 1u) << c.name;
        EXPECT_EQ(a[0].key.scan, c.scan) << c.name;
        EXPECT_EQ(a[0].key.ascii, c.ascii) << c.name;
    }
    EXPECT_EQ(ParseKeyScript("+1s Ctrl+Break\n+1s close\n")[1].kind, ScriptAction::Kind::Close);
}

TEST(KeyScript, MalformedLinesAreRefusedWithTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"+1s Enter\nEnter\n", 2, "offset"},   {"+1s Enter\n+2x Down\n", 2, "unit"},
        {"+1s Bogus\n", 1, "unknown key"},     {"+1s\n", 1, "missing action"},
        {"+1s shot\n", 1, "file name"},        {"+s Enter\n", 1, "no number"},
        {"+1s Enter Down\n", 1, "unexpected"},
    };
    for (const Case& c : cases) {
        try {
            ParseKeyScript(c.script);
            // This failure is not fatal, so the remaining cases still run after a script is
            // wrongly accepted.
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line, c.line) << c.script;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace retrace::host
