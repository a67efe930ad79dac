// The command line: one table of options, from which --help is written and by which argv is read.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/costs.h"
#include "machine/machine.h"
#include "machine/opl2.h"
#include "output/monitor_look.h"

namespace retrace::host {

// How the window presents: see WindowView.
enum class PresentPath { Auto, Software, Gpu };

// The terminal host: off, the screen in colour, or plain lines for a screen reader.
enum class TerminalMode : std::uint8_t { Off, Screen, Plain };
// The colours the terminal host uses: as the environment says, or a depth given.
enum class TerminalColours : std::uint8_t { FromEnvironment, Direct, Table256, Basic16 };

// How the window sizes the picture (see PlacePicture): 0 fills the window at 4:3; N > 0 gives
// every scan line N rows of the screen (the width 4/3 of the height), or the largest whole
// multiple below N that fits; kLargestWholeScale the largest whole multiple that fits. Where not
// even one row a line fits, the picture fills the window.
inline constexpr int kFitWindow = 0;
inline constexpr int kLargestWholeScale = -1;
inline constexpr int kMaxWholeScale = 16;

// The longest run: --until takes at most this, and a run that is given no end stops here (exit
// 124) rather than let the clock's 64 bits of picoseconds (about 106 days) wrap.
inline constexpr double kMaxRunSeconds = 1e6;
inline constexpr machine::Time kRunClockLimit =
    static_cast<machine::Time>(kMaxRunSeconds) * machine::kSecond;

struct Options {
    bool headless = false;
    TerminalMode terminal = TerminalMode::Off;
    TerminalColours terminal_colours = TerminalColours::FromEnvironment;
    std::string keys_file;
    std::string open_place;  // an address of places.h, or empty
    bool resume = false;     // open_place from the place kept (see resume.h)
    std::string wav_file;
    std::string trace_file;
    bool trace_text = false;
    std::string record_file;
    std::string video_file;
    int video_width = 0, video_height = 0;    // 0: the format's own
    int video_fps = 0;                        // 0: the display's rate
    int video_threads = 0;                    // 0: the encoder's choice
    output::Look look = output::Look::Sharp;  // of shots, .mp4 and .webm videos and the window
    int shot_width = 0, shot_height = 0;      // 0: the frame's own (kLookShot* in the look)
    double until_seconds = 0;
    bool no_pixels = false;
    bool no_fpu = false;
    std::optional<std::size_t> heap_bytes;
    bool no_sound = false;
    const machine::CostProfile* profile = &machine::kProfile486;
    machine::OplEmulator opl = machine::OplEmulator::Nuked;
    bool vesa = false;
    int scale = kFitWindow;
    bool fullscreen = false;
    int volume = 100;         // percent of the machine's own level, in the window
    std::string capture_dir;  // empty: the user's pictures and videos folders
    PresentPath present = PresentPath::Auto;
    bool list_assets = false;
    std::string dump_asset;
    std::string export_dir;
    std::string tune_file;                    // the juke-box tune --open names, as a sound file
    std::optional<int> tune_loops;            // empty: the export's
    std::optional<double> tune_fade_seconds;  // empty: the player's own fade
    bool help = false;
    bool version = false;
    std::vector<std::string> program_args;  // the magazine's own command line
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options ParseOptions(const std::vector<std::string>& args);
// The machine the options ask for.
machine::MachineConfig ConfigFrom(const Options& options);
std::string HelpText();
// The same table as a manual page (roff), and as the completion scripts of bash and zsh.
std::string ManPage();
std::string BashCompletion();
std::string ZshCompletion();

}  // namespace retrace::host
