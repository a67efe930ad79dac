/*
 * Checks the key script parser from both sides: what well-formed lines turn into, and how
 * malformed ones are reported. Good scripts go through ParseKeyScript and are compared action by
 * action, with times that accumulate from line to line. Bad ones must end in a ScriptError, whose
 * line and message are examined, including that quoted script text comes out escaped and short.
 * LoadKeyScript is exercised last, on a temporary file just over the size cap.
 */
#include "host/session/key_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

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
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].at, 2500 * kMillisecond);
    EXPECT_EQ(a[0].key.scan, 0x1C);
    EXPECT_EQ(a[1].at, 2750 * kMillisecond);
    // The offsets add up across units: 2500 ms and 250 ms make 2750 ms, and 70 whole frame periods
    // go on top.
    EXPECT_EQ(a[2].at, 2750 * kMillisecond + 70 * ScriptFramePeriod());
    EXPECT_EQ(a[3].kind, ScriptAction::Kind::Shot);
    // The path runs on past the space, unlike a key action, where a second word is refused as
    // unexpected.
    EXPECT_EQ(a[3].path, "out/menu one.png");
    EXPECT_EQ(a[3].at, a[2].at);
    EXPECT_EQ(a[4].at, a[3].at + kSecond + 1);
    EXPECT_EQ(a[4].line, 7);
    EXPECT_EQ(a[5].kind, ScriptAction::Kind::Text);
    EXPECT_EQ(a[5].path, "out/menu.txt");
    // Writing out the text is an action of the script alone, so there is no input to hand to the
    // machine.
    EXPECT_FALSE(InputFor(a[5]));
}

TEST(KeyScript, KeyNamesGiveBiosCodes) {
    struct Case {
        const char* name;
        std::uint8_t scan, ascii;
    };
    // Keys without a character expect ASCII 0. "a" and "A" share scan code 1Eh and differ only in
    // their ASCII byte.
    const Case cases[] = {{"Esc", 0x01, 0x1B},    {"Space", 0x39, ' '},  {"PgDn", 0x51, 0},
                          {"F10", 0x44, 0},       {"a", 0x1E, 'a'},      {"A", 0x1E, 'A'},
                          {"m", 0x32, 'm'},       {"0", 0x0B, '0'},      {"7", 0x08, '7'},
                          {"Backspace", 0x0E, 8}, {"enter", 0x1C, 0x0D}, {"ESC", 0x01, 0x1B},
                          {"pgdn", 0x51, 0},      {"f10", 0x44, 0}};
    for (const Case& c : cases) {
        const auto a = ParseKeyScript(std::string("+0 ") + c.name + "\n");
        ASSERT_EQ(a.size(), 1u) << c.name;
        EXPECT_EQ(a[0].key.scan, c.scan) << c.name;
        EXPECT_EQ(a[0].key.ascii, c.ascii) << c.name;
    }
    // Only the second action is inspected, but the Ctrl+Break line must parse as well, or the call
    // would throw.
    EXPECT_EQ(ParseKeyScript("+1s Ctrl+Break\n+1s close\n")[1].kind, ScriptAction::Kind::Close);
    // Names and actions in any case; a single letter keeps its case (upper is Shift+letter).
    const auto any_case =
        ParseKeyScript("+1s CLOSE\n+1s ctrl+break\n+0 down RIGHT\n+0 Shot a.png\n+0 DOWN\n");
    EXPECT_EQ(any_case[0].kind, ScriptAction::Kind::Close);
    EXPECT_EQ(any_case[1].kind, ScriptAction::Kind::CtrlBreak);
    // The word after "down" decides: with a key name it is a press action, while DOWN alone, as in
    // the last line, is a key in its own right.
    EXPECT_EQ(any_case[2].kind, ScriptAction::Kind::KeyDown);
    EXPECT_EQ(any_case[3].kind, ScriptAction::Kind::Shot);
    EXPECT_EQ(any_case[4].kind, ScriptAction::Kind::Key);  // the cursor key
}

