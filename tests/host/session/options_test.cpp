/*
 * Checks how a command line becomes an Options value, and the help text, manual page and run
 * configuration that go with it. The tests share no state: each hands ParseOptions a list of words
 * without the program's name and reads fields of the result, or expects a UsageError where the
 * words do not fit together. HelpText and ManPage are searched as plain strings, so their layout
 * and wording matter here as well as their content. The time limit is checked one step further on,
 * by passing parsed options through ConfigFrom.
 */
#include "host/session/options.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace retrace::host {
namespace {

// One command line mixes switches, values given as the next word, values joined by '=', and words
// that belong to no option. Parsing does not stop at the first such word: --no-pixels comes after
// "x" and is still taken as an option, while "x" and "/#" are gathered in program_args in the
// order given.
TEST(Options, ReadsTheTableAndKeepsTheMagazinesArguments) {
    const Options o = ParseOptions({"--headless", "--keys", "k.txt", "--until=30", "x",
                                    "--no-pixels", "--profile", "isa", "--heap", "1000", "/#"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.keys_file, "k.txt");
    EXPECT_DOUBLE_EQ(o.until_seconds, 30);
    EXPECT_TRUE(o.no_pixels);
    EXPECT_EQ(o.profile->name, "isa");
    // The number is taken as bytes just as typed: 1000 stays 1000, with no unit applied and no
    // rounding to a block size.
    EXPECT_EQ(*o.heap_bytes, 1000u);
    EXPECT_EQ(o.program_args, (std::vector<std::string>{"x", "/#"}));
}

TEST(Options, TheWindowsScaleAndPresentation) {
    // With no option the scale is kFitWindow. A given scale is a whole number or the word max; 0,
    // 1.5 and 17 are among the refusals further down.
    EXPECT_EQ(ParseOptions({}).scale, kFitWindow);
    EXPECT_EQ(ParseOptions({"--scale", "3"}).scale, 3);
    EXPECT_EQ(ParseOptions({"--scale=max"}).scale, kLargestWholeScale);
    EXPECT_EQ(ParseOptions({}).present, PresentPath::Auto);
    EXPECT_EQ(ParseOptions({"--present", "software"}).present, PresentPath::Software);
    EXPECT_EQ(ParseOptions({"--present", "gpu"}).present, PresentPath::Gpu);
    EXPECT_FALSE(ParseOptions({}).fullscreen);
    EXPECT_TRUE(ParseOptions({"--fullscreen"}).fullscreen);
}

TEST(Options, TheWindowsSoundLevelAndCaptureFolder) {
    EXPECT_EQ(ParseOptions({}).volume, 100);
    // Zero is a real level, not a sign that the option is absent, which reads as 100. Both ends of
    // the range count: 0 is accepted here, while -1 and 101 are refused below.
    EXPECT_EQ(ParseOptions({"--volume", "0"}).volume, 0);
    EXPECT_EQ(ParseOptions({"--volume=35"}).volume, 35);
    // An empty folder name is what a command line without the option leaves, and an explicit empty
    // one is refused below, so the two cannot be confused.
    EXPECT_EQ(ParseOptions({}).capture_dir, "");
    EXPECT_EQ(ParseOptions({"--capture-dir", "shots"}).capture_dir, "shots");
}

TEST(Options, TheTerminalAndItsModes) {
    EXPECT_EQ(ParseOptions({}).terminal, TerminalMode::Off);
    EXPECT_EQ(ParseOptions({"--terminal"}).terminal, TerminalMode::Screen);
    // The bare option sets the mode to Screen and leaves the choice of colours to the environment.
    // The values 256, 16 and 24bit set this second field instead of naming a mode.
    EXPECT_EQ(ParseOptions({"--terminal"}).terminal_colours, TerminalColours::FromEnvironment);
    EXPECT_EQ(ParseOptions({"--terminal=plain"}).terminal, TerminalMode::Plain);
    EXPECT_EQ(ParseOptions({"--terminal=256"}).terminal_colours, TerminalColours::Table256);
    EXPECT_EQ(ParseOptions({"--terminal=16"}).terminal_colours, TerminalColours::Basic16);
    EXPECT_EQ(ParseOptions({"--terminal=24bit"}).terminal_colours, TerminalColours::Direct);
    // Its mode only after '=': a word after it is the magazine's own.
    EXPECT_EQ(ParseOptions({"--terminal", "plain"}).program_args,
              std::vector<std::string>{"plain"});
}

TEST(Options, BadCommandLinesSayWhy) {
    // Each row is a whole command line that must be refused. Some fail on one word or value,
    // others on a combination whose parts are good alone: --no-pixels is accepted beside
    // --headless in the first test but refused by itself here. A new row needs at least one word,
    // because args[0] labels a failure.
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"--keys"},
                                                       {"--until", "-3"},
                                                       {"--heap", "lots"},
                                                       {"--profile", "pentium"},
                                                       {"--headless=1"},
                                                       {"--scale", "0"},
                                                       {"--scale", "1.5"},
                                                       {"--scale", "17"},
                                                       {"--present", "opengl"},
                                                       {"--volume", "101"},
                                                       {"--volume", "-1"},
                                                       {"--volume", "half"},
                                                       {"--capture-dir", ""},
                                                       {"--fullscreen=yes"},
                                                       {"--terminal=mono"},
                                                       {"--terminal", "--headless"},
                                                       {"--no-pixels"},
                                                       {"--resume", "--open", "menu"},
                                                       // The window's own, given another host.
                                                       {"--headless", "--fullscreen"},
                                                       {"--terminal", "--volume", "50"},
                                                       {"--export", "out", "--capture-dir", "c"},
                                                       {"--tune", "t.flac", "--fullscreen"},
                                                       {"--headless", "--scale", "2"},
                                                       {"--terminal", "--scale=max"},
                                                       {"--headless", "--present", "gpu"},
                                                       {"--export", "out", "--present", "software"},
                                                       // What the tune's player would drop.
                                                       {"--tune", "t.flac", "--keys", "k.txt"},
                                                       {"--tune", "t.flac", "--no-sound"},
                                                       {"--tune", "t.flac", "--opl", "mame"},
                                                       {"--tune", "t.flac", "--until", "9"},
                                                       // The export's, from no place.
                                                       {"--export", "out", "--resume"},
                                                       {"--export", "out", "--open", "menu"}};
    for (const auto& args : bad) {
        EXPECT_THROW(ParseOptions(args), UsageError) << args[0];
    }
}

