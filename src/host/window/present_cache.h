// The OpenGL probe's answer kept between runs: the probe (a child process that starts the
// display's OpenGL) costs several times the rest of the window's start, and its answer changes
// only with the display. The answer is kept under the user's cache folder with the key of the
// display it was found on; a file that is missing, unreadable, malformed or of another key is
// no answer, and the probe runs again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/session/options.h"

namespace retrace::host {

// What decides the probe's answer, from the environment the process starts with.
struct PresentEnvironment {
    std::string video_driver;  // SDL_VIDEODRIVER
    std::string wayland;       // WAYLAND_DISPLAY
    std::string x_display;     // DISPLAY
    std::string runtime_dir;   // XDG_RUNTIME_DIR, where a Wayland display's socket lies
    std::string boot_id;       // /proc/sys/kernel/random/boot_id: a new boot may bring new drivers
    std::string cache_home;    // XDG_CACHE_HOME
    std::string home;          // HOME
};
PresentEnvironment CurrentPresentEnvironment();

// The display's key: its names, the identity of its socket where it has a local one (a display
// server started again under the same name is another display), and the boot. Empty when
// nothing names the display or the boot is unknown: such an answer is not kept.
std::string PresentKey(const PresentEnvironment& e);
// $XDG_CACHE_HOME/retrace/present, else ~/.cache/retrace/present; empty without either.
std::string PresentCachePath(const PresentEnvironment& e);

// The answer kept in FILE for KEY: Software or Gpu, nullopt when there is none.
std::optional<PresentPath> ReadKeptPresentPath(const std::string& file, std::string_view key);
// Keeps PATH (Software or Gpu) for KEY in FILE, creating its folder; a failure only loses it.
void KeepPresentPath(const std::string& file, std::string_view key, PresentPath path) noexcept;

}  // namespace retrace::host
