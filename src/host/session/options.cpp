/*
 * Reads the command line into Options, turns those into the machine's configuration, and writes
 * the help text, manual page and shell completions. One table of options feeds all of these, so an
 * entry added there is parsed, documented and completed together. ParseOptions finds each option
 * in the table and lets its entry store the value, then checks the combination once all words are
 * read. A bad value or combination throws UsageError with a message for the user. ConfigFrom
 * expects Options that have passed those checks.
 */
#include "host/session/options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <sstream>

#include "host/session/key_script.h"
#include "host/session/video_format.h"
#include "shell/start_screen.h"

namespace retrace::host {
namespace {

// One option. The `argument` text is data as well as help: a leading '[' makes the value optional,
// and exactly "FILE" makes ParseOptions refuse an empty value and the completions offer file
// names. `apply` stores the value and may throw UsageError; it gets an empty string for a flag or
// for an optional value left out.
struct OptionSpec {
    const char* name;
    const char* argument;  // nullptr: a flag; "[=...]": a value only after '=', if any
    const char* help;
    std::function<void(Options&, const std::string&)> apply;
};

// An option whose value, if any, follows '=' in the same word (--terminal=plain).
bool OptionalValue(const OptionSpec& s) {
    return s.argument && s.argument[0] == '[';
}

// The whole word must be decimal digits. "64k" stops before its end, "-1" and an empty word give
// no number, and a value too large for size_t is reported as out of range; each ends in the same
// UsageError.
std::size_t ParseSize(const std::string& option, const std::string& value) {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size()) {
        throw UsageError(option + " needs a number of bytes, not '" + value + "'");
    }
    return n;
}

// The whole word as a number; NaN for anything else, which every range refuses.
double Number(const std::string& value) {
    std::size_t used = 0;
    double v = std::nan("");
    try {
        // stod stops quietly at the first character it cannot use, so `used` has to be compared
        // with the length: "1.5s" uses 3 of 4 characters and becomes NaN. For an empty word stod
        // throws, and `v` is still the NaN it started as.
        v = std::stod(value, &used);
    } catch (...) {
        used = 0;
    }
    return used == value.size() ? v : std::nan("");
}

double ParseSeconds(const std::string& option, const std::string& value) {
    const double v = Number(value);
    // Written as a negation so that NaN is refused too; `v <= 0` would let it through. An infinite
    // value passes here and meets the upper limit next.
    if (!(v > 0)) {
        throw UsageError(option + " needs a positive number of seconds, not '" + value + "'");
    }
    if (v > kMaxRunSeconds) {
        throw UsageError(option + " takes at most 1000000 seconds, not '" + value + "'");
    }
    return v;
}

// A tune of at most a hundred passes, faded over at most a minute: the sound is made in memory.
constexpr int kMaxTuneLoops = 100;
constexpr double kMaxFadeSeconds = 60;

double ParseFade(const std::string& value) {
    const double v = Number(value);
    // NaN fails both comparisons and is refused with the values out of range. Zero is allowed,
    // unlike in ParseSeconds, because it asks for no fade.
    if (!(v >= 0 && v <= kMaxFadeSeconds)) {
        throw UsageError("--fade takes a number of seconds from 0 to 60, not '" + value + "'");
    }
    return v;
}

int ParseScale(const std::string& value) {
    // The word "max" skips the range check and is stored as kLargestWholeScale; digits must lie
    // between 1 and kMaxWholeScale.
    if (value == "max") return kLargestWholeScale;
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size() || n < 1 || n > kMaxWholeScale) {
        throw UsageError("--scale needs a whole number from 1 to " +
                         std::to_string(kMaxWholeScale) + " or 'max', not '" + value + "'");
    }
    return n;
}

// A whole decimal number from `low` to `high`, both included. Trailing characters, a leading '+'
// and numbers too big for an int are refused along with those out of range.
int ParseCount(const std::string& option, const std::string& value, int low, int high) {
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size() || n < low || n > high) {
        throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + value + "'");
    }
    return n;
}

// The limits of a video picture: yuv420p halves the chroma, so both sides are even.
constexpr int kMinVideoSide = 16;
constexpr int kMaxVideoSide = 8192;
constexpr int kMaxVideoFps = 240;
constexpr int kMaxVideoThreads = 64;

