// Running the magazine on a machine under one of the hosts.
#pragma once

#include "host/options.h"
#include "machine/pc.h"

namespace retrace::host {

// Headless: returns the exit status (the program's code, 124 for --until, 2 for bad output).
int RunHeadless(const Options& options);
// The window with sound; the same statuses.
int RunWindow(const Options& options);

}  // namespace retrace::host
