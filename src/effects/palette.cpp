/*
 * Drives the VGA DAC and the retrace status bit through the machine's ports and turns millisecond
 * delays into microsecond waits, keeping no state between calls.
 */
#include "effects/palette.h"

#include "machine/services.h"

namespace retrace::effects {

using machine::kStatusVerticalRetrace;

void WaitRetraceStart(machine::Pc& pc) {
    // Without this first wait, a call made in mid-retrace would return at once, with part of the
    // retrace gone.
    pc.WaitInputStatus(kStatusVerticalRetrace, 0);
    pc.WaitInputStatus(kStatusVerticalRetrace, kStatusVerticalRetrace);
}

void SetDacEntry(machine::Pc& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue) {
    pc.Out(machine::kPortDacWriteIndex, index);
    pc.Out(machine::kPortDacData, red);
    pc.Out(machine::kPortDacData, green);
    pc.Out(machine::kPortDacData, blue);
}

void DelayMilliseconds(machine::Pc& pc, std::uint16_t ms) {
    const std::uint32_t us = static_cast<std::uint32_t>(ms) * 1000u;
    machine::SystemWait(pc, us);
}

}  // namespace retrace::effects