// WIDTHxHEIGHT of an option's picture, each from `low` to `high` (and even where asked).
void ParsePictureSize(const std::string& option, const std::string& value, int low, int high,
                      bool even, int& width, int& height) {
    // Splits at the first 'x'. For "640x480x2" the second part is "480x2", which ParseCount
    // refuses because it does not end after the digits.
    const auto x = value.find('x');
    const std::string why = option + " takes WIDTHxHEIGHT, " + (even ? "even " : "whole ") +
                            "numbers from " + std::to_string(low) + " to " + std::to_string(high) +
                            ", not '" + value + "'";
    if (x == std::string::npos) throw UsageError(why);
    try {
        // ParseCount's own message would speak of a single number, so its error is replaced by one
        // that shows the expected WIDTHxHEIGHT form. The width may already be stored when the
        // height fails; ParseOptions drops its Options when the error leaves it.
        width = ParseCount(option, value.substr(0, x), low, high);
        height = ParseCount(option, value.substr(x + 1), low, high);
    } catch (const UsageError&) {
        throw UsageError(why);
    }
    // With `even` set, 1441x1080 is refused though both numbers are in range.
    if (even && (width % 2 || height % 2)) throw UsageError(why);
}

// A shot's sides: from a pixel to the largest PNG a viewer is sure to open.
constexpr int kMaxShotSide = 16384;

