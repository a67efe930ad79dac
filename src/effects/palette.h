// The lowest layer of the effects: the DAC and the vertical retrace, straight through the ports.
// A DAC entry has three 6-bit components; a PaletteBuffer holds all 256 entries as red, green,
// blue bytes in index order (768 bytes, entry i at byte 3i).
#pragma once

#include <array>
#include <cstdint>

#include "machine/pc.h"

namespace retrace::effects {

using PaletteBuffer = std::array<std::uint8_t, 768>;

// Returns just after a vertical retrace has begun; a retrace already in progress is let pass.
void WaitRetraceStart(machine::Pc& pc);
// Index to 3C8h, then red, green, blue to 3C9h; the DAC keeps the low 6 bits of each.
void SetDacEntry(machine::Pc& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue);
// Waits through the BIOS wait service (int 15h AH=86h), ms * 1000 microseconds.
void DelayMilliseconds(machine::Pc& pc, std::uint16_t ms);

}  // namespace retrace::effects
