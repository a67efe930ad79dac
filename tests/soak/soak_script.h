// Random key scripts of a reader at the keyboard, for the soak test. A script follows the
// magazine's screens as a reader would: the start-up, the main menu, the juke box, the articles
// and the interviews, the reader with its scrolling keys, held and tapped, long pauses and
// bursts of keys each screen ignores. The generator keeps a model of where the program is (the
// menus' selections included), so that each script ends as it means to: Exit and Enter in the
// main menu or Esc there, then a key at the closing picture; or Ctrl+Break; or the window's
// close. A tail of Esc presses follows the planned end, in case the model ever goes wrong: the
// run then still ends, and the soak counts it.
#pragma once

#include <cstdint>
#include <string>

#include "machine/time.h"

namespace retrace::soak {

enum class Ending { ExitItem, EscInMainMenu, CtrlBreak, Close };
inline constexpr int kEndings = 4;

const char* EndingName(Ending ending);

struct SoakScript {
    std::string text;  // the key script
    Ending ending = Ending::ExitItem;
    // Virtual time of the script's last planned key (the end follows within a few seconds),
    // and of the first key of the safety tail.
    machine::Time planned_end = 0;
    machine::Time tail_start = 0;
    // The end of the whole script, tail included.
    machine::Time last_key = 0;
};

// A script of about `minutes` of virtual time, the same for the same seed.
SoakScript GenerateScript(std::uint64_t seed, int minutes);

// The exit codes a run of a script may end with: 1 for the regular ends, 255 for a break.
bool ExpectedExitCode(Ending ending, int code);

}  // namespace retrace::soak