// The table is built on the first call and lives until the program ends, so pointers to its
// entries stay valid. Its order is the order in the help, the manual page and the completions. The
// handlers capture nothing; they write only to the Options they are given.
const std::vector<OptionSpec>& Table() {
    static const std::vector<OptionSpec> table = {
        {"--headless", nullptr, "no window, no pacing, as fast as the machine allows",
         [](Options& o, const std::string&) { o.headless = true; }},
        {"--terminal", "[=MODE]",
         "the magazine in the terminal it is started in (over SSH too), its sound on this "
         "machine; MODE plain writes each page and menu entry as plain lines for a screen reader "
         "or braille display; 24bit, 256 or 16 set the colours where TERM and COLORTERM mislead",
         [](Options& o, const std::string& v) {
             // Set before the value is looked at, so a bare --terminal and the colour values share
             // this mode; "plain" then replaces it. Giving the option twice combines:
             // --terminal=256 --terminal=plain ends in plain mode with the 256-colour choice still
             // stored.
             o.terminal = TerminalMode::Screen;
             if (v.empty()) return;
             if (v == "plain")
                 o.terminal = TerminalMode::Plain;
             else if (v == "24bit")
                 o.terminal_colours = TerminalColours::Direct;
             else if (v == "256")
                 o.terminal_colours = TerminalColours::Table256;
             else if (v == "16")
                 o.terminal_colours = TerminalColours::Basic16;
             else
                 throw UsageError("unknown terminal mode '" + v + "' (plain, 24bit, 256 or 16)");
         }},
        {"--keys", "FILE",
         "key script ('-': standard input): '+OFFSET ACTION' per line (offset in s, ms or f "
         "frames, from the previous "
         "line; actions: key names, 'down KEY' and 'up KEY' for a held key, Ctrl+Break, "
         "'shot FILE.png', 'text FILE.txt' for the text screen, close; '#' comments)",
         [](Options& o, const std::string& v) { o.keys_file = v; }},
        {"--open", "PLACE",
         "start at a place, reached by the keys a reader would press (the key script goes on "
         "from there): menu, articles/N, interviews/N, jukebox/N, and :LINE for a text's line "
         "at the top of the reader (interviews/3:40)",
         [](Options& o, const std::string& v) { o.open_place = v; }},
        {"--resume", nullptr,
         "start at the last place the window showed being read (kept in "
         "$XDG_STATE_HOME/retrace/place, by default ~/.local/state/retrace/place), or at the "
         "front door when none is kept",
         [](Options& o, const std::string&) { o.resume = true; }},
        {"--wav", "FILE", "headless: the whole run's audio as 16-bit stereo WAV at 49,716 Hz",
         [](Options& o, const std::string& v) { o.wav_file = v; }},
        {"--trace", "FILE",
         "headless: JSON lines, one per displayed frame, and the exit at the end",
         [](Options& o, const std::string& v) { o.trace_file = v; }},
        {"--trace-text", nullptr,
         "the trace carries the text rows each frame shows (UTF-8; null in graphics modes)",
         [](Options& o, const std::string&) { o.trace_text = true; }},
        {"--record", "FILE",
         "write the keys as the host delivered them, as a key script that replays the run "
         "exactly",
         [](Options& o, const std::string& v) { o.record_file = v; }},
        {"--video", "FILE",
         "headless: the run as a video, by its extension: .mkv lossless (FFV1, FLAC at 49,716 "
         "Hz, every displayed frame), .mp4 (H.264, AAC) or .webm (VP9, Opus) for sharing",
         [](Options& o, const std::string& v) { o.video_file = v; }},
        {"--video-size", "WxH",
         ".mp4 and .webm: the picture's size, shown at 4:3 with sharp pixels (default 1440x1080)",
         [](Options& o, const std::string& v) {
             // Both sides must be even here. Both are stored together or not at all, which lets
             // ParseOptions test the width alone to learn whether a size was given.
             ParsePictureSize("--video-size", v, kMinVideoSide, kMaxVideoSide, true, o.video_width,
                              o.video_height);
         }},
        {"--video-fps", "N",
         ".mp4 and .webm: N frames a second, each the frame on the screen at its time (default: "
         "one per displayed frame)",
         [](Options& o, const std::string& v) {
             o.video_fps = ParseCount("--video-fps", v, 1, kMaxVideoFps);
         }},
        {"--video-threads", "N",
         "headless: the video's N encoders side by side, each taking its memory (default: one "
         "per processor the process may use but one, up to 2 for .mkv and .mp4 (1 on fewer than "
         "8), 1 for .webm); the file is the same for any N",
         [](Options& o, const std::string& v) {
             o.video_threads = ParseCount("--video-threads", v, 1, kMaxVideoThreads);
         }},
        {"--look", "NAME",
         "the picture of shots, .mp4 and .webm videos and the window: sharp (default: the "
         "machine's pixels) or vga-monitor (scan lines as wide as they are bright, the beam's "
         "softness, a faint aperture grille and glow); F9 in the window switches",
         [](Options& o, const std::string& v) {
             if (v == "sharp")
                 o.look = output::Look::Sharp;
             else if (v == "vga-monitor")
                 o.look = output::Look::VgaMonitor;
             else
                 throw UsageError("unknown look '" + v + "' (sharp or vga-monitor)");
         }},
        {"--shot-size", "WxH",
         "shots (the key script's and F12's) at this size, shown at 4:3 (default: the frame's "
         "own pixels, or 1440x1080 with --look vga-monitor)",
         [](Options& o, const std::string& v) {
             // Shots are not held to even sides, so 1x1 and 641x481 are accepted.
             ParsePictureSize("--shot-size", v, 1, kMaxShotSide, false, o.shot_width,
                              o.shot_height);
         }},
        {"--until", "SECONDS",
         "virtual-time limit of a run: past it, stop with exit code 124; a headless run goes on to "
         "it "
         "after its key script has run out",
         [](Options& o, const std::string& v) {
             // ParseSeconds has already refused zero, so a stored value above zero means that the
             // option was given; CheckTune and ConfigFrom rely on that.
             o.until_seconds = ParseSeconds("--until", v);
             // Runs end at a displayed frame: less than one would be no limit at all.
             const double frame = static_cast<double>(ScriptFramePeriod()) / machine::kSecond;
             if (o.until_seconds < frame) {
                 throw UsageError("--until takes at least one displayed frame (" +
                                  std::to_string(frame) + " s), not '" + v + "'");
             }
         }},
        {"--no-pixels", nullptr, "headless: keep all timing, compose no pixels",
         [](Options& o, const std::string&) { o.no_pixels = true; }},
        {"--no-fpu", nullptr, "a machine without a numeric coprocessor",
         [](Options& o, const std::string&) { o.no_fpu = true; }},
        {"--heap", "BYTES", "the machine's free heap memory (default 262144, at most 655360)",
         [](Options& o, const std::string& v) {
             // No more than the 640 KB of conventional memory a DOS program can have.
             constexpr std::size_t kConventionalMemory = 640 * 1024;
             // The value is stored as optional, so ConfigFrom can tell an explicit size from none
             // and keep the machine's default for the latter. The limit is 640 * 1024 = 655360,
             // the number spelt out in the message and the help; the three must change together.
             o.heap_bytes = ParseSize("--heap", v);
             if (*o.heap_bytes > kConventionalMemory) {
                 throw UsageError("--heap takes at most 655360 bytes (640 KB), not " + v);
             }
         }},
        {"--no-sound", nullptr, "a machine without a sound card",
         [](Options& o, const std::string&) { o.no_sound = true; }},
        {"--profile", "NAME", "machine speed: 486 (default), isa, instant",
         [](Options& o, const std::string& v) {
             // Stores a pointer to the profile in machine::kProfiles, not a copy. The names in the
             // message and in the help are written by hand, so a new profile is accepted at once
             // but must be added to both texts.
             for (const auto* p : machine::kProfiles) {
                 if (p->name == v) {
                     o.profile = p;
                     return;
                 }
             }
             throw UsageError("unknown profile '" + v + "' (486, isa or instant)");
         }},
        {"--opl", "NAME", "OPL2 emulator: nuked (default) or mame",
         [](Options& o, const std::string& v) {
             if (v == "nuked")
                 o.opl = machine::OplEmulator::Nuked;
             else if (v == "mame")
                 o.opl = machine::OplEmulator::Mame;
             else
                 throw UsageError("unknown OPL emulator '" + v + "' (nuked or mame)");
         }},
        {"--vesa", nullptr, "give the machine a VESA BIOS (VBE 2.0, banked 256-colour modes)",
         [](Options& o, const std::string&) { o.vesa = true; }},
        {"--scale", "N|max",
         "the window: every scan line N rows of the screen (the width 4:3 to it), or the "
         "largest whole multiple that fits; Shift+F11 switches between it and filling the window",
         [](Options& o, const std::string& v) { o.scale = ParseScale(v); }},
        {"--fullscreen", nullptr, "the window: start in full screen (F11 leaves it)",
         [](Options& o, const std::string&) { o.fullscreen = true; }},
        {"--volume", "PERCENT",
         "the window: the sound's level, 0 to 100 percent of the machine's own (default 100); "
         "Ctrl+M mutes and unmutes; a recording keeps the machine's own level",
         [](Options& o, const std::string& v) { o.volume = ParseCount("--volume", v, 0, 100); }},
        {"--capture-dir", "DIR",
         "the window: F12's screenshots and Ctrl+F12's recordings go into DIR (made if missing), "
         "numbered on from the highest there (retrace-0001.png); by default into a Retrace folder "
         "in the desktop's pictures and videos folders (xdg-user-dir PICTURES and VIDEOS), else "
         "into the current folder",
         [](Options& o, const std::string& v) {
             // An empty folder name counts as "not given" in CheckWindowOnly, so it cannot be
             // stored as a choice. The general check in ParseOptions does not cover it, as the
             // argument is DIR and not FILE.
             if (v.empty()) throw UsageError("--capture-dir needs a folder, not an empty name");
             o.capture_dir = v;
         }},
        {"--present", "PATH",
         "the window: auto (default), software (scaled by this program, no OpenGL) or gpu "
         "(SDL's accelerated renderer)",
         [](Options& o, const std::string& v) {
             if (v == "auto")
                 o.present = PresentPath::Auto;
             else if (v == "software")
                 o.present = PresentPath::Software;
             else if (v == "gpu")
                 o.present = PresentPath::Gpu;
             else
                 throw UsageError("unknown presentation '" + v + "' (auto, software or gpu)");
         }},
        {"--assets", nullptr, "list the assets the program carries (name, kind, size, SHA-256)",
         [](Options& o, const std::string&) { o.list_assets = true; }},
        {"--asset", "NAME", "write one asset's bytes to standard output",
         [](Options& o, const std::string& v) { o.dump_asset = v; }},
        {"--export", "DIR",
         "write the whole issue into DIR as ordinary files (texts as UTF-8 and HTML, pages as "
         "ANSI art and PNG, pictures as PNG, tunes as FLAC and HSC, index.html, manifest.json); "
         "DIR may hold only a previous export",
         [](Options& o, const std::string& v) { o.export_dir = v; }},
        {"--tune", "FILE",
         "write the juke-box tune that --open jukebox/N names as FILE, .wav or .flac by its "
         "extension, tagged: its introduction, --loops passes of its loop, then --fade",
         [](Options& o, const std::string& v) { o.tune_file = v; }},
        {"--loops", "N", "--tune: the passes of the tune's loop after its introduction (default 2)",
         [](Options& o, const std::string& v) {
             // The lower bound is one pass: zero is refused and not taken as a tune without its
             // loop.
             o.tune_loops = ParseCount("--loops", v, 1, kMaxTuneLoops);
         }},
        {"--fade", "SECONDS",
         "--tune: fade out over SECONDS after the last pass, 0 for none (default: the player's "
         "own fade, 3.5 s, and a second of the notes dying away)",
         [](Options& o, const std::string& v) { o.tune_fade_seconds = ParseFade(v); }},
        {"--help", nullptr, "the options and the exit status, in short",
         [](Options& o, const std::string&) { o.help = true; }},
        {"--version", nullptr, "the program's version",
         [](Options& o, const std::string&) { o.version = true; }},
    };
    return table;
}