TEST(KeyScript, MalformedLinesAreRefusedWithTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"+1s Enter\nEnter\n", 2, "offset"},
        {"+1s Enter\n+2x Down\n", 2, "unit"},
        {"+1s Bogus\n", 1, "unknown key"},
        {"+1s\n", 1, "missing action"},
        {"+1s shot\n", 1, "file name"},
        {"+s Enter\n", 1, "no number"},
        {"+1s Enter Down\n", 1, "unexpected"},
        // A misspelt name is answered with the nearest one; none when nothing is near.
        {"+1s Entr\n", 1, "unknown key 'Entr' (Enter?)"},
        {"+1s Escape\n", 1, "unknown key 'Escape' (Esc?)"},
        {"+1s clsoe\n", 1, "(close?)"},
        {"+1s down Rihgt\n", 1, "not 'Rihgt' (Right?)"},
        // A unit set apart from its number is not taken for the key s or f.
        {"+1s Enter\n+1 s Enter\n", 2, "write '+1s'"},
        {"+2.5 ms Down\n", 1, "write '+2.5ms'"},
        {"+1 Enter\n", 1, "no unit (use s, ms or f, as in +1s)"},
    };
    for (const Case& c : cases) {
        try {
            ParseKeyScript(c.script);
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const ScriptError& e) {
            // A script's fault may sit on its second line after a good first one, so the line
            // shows that counting went on past accepted lines.
            EXPECT_EQ(e.line, c.line) << c.script;
            const std::string what = e.what();
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    try {
        ParseKeyScript("+1s Froobnicate\n");
        ADD_FAILURE() << "accepted";
    } catch (const ScriptError& e) {
        // The whole message is compared here, because the fragment search above could not show
        // that no suggestion was appended.
        EXPECT_STREQ(e.what(), "unknown key 'Froobnicate'");
    }
}

// A message quotes what the script holds, but never as commands to the terminal it goes to,
// and never at length.
TEST(KeyScript, AMessageEscapesTheScriptsControlBytesAndCutsALongToken) {
    const std::string huge(1'000'000, 'A');
    // Some literals are split because a hex escape takes every hex digit that follows: unsplit,
    // "\x07er" would swallow the e, and "\x9B31m" the 31. The doubled backslashes in the expected
    // text stand for a visible backslash in the message.
    const struct {
        std::string script, quoted;
    } cases[] = {
        {"+1s Ent\x1B]0;owned\x07"
         "er\n",
         "unknown key 'Ent\\x1B]0;owned\\x07er'"},
        {"+1s Enter \x9B"
         "31m\n",
         "unexpected '\\x9B31m' after Enter"},  // a C1 byte alone
        {"+1s Enter \xC2\x9B"
         "31m\n",
         "'\\xC2\\x9B31m'"},          // and in UTF-8
        {"+1s down Ä\n", "not 'Ä'"},  // UTF-8 kept
        {"+\x1B[2J Enter\n", "offset has no number: +\\x1B[2J"},
        {"+1s " + huge + "\n", "unknown key '" + std::string(40, 'A') + "...'"},
        {"+1s shot " + huge + "\n", "longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        try {
            ParseKeyScript(c.script);
            ADD_FAILURE() << "accepted: " << c.quoted;
        } catch (const ScriptError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.quoted), std::string::npos) << what.substr(0, 200);
            // This bound matters for the million-letter tokens: the key name is cut to 40 letters
            // and dots, and the overlong path must not be quoted in full.
            EXPECT_LT(what.size(), 200u);
            for (const char byte : what) {
                // Without the cast, bytes from 80h up would be negative where char is signed, and
                // the kept Ä would fail the test against 20h.
                const auto b = static_cast<unsigned char>(byte);
                EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0x9B) << what;
            }
        }
    }
}

}  // namespace
}  // namespace retrace::host

namespace retrace::host {
namespace {

TEST(KeyScriptFile, AByteOrderMarkIsNoPartOfTheFirstLineAndALargeFileIsRefusedUnread) {
    // If the mark's three bytes stayed, the line would not begin with its plus sign.
    const auto a = ParseKeyScript("\xEF\xBB\xBF+1s Enter\n");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].key.scan, 0x1C);
    // mkstemp writes the final name over the X's, so this has to be a writable array.
    char name[] = "/tmp/retrace-keys-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Extending the empty file sets its size to one byte past the cap without writing any data.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxKeyScriptBytes) + 1), 0);
    close(fd);
    try {
        LoadKeyScript(name);
        ADD_FAILURE() << "a script past the cap was read";
    } catch (const ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 4 MiB"), std::string::npos) << e.what();
    }
    // Reached whether the load throws a ScriptError or returns, since neither failure check above
    // ends the test.
    unlink(name);
}

}  // namespace
}  // namespace retrace::host
