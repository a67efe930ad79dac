// What DOS shows when the reader has started the magazine from its prompt: the machine's text
// screen at the start of a run (machine::MachineConfig::screen_at_start).
#pragma once

#include <string_view>

namespace retrace::shell {

inline constexpr std::string_view kDosScreenAtStart =
    "\nC:\\>cd \\mags\\retrace\n\nC:\\MAGS\\RETRACE>retrace\n";

}  // namespace retrace::shell