// The usual one-letter forms.
struct ShortOption {
    // `letter` includes its dash. `name` must spell a table entry's name exactly, since
    // ParseOptions swaps the letter for it and then looks it up.
    const char* letter;
    const char* name;
};
constexpr ShortOption kShortOptions[] = {{"-h", "--help"}, {"-V", "--version"}};

// Null when the option has no short form, which the callers test before printing one. The
// comparison is of the text, not of the pointers.
const char* ShortFormOf(const std::string& name) {
    for (const auto& s : kShortOptions) {
        if (name == s.name) return s.letter;
    }
    return nullptr;
}

constexpr std::size_t kHelpWidth = 80;
// The column at which the help texts start; HelpText pads or breaks the option's own column to
// reach it.
constexpr std::size_t kHelpIndent = 22;

// Text broken into lines of at most kHelpWidth columns, each after `indent` spaces but the first,
// which continues a line already `first_column` long.
std::string Wrap(const std::string& text, std::size_t first_column, std::size_t indent) {
    // Words are taken at white space, so line breaks or double spaces in the text do not survive.
    std::istringstream words(text);
    std::string out, word;
    std::size_t column = first_column;
    // True until a word stands on the current line, even when the line already holds the option's
    // column. It keeps a space from going before the first word, and lets a word longer than the
    // width run over instead of leaving an empty line before it.
    bool line_empty = true;
    while (words >> word) {
        // The extra 1 is the space before the word. At column 75 a word of 4 ends at exactly 80
        // and stays; a word of 5 moves to the next line.
        if (!line_empty && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
    }
    // The line end is added even for an empty text, so callers put "\n" between paragraphs just to
    // get a blank line.
    return out + "\n";
}

// --tune writes a file of its own and runs nothing.
void CheckTune(const Options& o) {
    // Without --tune, the options that shape a tune would have no effect, so they are refused
    // instead of ignored.
    if (o.tune_file.empty()) {
        if (o.tune_loops) throw UsageError("--loops needs --tune");
        if (o.tune_fade_seconds) throw UsageError("--fade needs --tune");
        return;
    }
    if (!o.export_dir.empty() || o.headless || o.terminal != TerminalMode::Off) {
        throw UsageError("--tune writes the tune and runs nothing: it goes without " +
                         std::string(!o.export_dir.empty() ? "--export"
                                     : o.headless          ? "--headless"
                                                           : "--terminal"));
    }
    // The player plays the tune by itself, through the default OPL2 emulator, for as long as
    // --loops and --fade make it: a key script, a limit or another emulator would go unheard.
    const char* unplayed = !o.keys_file.empty()                   ? "--keys"
                           : !o.record_file.empty()               ? "--record"
                           : o.until_seconds > 0                  ? "--until"
                           : o.no_sound                           ? "--no-sound"
                           : o.opl != machine::OplEmulator::Nuked ? "--opl"
                                                                  : nullptr;
    // One clash is named at a time, the first in the order above. The tests look at values, so
    // --opl nuked passes: it asks for the emulator the player uses anyway. --open is not among
    // them because it is what names the tune.
    if (unplayed) {
        throw UsageError("--tune plays the tune by itself: it goes without " +
                         std::string(unplayed));
    }
}

// The window's own options: another host has no window to put them to, and would drop them.
void CheckWindowOnly(const Options& o) {
    // The first host that is not the window, or null when the window is the host and its options
    // are welcome. CheckTune runs earlier and has already refused --tune together with the other
    // three.
    const char* host = !o.export_dir.empty()             ? "--export"
                       : !o.tune_file.empty()            ? "--tune"
                       : o.headless                      ? "--headless"
                       : o.terminal != TerminalMode::Off ? "--terminal"
                                                         : nullptr;
    if (!host) return;
    // Options are found by comparing with their defaults, not by whether they were typed:
    // --headless --volume 100 passes, --headless --volume 50 does not. A changed default for the
    // volume must be changed here too.
    const char* option = o.scale != kFitWindow            ? "--scale"
                         : o.fullscreen                   ? "--fullscreen"
                         : o.volume != 100                ? "--volume"
                         : !o.capture_dir.empty()         ? "--capture-dir"
                         : o.present != PresentPath::Auto ? "--present"
                                                          : nullptr;
    if (option) throw UsageError(std::string(option) + " is for the window, not " + host);
}

}  // namespace

