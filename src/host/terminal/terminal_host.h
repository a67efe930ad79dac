// The terminal host: the magazine in the terminal it was started in, a text screen of colours or
// plain lines for a screen reader (see terminal_host.cpp).
#pragma once

#include "host/session/options.h"

namespace retrace::host {

// The run in the terminal (see run.h); 129, 130 and 143 when SIGHUP, SIGINT or SIGTERM end it.
int RunTerminal(const Options& options);

}  // namespace retrace::host
