// Bit-exact replay: a run recorded with --record replays to the same frames, sound and exit, in
// both pixel modes and run after run; the recording of a replay is the recording itself; held
// keys (down KEY / up KEY) are recorded as held, so the machine's typematic repeats come back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "host/session/key_recorder.h"
#include "host/session/key_script.h"
#include "host/session/keys.h"
#include "support/run_program.h"
#include "support/trace_read.h"

namespace retrace::testing {
namespace {

using host::ScriptAction;
using machine::InputEvent;
using machine::kMillisecond;
using machine::kSecond;

TEST(HeldKeys, ParseAsDownAndUpAndRefuseWhatIsNotAKey) {
    const auto a = host::ParseKeyScript("+1s down Right\n+0.5s up Right\n+0 down a\n");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].kind, ScriptAction::Kind::KeyDown);
    EXPECT_EQ(a[1].kind, ScriptAction::Kind::KeyUp);
    EXPECT_EQ(a[0].key, *host::KeyByName("Right"));
    EXPECT_EQ(a[1].at, 1500 * kMillisecond);
    EXPECT_EQ(host::InputFor(a[0])->kind, InputEvent::Kind::KeyDown);
    EXPECT_EQ(host::InputFor(a[1])->kind, InputEvent::Kind::KeyUp);
    for (const char* bad :
         {"+1s down\n", "+1s up Frob\n", "+1s down Ctrl+Break\n", "+1s down Up Down\n",
          "+2000000s Enter\n", "+999999s Enter\n+999999s Enter\n"}) {
        EXPECT_THROW(host::ParseKeyScript(bad), host::ScriptError) << bad;
    }
}

TEST(HeldKeys, EveryKeyNameIsItsOwnInverse) {
    for (const char* name :
         {"Esc", "Enter", "Space", "Backspace", "Tab", "Up", "Down", "Left", "Right", "Home", "End",
          "PgUp", "PgDn", "F1", "F10", "a", "Z", "0", "9"}) {
        EXPECT_EQ(host::KeyName(*host::KeyByName(name)), name);
    }
    EXPECT_FALSE(host::KeyName(machine::KeyStroke{0x2A, 0}).has_value());
}

TEST(Recorder, WritesEachEventAtTheTimeTheMachineTakesItToThePicosecond) {
    TempDir dir;
    const std::string path = dir.path + "/r.txt";
    {
        host::KeyRecorder r(path);
        const machine::KeyStroke down = *host::KeyByName("Down");
        // A poll at 1.5 s: a scripted key due before it is taken at the poll; ties keep order.
        r.Record(1500 * kMillisecond + 7, {{kSecond, InputEvent::Kind::Press, down},
                                           {2 * kSecond, InputEvent::Kind::KeyDown, down},
                                           {0, InputEvent::Kind::KeyUp, down}});
        r.Record(3 * kSecond,
                 {{0, InputEvent::Kind::CtrlBreak, {}}, {0, InputEvent::Kind::Close, {}}});
        r.Commit();
    }
    EXPECT_EQ(ReadFile(path),
              "+1.500000000007s Down\n"
              "+0.000000000000s up Down\n"
              "+0.499999999993s down Down\n"
              "+1.000000000000s Ctrl+Break\n"
              "+0.000000000000s close\n");
    // The script reads back to the same times.
    const auto actions = host::ParseKeyScript(ReadFile(path));
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0].at, 1500 * kMillisecond + 7);
    EXPECT_EQ(actions[2].at, 2 * kSecond);
    EXPECT_EQ(actions[2].kind, ScriptAction::Kind::KeyDown);
}

// Into the first article, scrolled with held keys, out again and to the end.
std::string HeldKeyScript() {
    return StartToMenu() +
           "+1s Down\n+0.5s Enter\n"           // the articles
           "+3s Enter\n"                       // the first one, in the reader
           "+2.3s down Down\n+2.7s up Down\n"  // held: the keyboard repeats it
           "+0.4s down PgDn\n+1.3s up PgDn\n"
           "+1.1s down Up\n+0.9s up Up\n"
           "+2s Esc\n+2s Esc\n+3s Esc\n" +
           LeaveExitPicture();
}

struct Outputs {
    int code = -1;
    std::string trace, wav, record;
};