// Works in two steps: every word is read and stored first, then the combinations are checked, so
// the order of options on the command line does not decide whether they fit together. Words that
// are no options are kept in their order in program_args.
Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // Only a whole word is replaced: "-h" becomes "--help", while "-hV" matches neither letter
        // and goes to the magazine as an argument.
        for (const auto& s : kShortOptions) {
            if (a == s.letter) a = s.name;
        }
        // rfind with position 0 looks at the start of the word alone. A bare "--" passes this test
        // as well and is then refused as an unknown option; it does not end the options.
        if (a.rfind("--", 0) != 0) {
            o.program_args.push_back(a);
            continue;
        }
        std::string name = a, value;
        // Remembers that there was an '=', which an empty value cannot show: "--wav=" has an empty
        // value and is refused below, while "--wav" takes the next word.
        bool inline_value = false;
        // Splits at the first '=', so a value may contain more of them: "--keys=a=b" gives the
        // name "--keys" and the value "a=b".
        if (const auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inline_value = true;
        }
        const OptionSpec* spec = nullptr;
        for (const auto& s : Table()) {
            if (name == s.name) spec = &s;
        }
        if (!spec) throw UsageError("unknown option " + name + " (see --help)");
        if (spec->argument && !inline_value && !OptionalValue(*spec)) {
            if (i + 1 >= args.size()) throw UsageError(name + " needs " + spec->argument);
            // The next word is taken whatever it looks like: in "--keys --headless" the second
            // word becomes the file name. Moving `i` on keeps it from being read again as an
            // option.
            value = args[++i];
        } else if (!spec->argument && inline_value) {
            // Without this, "--headless=no" would turn headless on, as a flag's handler ignores
            // its value.
            throw UsageError(name + " takes no value");
        }
        // An empty name would read as no file asked for, and the output silently be missing.
        if (spec->argument && std::string_view(spec->argument) == "FILE" && value.empty()) {
            throw UsageError(name + " needs a file name, not an empty one");
        }
        // Handlers run in command-line order, so --until 5 --until 9 leaves 9. Checks that concern
        // a single value belong in the handler; those that concern several options come after the
        // loop.
        spec->apply(o, value);
    }
    if (o.headless && o.terminal != TerminalMode::Off) {
        throw UsageError("--terminal and --headless are two hosts; choose one");
    }
    if (o.no_pixels && !o.headless) throw UsageError("--no-pixels needs --headless");
    if (o.resume && !o.open_place.empty()) {
        throw UsageError("--resume and --open are two places; choose one");
    }
    // The window writes no trace and no sound file: asked for, they would silently be missing.
    if (!o.trace_file.empty() && !o.headless) throw UsageError("--trace needs --headless");
    if (!o.wav_file.empty() && !o.headless) throw UsageError("--wav needs --headless");
    // --trace itself has been tied to --headless just above, so this one check ties --trace-text
    // to both.
    if (o.trace_text && o.trace_file.empty()) throw UsageError("--trace-text needs --trace");
    // Comes before the window check so that --tune with --headless gets the message about tunes,
    // even when a window option is present too.
    CheckTune(o);
    CheckWindowOnly(o);
    // The export writes the whole issue, from no place in it.
    if (!o.export_dir.empty() && (o.resume || !o.open_place.empty())) {
        throw UsageError(std::string("--export writes the whole issue: it goes without ") +
                         (o.resume ? "--resume" : "--open"));
    }
    if (!o.video_file.empty()) {
        if (!o.headless) throw UsageError("--video needs --headless");
        if (o.no_pixels) throw UsageError("--video needs pixels; --no-pixels composes none");
        // The format depends on the file's name alone; no format means an extension that cannot be
        // written.
        const auto format = VideoFormatFor(o.video_file);
        if (!format) {
            throw UsageError("--video makes a .mkv, .mp4 or .webm file, not '" + o.video_file +
                             "'");
        }
        // Testing the width covers the height, because ParsePictureSize sets both and its smallest
        // side, 16, cannot be mistaken for "not given". --video-threads is allowed for .mkv, since
        // it does not change the file.
        if (*format == VideoFormat::Matroska && (o.video_width || o.video_fps)) {
            throw UsageError(
                "a .mkv keeps every displayed frame as it was: --video-size and --video-fps are "
                "for .mp4 and .webm");
        }
    } else if (o.video_width || o.video_fps || o.video_threads) {
        // Names the first of the options that was given without a video to apply it to.
        throw UsageError(std::string(o.video_width ? "--video-size"
                                     : o.video_fps ? "--video-fps"
                                                   : "--video-threads") +
                         " needs --video");
    }
    return o;
}

