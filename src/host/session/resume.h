// The last place read in the window, kept between runs in the user's state folder, and --resume,
// which opens there.
#pragma once

#include <iosfwd>
#include <string>

#include "host/session/options.h"
#include "host/session/places.h"

namespace retrace::host {

// The file that keeps it: $XDG_STATE_HOME/retrace/place where XDG_STATE_HOME is an absolute
// path, else $HOME/.local/state/retrace/place; empty when neither is set.
std::string SavedPlaceFile(const char* xdg_state_home, const char* home);

// Keeps the place's address in `file`, making its missing folders for the user alone; through
// the output writer, so the file is the new place whole or the old one. Throws OutputError.
void SavePlace(const std::string& file, const Place& place);

// The address `file` keeps; empty, with the reason on `say`, when it keeps none or what it holds
// is no place.
std::string SavedPlace(const std::string& file, std::ostream& say);

// The options with --resume's place as --open's, from the state folder the environment names;
// without a place kept, the front door, and standard error says so.
Options Resumed(Options options);

}  // namespace retrace::host
