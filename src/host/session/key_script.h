// Key scripts: plain text, one event per line, "+OFFSET ACTION", the offset counted from the
// previous line in seconds (s), milliseconds (ms) or displayed frames (f), '#' starting a comment.
//
//   +2.5s Enter
//   +70f Down
//   +0 down Right      held: the keyboard repeats it at the typematic rate until "up Right"
//   +1.2s up Right
//   +0 shot menu.png
//   +0 text menu.txt   the text screen as displayed, in UTF-8
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/host_link.h"

namespace retrace::host {

struct ScriptAction {
    enum class Kind { Key, KeyDown, KeyUp, CtrlBreak, Close, Shot, Text };
    machine::Time at = 0;  // absolute virtual time
    Kind kind = Kind::Key;
    machine::KeyStroke key;
    std::string path;  // for Shot and Text
    int line = 0;
};

struct ScriptError : std::runtime_error {
    int line;
    ScriptError(int l, const std::string& what) : std::runtime_error(what), line(l) {}
};

// Parses a whole script; throws ScriptError naming the line and the reason.
std::vector<ScriptAction> ParseKeyScript(const std::string& text);

// The largest key script read: a day of keystrokes is far less, and a larger file (or an endless
// device) is refused before it is read into memory.
inline constexpr std::size_t kMaxKeyScriptBytes = 4 * 1024 * 1024;

// Reads and parses a script file ("-": standard input). A script that cannot be read or parsed
// is refused with "FILE:LINE: reason" (line 0 when the file cannot be read), thrown as
// ScriptError; the script's own bytes in it are quoted with control bytes escaped and long
// tokens cut short.
std::vector<ScriptAction> LoadKeyScript(const std::string& name);

// What the machine receives for an action; nothing for a shot or a text, which the host takes
// itself.
std::optional<machine::InputEvent> InputFor(const ScriptAction& action);

// The latest time a script may reach: offsets add up to at most about eleven days.
inline constexpr machine::Time kMaxScriptTime = 1'000'000 * machine::kSecond;

// The length of a displayed frame that an "f" offset counts (449 lines of text mode 3).
machine::Time ScriptFramePeriod();

}  // namespace retrace::host