// Several options say what to leave out while the configuration says what is there, hence the
// negations: --no-fpu becomes has_fpu = false. Fields not set here keep MachineConfig's defaults.
machine::MachineConfig ConfigFrom(const Options& o) {
    machine::MachineConfig c;
    c.profile = o.profile;
    c.compose_pixels = !o.no_pixels;
    c.has_fpu = !o.no_fpu;
    c.has_sound_card = !o.no_sound;
    c.opl_emulator = o.opl;
    c.vesa = o.vesa;
    c.screen_at_start = shell::kDosScreenAtStart;
    // Copied only when --heap was given, so the default stays in one place, MachineConfig.
    if (o.heap_bytes) c.heap_bytes = *o.heap_bytes;
    // Every run ends by the clock's limit at the latest, long before its 64 bits would wrap.
    c.time_limit = kRunClockLimit;
    if (o.until_seconds > 0) {
        // Replaces the general limit set above, so it has to come after it. The seconds become
        // whole microseconds first and are then scaled as integers: 1.5 gives 1,500,000 times
        // kMicrosecond. Parts of a microsecond are dropped.
        c.time_limit = static_cast<machine::Time>(o.until_seconds * 1e6) * machine::kMicrosecond;
    }
    return c;
}

namespace {

// The paragraphs of --help that the manual page gives too.
constexpr const char* kDescription =
    "Retrace issue 1 (December 1998), a disk magazine, on a virtual VGA PC with an OPL2. "
    "Without options it opens a window with sound. Keys: cursor keys, Page Up, Page "
    "Down, Home, End, Enter, Space, Esc; F11 or Alt+Enter full screen, Shift+F11 "
    "whole-multiple scaling, F9 the VGA monitor's look, Pause holds the machine and its "
    "sound, Ctrl+Pause or Ctrl+Break breaks in, Ctrl+M mutes, F12 "
    "screenshot, Ctrl+F12 starts and stops a recording (.mkv), Ctrl+C the screen's text and "
    "Ctrl+Shift+C the whole text being read to the clipboard, Ctrl+L the place's address "
    "(the title shows it); a gamepad's D-pad and left stick are the cursor keys, A and Start "
    "Enter, B Esc, its shoulder buttons Page Up and Page Down.";
constexpr const char* kArguments =
    "Arguments not starting with -- (but -h and -V) are the magazine's own command "
    "line; '/#' as the last one shows the music player's credit line.";
// Has to begin with "Exit status: ". HelpText prints it as it is, but ManPage cuts off that many
// characters because its section heading already says them.
constexpr const char* kExitStatus =
    "Exit status: 1 for every regular end (Exit or Esc in the main menu); 255 on "
    "Ctrl+Break, the window's close, or without a coprocessor; 203 when the heap runs "
    "out; 2 for a bad command line, key script or output file; 124 when --until stops "
    "the run, or when a headless run's key script has run out while the program waits "
    "for a key; 128 + the signal's number when a signal ends a headless run (130 SIGINT, "
    "143 SIGTERM, 129 SIGHUP, 141 SIGPIPE) or a terminal run (130, 143, 129).";

}  // namespace

