// The window host: the magazine in an SDL2 window with sound (see sdl_host.cpp).
#pragma once

#include "host/session/options.h"

namespace retrace::host {

// The run in the window (see run.h).
int RunWindow(const Options& options);

}  // namespace retrace::host
