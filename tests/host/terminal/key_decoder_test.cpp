#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include "host/session/keys.h"

namespace retrace::host {
namespace {

constexpr KeyDecoder::Nanoseconds kMs = 1'000'000;

// The keys as names: a key's name, or "Ctrl+Break".
std::vector<std::string> Names(const std::vector<machine::InputEvent>& events) {
    std::vector<std::string> names;
    for (const auto& e : events) {
        if (e.kind == machine::InputEvent::Kind::CtrlBreak) {
            names.push_back("Ctrl+Break");
        } else {
            EXPECT_EQ(e.kind, machine::InputEvent::Kind::Press);
            names.push_back(KeyName(e.key).value_or("?"));
        }
    }
    return names;
}

// Bytes that arrive at once, each key of them whole.
TEST(KeyDecoder, TellsTheSequencesOfTheUsualTerminals) {
    struct Case {
        std::string bytes;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {"Up", "Down", "Right", "Left"}},
        {"\x1bOA\x1bOB\x1bOH\x1bOF", {"Up", "Down", "Home", "End"}},  // application cursor keys
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {"Home", "End", "Home", "End", "Home", "End"}},
        {"\x1b[5~\x1b[6~", {"PgUp", "PgDn"}},
        {"\x1b[1;5A\x1b[5;2~", {"Up", "PgUp"}},  // modifiers do not change the key
        {"\x1bOP\x1b[15~\x1b[21~\x1b[[A", {"F1", "F5", "F10", "F1"}},  // the last: Linux console
        {"\r\n ", {"Enter", "Enter", "Space"}},
        {"\t\x7f\b", {"Tab", "Backspace", "Backspace"}},
        {"aZ09", {"a", "Z", "0", "9"}},
        {"\x03", {"Ctrl+Break"}},
        {"\x1b[2~\x1b[3~\x1b[200~x", {"x"}},  // Insert, Delete, a paste mark: dropped
        {"\xc3\xa9!\x01", {}},                // other characters and controls: dropped
        {"\x1b\x1b[A", {"Esc", "Up"}},        // an Esc before a sequence
        {"\x1bx", {"Esc", "x"}},              // Alt+x
        {"\x1b[?1;2c\x1b[A", {"Up"}},         // a terminal's answer: dropped whole
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        std::vector<machine::InputEvent> out;
        d.Feed(c.bytes, 0, out);
        EXPECT_EQ(Names(out), c.keys) << testing::PrintToString(c.bytes);
        EXPECT_FALSE(d.waiting()) << testing::PrintToString(c.bytes);
    }
}

// The Esc key against the start of a sequence: bytes in pieces at given times, and Idle called
// at given times between them.
TEST(KeyDecoder, AnEscAloneForItsWaitIsTheKeyAndASequenceInPiecesIsItsKey) {
    struct Step {
        KeyDecoder::Nanoseconds at;
        std::string bytes;  // empty: Idle
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> keys;
    };
    const KeyDecoder::Nanoseconds wait = KeyDecoder::kEscapeWait;
    const Case cases[] = {
        {"Esc alone, not yet its wait", {{0, "\x1b"}, {wait - 1, ""}}, {}},
        {"Esc alone, its wait over", {{0, "\x1b"}, {wait, ""}}, {"Esc"}},
        {"a sequence split after Esc", {{0, "\x1b"}, {5 * kMs, ""}, {10 * kMs, "[A"}}, {"Up"}},
        {"split inside its parameters", {{0, "\x1b[5"}, {wait - 1, ""}, {wait - 1, "~"}}, {"PgUp"}},
        {"an unfinished sequence given up", {{0, "\x1b["}, {wait, ""}}, {"Esc"}},
        {"Esc, then keys after the wait",
         {{0, "\x1b"}, {wait + kMs, ""}, {wait + 2 * kMs, "[A"}},
         {"Esc", "A"}},  // '[' and 'A' alone: 'A' is Shift+a
        {"the wait runs from the Esc left over",
         {{0, "a\x1b"},
          {2 * wait, "b\x1b"},
          {2 * wait + wait / 2, ""},
          {2 * wait + wait / 2, "[A"}},
         {"a", "Esc", "b", "Up"}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        std::vector<machine::InputEvent> out;
        for (const Step& s : c.steps) {
            if (s.bytes.empty())
                d.Idle(s.at, out);
            else
                d.Feed(s.bytes, s.at, out);
        }
        EXPECT_EQ(Names(out), c.keys) << c.what;
    }
}

}  // namespace
}  // namespace retrace::host