std::string HelpText() {
    std::string out =
        "Usage: retrace [OPTION]... [ARGUMENT]...\n" + Wrap(kDescription, 0, 0) + "\nOptions:\n";
    for (const auto& s : Table()) {
        // An option without a letter gets four spaces, as wide as "-h, ", so the long names line
        // up.
        const char* letter = ShortFormOf(s.name);
        const bool joined = OptionalValue(s);
        std::string left = std::string("  ") + (letter ? std::string(letter) + ", " : "    ") +
                           s.name + (s.argument ? std::string(joined ? "" : " ") + s.argument : "");
        // Strictly shorter, so a space is left before the help text. "  -h, --help" has 12
        // characters and gets 10 spaces; "      --video-size WxH" has exactly 22 and would touch
        // the text, so the help starts on the next line.
        if (left.size() < kHelpIndent)
            left += std::string(kHelpIndent - left.size(), ' ');
        else
            left += "\n" + std::string(kHelpIndent, ' ');
        // Either way the text begins at column kHelpIndent, which is why Wrap gets the same number
        // twice.
        out += left + Wrap(s.help, kHelpIndent, kHelpIndent);
    }
    out += "\n" + Wrap(kArguments, 0, 0) + "\n" + Wrap(kExitStatus, 0, 0);
    return out;
}

namespace {

// Text for roff: backslashes kept, a word that is an option (--until, '-h') with its dashes as
// minus signs, so the page shows and copies them as typed; a line that would start with a
// control character guarded.
std::string Roff(const std::string& text) {
    std::string out;
    bool option_word = false;
    bool word_start = true;
    for (const char c : text) {
        // Decided once per word, at its first character after any opening quote or bracket. In
        // "('-h')" the dash decides, and it is written as a minus; in "whole-multiple" the 'w'
        // decides, and the hyphen stays a hyphen.
        if (word_start && c != '\'' && c != '(') option_word = c == '-';
        // A quote or bracket keeps the start of the word open only while nothing else has come;
        // later in a word, as in "page's", it changes nothing.
        word_start = c == ' ' || (word_start && (c == '\'' || c == '('));
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && option_word)
            out += "\\-";
        else
            out += c;
    }
    // Needed by help texts that begin with ".mp4", which roff would take for a request and not
    // print. "\&" has no width. Only the first character is guarded, so a text passed here must
    // not contain line breaks.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// The options whose argument is a file, whose names the shells complete.
bool TakesFile(const OptionSpec& s) {
    // The match is exact, so options that take DIR are not counted and get no file names from the
    // completions.
    return s.argument && std::string(s.argument) == "FILE";
}

}  // namespace