Outputs Retrace(const TempDir& dir, const std::string& keys, const std::string& name,
                const std::string& extra = "") {
    const std::string base = dir.path + "/" + name;
    Outputs r;
    r.code = RunRetrace("--headless --until 120 --keys " + keys + " --trace " + base +
                        ".jsonl --wav " + base + ".wav --record " + base + ".rec " + extra)
                 .code;
    r.trace = ReadFile(base + ".jsonl");
    r.wav = ReadFile(base + ".wav");
    r.record = ReadFile(base + ".rec");
    return r;
}

TEST(Replay, ARecordedRunReplaysBitForBitInBothPixelModes) {
    TempDir dir;
    const Outputs original = Retrace(dir, dir.Write("keys.txt", HeldKeyScript()), "original");
    ASSERT_EQ(original.code, 1);
    EXPECT_NE(original.record.find(" down Down\n"), std::string::npos) << original.record;
    EXPECT_NE(original.record.find(" up PgDn\n"), std::string::npos);
    const std::string recorded = dir.Write("recorded.txt", original.record);
    const Outputs replays[2] = {Retrace(dir, recorded, "replay1"),
                                Retrace(dir, recorded, "replay2")};
    for (const Outputs& replay : replays) {
        EXPECT_EQ(replay.code, 1);
        EXPECT_EQ(replay.trace, original.trace);
        EXPECT_EQ(replay.wav, original.wav);
        // Each event went in at its recorded time: recording the replay gives the recording.
        EXPECT_EQ(replay.record, original.record);
    }
    EXPECT_GT(original.wav.size(), 44u);
    const Outputs no_pixels = Retrace(dir, recorded, "no-pixels", "--no-pixels");
    EXPECT_EQ(no_pixels.code, 1);
    EXPECT_EQ(TimingOnly(no_pixels.trace), TimingOnly(original.trace));
    EXPECT_EQ(no_pixels.wav, original.wav);
    EXPECT_EQ(no_pixels.record, original.record);
}

TEST(Replay, AHeldKeyIsNotASinglePress) {
    TempDir dir;
    std::string pressed = HeldKeyScript();
    // The same script with each hold as one press at its start.
    for (const char* key : {"Down", "PgDn", "Up"}) {
        const std::string down = "down " + std::string(key) + "\n";
        pressed.replace(pressed.find(down), down.size(), std::string(key) + "\n");
        const std::string up = "up " + std::string(key) + "\n";
        const std::size_t at = pressed.find(up);
        const std::size_t line = pressed.rfind('\n', at) + 1;
        pressed.replace(line, at + up.size() - line, "+0 Space\n");
    }
    const Outputs held = Retrace(dir, dir.Write("held.txt", HeldKeyScript()), "held");
    const Outputs once = Retrace(dir, dir.Write("once.txt", pressed), "once");
    EXPECT_EQ(held.code, 1);
    EXPECT_EQ(once.code, 1);
    EXPECT_NE(TimingOnly(held.trace), TimingOnly(once.trace));
}

// The window host, typed into under a virtual display, records what a headless run replays.
TEST(Replay, TheWindowsRecordingOfTypedKeysReplaysHeadless) {
    TempDir dir;
    const std::string record = dir.path + "/window.rec";
    const std::string cmd = std::string(RETRACE_SOURCE_DIR) + "/tests/soak/window_record.sh " +
                            RETRACE_BINARY_DIR + "/retrace " + record + " >" + dir.path +
                            "/code 2>" + dir.path + "/err";
    const int status = std::system(cmd.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no Xvfb or xdotool";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir.path + "/err");
    const int window_code = std::stoi(ReadFile(dir.path + "/code"));
    EXPECT_EQ(window_code, 1) << "the typed keys lead to the regular end";
    const std::string recorded = ReadFile(record);
    // Typed keys arrive as the keyboard sends them, down and up; the held Down repeats inside.
    EXPECT_NE(recorded.find(" down Down\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(" up Down\n"), std::string::npos);
    const auto replay = RunRetrace("--headless --no-pixels --until 120 --keys " + record +
                                   " --record " + dir.path + "/replay.rec");
    EXPECT_EQ(replay.code, window_code);
    EXPECT_EQ(ReadFile(dir.path + "/replay.rec"), recorded);
}

}  // namespace
}  // namespace retrace::testing
