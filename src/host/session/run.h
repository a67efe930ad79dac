// Running the magazine on a machine under one of the hosts: each host's run takes the options and
// returns the exit status (the program's code, 124 for --until, 2 for bad output).
#pragma once

#include <optional>
#include <vector>

#include "host/session/key_script.h"
#include "host/session/options.h"
#include "machine/machine.h"

namespace retrace::host {

// The key script the options name (none: empty), after the keys that reach --open's place; a
// place that is not one, or a script that cannot be read or parsed, is
// reported on standard error and gives nothing.
std::optional<std::vector<ScriptAction>> ScriptFromOptions(const Options& options);

}  // namespace retrace::host