std::string ManPage() {
    // RETRACE_VERSION is joined to the neighbouring literals by the compiler, so it must be
    // defined as a string literal.
    std::string out = ".TH RETRACE 1 \"\" \"retrace " RETRACE_VERSION
                      "\" \"User Commands\"\n"
                      ".SH NAME\n"
                      "retrace \\- issue 1 of a 1998 disk magazine, on a virtual VGA PC with an "
                      "OPL2\n"
                      ".SH SYNOPSIS\n"
                      ".B retrace\n"
                      "[\\fIOPTION\\fR]... [\\fIARGUMENT\\fR]...\n"
                      ".SH DESCRIPTION\n" +
                      Roff(kDescription) + "\n.SH OPTIONS\n";
    // Appended piece by piece: GCC 12 warns falsely of an overlap in "..." + std::string&&.
    const auto append = [&out](std::initializer_list<std::string> pieces) {
        for (const auto& piece : pieces) out += piece;
    };
    for (const auto& s : Table()) {
        out += ".TP\n";
        // The font changes (\fB bold, \fI italic, \fR back to roman) are added outside Roff, which
        // would turn their backslashes into printed ones.
        if (const char* letter = ShortFormOf(s.name)) append({"\\fB", Roff(letter), "\\fR, "});
        append({"\\fB", Roff(s.name), "\\fR"});
        // A value that needs '=' follows the name directly, as in --terminal[=MODE]; others are
        // set off by a space, as in --keys FILE.
        if (s.argument) append({OptionalValue(s) ? "\\fI" : " \\fI", Roff(s.argument), "\\fR"});
        append({"\n", Roff(s.help), "\n"});
    }
    const std::string exit_status = kExitStatus;
    const std::string status_prefix = "Exit status: ";
    // Drops the leading "Exit status: " from the text, since the .SH line above gives the section
    // that title.
    return out + ".SH ARGUMENTS\n" + Roff(kArguments) + "\n.SH \"EXIT STATUS\"\n" +
           Roff(exit_status.substr(status_prefix.size())) + "\n";
}

// The script looks at the word before the cursor to choose what to offer. For "--keys=run" the
// current word is "run" and the one before is "=", so it steps back once more to "--keys". Right
// after "--keys=" the current word is "=" itself, and is treated as empty.
std::string BashCompletion() {
    // Words joined by `separator`; a pattern that matches nothing when there are none.
    const auto join = [](const std::vector<std::string>& names, const char* separator) {
        std::string out;
        for (const auto& name : names) out += (out.empty() ? "" : separator) + name;
        return out.empty() ? std::string("''") : out;
    };
    // `words` are the names offered for a word that starts with '-'. The other two become patterns
    // of the case statement: after a name in `files` the shell completes file names, and after one
    // in `values` it returns with nothing to offer.
    std::vector<std::string> words, files, values;
    for (const auto& s : Table()) {
        if (const char* letter = ShortFormOf(s.name)) words.push_back(letter);
        words.push_back(s.name);
        // A value only after '=' leaves the next word the magazine's own.
        if (s.argument && !OptionalValue(s)) (TakesFile(s) ? files : values).push_back(s.name);
    }
    // COMP_WORDBREAKS splits --keys=run.txt into three words: "--keys", "=", "run.txt".
    return "# bash completion for retrace, written from its table of options\n"
           "_retrace() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    if [[ $cur == = ]]; then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-1]} cur=\n"
           "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    fi\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n"
           "        " +
           join(files, "|") +
           ")\n"
           "            compopt -o filenames 2>/dev/null\n"
           "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
           "            return ;;\n"
           "        " +
           join(values, "|") +
           ") return ;;\n"
           "    esac\n"
           "    [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W '" +
           join(words, " ") +
           "' -- \"$cur\")\n"
           "}\n"
           "complete -F _retrace retrace\n";
}

std::string ZshCompletion() {
    // A description in _arguments' brackets, within single quotes.
    const auto quoted = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            // Nothing can be escaped within single quotes, so the quote is closed, an escaped one
            // added and a new one opened: "machine's" becomes "machine'\''s".
            if (c == '\'')
                out += "'\\''";
            else if (c == '[' || c == ']' || c == '\\' || c == ':')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out;
    };
    std::string out =
        "#compdef retrace\n"
        "# zsh completion for retrace, written from its table of options\n"
        "_arguments -s -S \\\n";
    for (const auto& s : Table()) {
        const std::string help = s.help;
        std::string argument;
        if (OptionalValue(s)) {
            argument = "::" + quoted(s.argument) + ": ";  // optional, after '=' alone
        } else if (s.argument) {
            // The last part says what to complete: _files offers file names, and a lone space asks
            // for a value without offering any.
            argument = std::string(":") + quoted(s.argument) + (TakesFile(s) ? ":_files" : ": ");
        }
        // "=-" allows the value only after '=' in the same word, and "=" also allows it as the
        // next word, matching what ParseOptions accepts. For --keys the result begins with
        // "--keys=[" and ends with "]:FILE:_files".
        const std::string spec = std::string(s.name) +
                                 (OptionalValue(s) ? "=-"
                                  : s.argument     ? "="
                                                   : "") +
                                 "[" + quoted(help) + "]" + argument;
        // Each line ends with a backslash that continues the _arguments command, so the last line,
        // without one, has to follow the loop.
        out += "  '" + spec + "' \\\n";
        if (const char* letter = ShortFormOf(s.name)) {
            // The short form is written without an argument part, which fits as long as the
            // options with a letter are flags, as --help and --version are.
            out += "  '" + std::string(letter) + "[" + quoted(help) + "]' \\\n";
        }
    }
    return out + "  '*:the magazine'\\''s own argument: '\n";
}

}  // namespace retrace::host
