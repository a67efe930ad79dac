// How a machine is built: its cost profile, its equipment, and what it shows before the program.
#pragma once

#include <cstddef>
#include <string_view>

#include "machine/costs.h"
#include "machine/opl2.h"
#include "machine/time.h"

namespace retrace::machine {

struct MachineConfig {
    const CostProfile* profile = &kProfile486;
    bool compose_pixels = true;
    bool has_fpu = true;
    bool has_sound_card = true;
    OplEmulator opl_emulator = OplEmulator::Nuked;
    bool log_opl_writes = false;
    std::size_t heap_bytes = 256 * 1024;  // free conventional memory left to the heap
    Time time_limit = 0;                  // 0: none
    bool vesa = false;                    // a VESA BIOS (VBE 2.0, banked 256-colour modes)
    // What DOS left on the text screen when it started the program, lines ending in '\n'; the
    // cursor stands at the start of the line after the last.
    std::string_view screen_at_start;
    // Jump over polls and delay passes that cannot see a change. Off only to prove, in tests,
    // that the jumps give exactly what spinning gives.
    bool skip_idle = true;
    // Draw every displayed line afresh in every frame. On only to prove, in tests, that drawing
    // just the lines whose inputs changed gives the same frames.
    bool draw_every_line = false;
};

}  // namespace retrace::machine
