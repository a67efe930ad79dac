/*
 * Turns the program's port accesses into calls on the VGA and the OPL2, and charges their time to
 * the clock through the Cpu. A device acts at the time the access starts; the charge comes after
 * it, so a handler must not charge first. Where a write can change the picture, the VGA first
 * catches up to the present, so lines already due are drawn from the old state. The status wait
 * gives the same result as polling, but jumps over reads whose outcome is already known.
 */
#include "machine/ports.h"

#include <algorithm>

namespace retrace::machine {
namespace {

// A port that no device decodes reads as the floating data bus.
constexpr std::uint8_t kNoDevice = 0xFF;

}  // namespace

std::uint8_t Ports::In(std::uint16_t port) {
    std::uint8_t value = kNoDevice;
    switch (port) {
        case kPortInputStatus:
            vga_.CatchUp(scheduler_.now());
            value = vga_.InputStatus(scheduler_.now());
            break;
        case kPortCrtcIndex:
            value = vga_.crtc_index();
            break;
        case kPortCrtcData:
            value = vga_.ReadCrtcData();
            break;
        case kPortDacData:
            vga_.CatchUp(scheduler_.now());
            value = vga_.ReadDacData();
            break;
        case kPortOplAddress:
            value = opl_.ReadStatus();
            break;
        default:
            break;
    }
    cpu_.Charge(profile_.port_access);
    return value;
}

void Ports::Out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case kPortCrtcIndex:
            vga_.WriteCrtcIndex(value);
            break;
        case kPortCrtcData:
            vga_.CatchUp(scheduler_.now());
            vga_.WriteCrtcData(value);
            break;
        case kPortDacReadIndex:
            vga_.WriteDacReadIndex(value);
            break;
        case kPortDacWriteIndex:
            // The index byte enters the frame's digest but not its count, which takes data bytes
            // alone.
            writes_.Dac(port, value);
            vga_.WriteDacWriteIndex(value);
            break;
        case kPortDacData:
            vga_.CatchUp(scheduler_.now());
            writes_.Dac(port, value);
            vga_.WriteDacData(value);
            break;
        case kPortOplAddress:
            if (opl_.present()) writes_.Opl(port, value);
            opl_.WriteAddress(value);
            break;
        case kPortOplData:
            if (opl_.present()) writes_.Opl(port, value);
            opl_.WriteData(value, scheduler_.now());
            break;
        default:
            break;
    }
    cpu_.Charge(profile_.port_access);
}

// For the CRTC pair, 1234h selects register 34h and writes 12h to it for a single charge; other
// ports go through Out twice and pay twice.
void Ports::OutWord(std::uint16_t port, std::uint16_t value) {
    if (port == kPortCrtcIndex) {
        vga_.CatchUp(scheduler_.now());
        vga_.WriteCrtcIndex(value & 0xFF);
        vga_.WriteCrtcData(value >> 8);
        cpu_.Charge(profile_.port_access);
        return;
    }
    Out(port, value & 0xFF);
    Out(port + 1, value >> 8);
}

void Ports::WaitInputStatus(std::uint8_t mask, std::uint8_t want) {
    const Time read = profile_.port_access;
    for (;;) {
        vga_.CatchUp(scheduler_.now());
        const bool done = (vga_.InputStatus(scheduler_.now()) & mask) == want;
        // A zero read cost would divide by zero below.
        if (!done && read > 0 && skip_idle_) {
            // Reads at now, now + read, ... see the same bits until the next change; skip those
            // that also end before the next event.
            const Time now = scheduler_.now(), next = scheduler_.next_event();
            const Time change = vga_.NextStatusChange(now);
            // With read = 10, change = now + 25 and next = now + 20: reads at 0, 10 and 20 see the
            // same bits (3), but only the one ending at 10 finishes before the event (1), so one
            // is skipped.
            const std::int64_t same = (change - now - 1) / read + 1;
            const std::int64_t quiet = next > now ? (next - now - 1) / read : 0;
            const std::int64_t skip = std::min(same, quiet);
            if (skip > 0) {
                scheduler_.Skip(static_cast<std::uint64_t>(skip), read);
                continue;
            }
        }
        cpu_.Charge(read);
        if (done) return;
    }
}

}  // namespace retrace::machine