TEST(Options, HelpListsEveryOptionAndTheExitCodes) {
    const std::string help = HelpText();
    for (const char* o :
         {"--headless", "--keys", "--wav", "--trace", "--until", "--no-pixels", "--no-fpu",
          "--heap", "--no-sound", "--profile", "--assets", "--asset", "--version"}) {
        EXPECT_NE(help.find(o), std::string::npos) << o;
    }
    EXPECT_NE(help.find("203"), std::string::npos);
    EXPECT_NE(help.find("124"), std::string::npos);
    std::istringstream lines(help);
    // getline drops the newline, so a line of exactly 80 characters passes and one of 81 fails.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// The keys the window takes, as its key table lists them, in the paragraph --help and the
// manual page open with.
TEST(Options, HelpNamesEveryKeyOfTheWindow) {
    const std::string help = HelpText();
    // Keeps just the text before the option list, so that a key mentioned in some option's
    // description does not count. The heading must keep this exact spelling: if it were not found,
    // substr would return the whole help text.
    const std::string keys = help.substr(0, help.find("\nOptions:\n"));
    for (const char* key : {"F11", "Alt+Enter", "Shift+F11", "F9", "Pause", "Ctrl+Break", "Ctrl+M",
                            "F12", "Ctrl+F12", "Ctrl+C", "Ctrl+Shift+C", "Ctrl+L"}) {
        EXPECT_NE(keys.find(key), std::string::npos) << key;
    }
}

TEST(Options, ShortFormsOfHelpAndVersion) {
    EXPECT_TRUE(ParseOptions({"-h"}).help);
    EXPECT_TRUE(ParseOptions({"-V"}).version);
    // The two leading spaces and the comma tie this to the entry's layout in the option list.
    EXPECT_NE(HelpText().find("  -h, --help"), std::string::npos);
    // Other words with one dash stay the magazine's.
    EXPECT_EQ(ParseOptions({"-x"}).program_args, std::vector<std::string>{"-x"});
}

// The manual page is roff: a help text that starts with a dot (".mp4 and .webm") or a quote is
// text, not a request; an option's dashes are minus signs, as typed; the exit status is its own
// section.
TEST(Options, TheManualPageKeepsEveryHelpTextAsText) {
    const std::string man = ManPage();
    std::istringstream lines(man);
    for (std::string line; std::getline(lines, line);) {
        // roff takes a line as a request when its first character is a dot or an apostrophe, so
        // only such lines are examined.
        if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
        // A request without arguments has no space; find then gives npos and the whole line is
        // compared, as for a bare ".TP".
        const std::string request = line.substr(0, line.find(' '));
        EXPECT_TRUE(request == ".TH" || request == ".SH" || request == ".TP" || request == ".B")
            << line;
    }
    // Backslashes are doubled for C++. The page itself holds \& before ".mp4": it prints nothing,
    // but the dot is no longer first on its line, so roff does not read it as a request.
    EXPECT_NE(man.find("\\fB\\-\\-video\\-size\\fR \\fIWxH\\fR\n\\&.mp4 and .webm: "),
              std::string::npos);
    EXPECT_NE(man.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR"), std::string::npos);
    EXPECT_NE(man.find("when \\-\\-until stops"), std::string::npos);
    EXPECT_NE(man.find(".SH \"EXIT STATUS\"\n1 for every regular end"), std::string::npos);
}

// A run always has an end: --until's, or the longest run's, far below the clock's 64-bit wrap.
TEST(Options, EveryRunHasATimeLimit) {
    EXPECT_EQ(ConfigFrom(ParseOptions({"--headless"})).time_limit, kRunClockLimit);
    // Seconds on the command line become machine time units: 2 gives 2 * kSecond, replacing the
    // default limit checked above.
    EXPECT_EQ(ConfigFrom(ParseOptions({"--headless", "--until", "2"})).time_limit,
              2 * machine::kSecond);
    // Below half the maximum, two times that are each within the limit can be added without
    // overflowing.
    EXPECT_LT(kRunClockLimit, std::numeric_limits<machine::Time>::max() / 2);
}

}  // namespace
}  // namespace retrace::host
