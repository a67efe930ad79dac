// The whole virtual PC, built from its devices: what a host or a test constructs. The program is
// handed the Pc it is (machine/pc.h); the host uses the rest: the clock, input, sound, and
// read-only views of the devices, each through its own header.
//
//   scheduler  the clock and the one queue of timed events (machine/scheduler.h)
//   timer      the PIT's channel 0, int 08h and 1Ch (machine/timer.h)
//   keyboard   the controller, typematic repeat, int 09h, the BIOS's buffer (machine/keyboard.h)
//   cpu        the interrupt flag; events served between operations (machine/cpu.h)
//   ports      VGA and OPL2 ports (machine/ports.h)
//   memory     BIOS data, text and graphics memory, the heap (machine/memory.h)
//   bios, dos  the services by register (machine/bios.h, machine/vesa.h, machine/dos.h)
//   vga, opl   the adapter and the sound chip (machine/vga.h, machine/opl2.h)
#pragma once

#include <cstdint>
#include <span>

#include "machine/bios.h"
#include "machine/bios_data.h"
#include "machine/config.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/host_link.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/opl2.h"
#include "machine/pc.h"
#include "machine/port_writes.h"
#include "machine/ports.h"
#include "machine/scheduler.h"
#include "machine/timer.h"
#include "machine/vectors.h"
#include "machine/vga.h"

namespace retrace::machine {

// The devices, in the order they are built: each is given, by reference, those it uses.
struct MachineParts {
    MachineParts(const MachineConfig& c, HostLink* host);

    MachineConfig config;
    Scheduler scheduler;
    BiosDataArea bios_data;
    VectorTable vectors;
    Vga vga;
    Opl2 opl;
    PortWrites port_writes;
    Timer timer;
    Keyboard keyboard;
    Cpu cpu;
    Ports ports;
    Memory memory;
    Bios bios;
    Dos dos;
};

// The parts come first, so that the Pc face is built on devices that exist.
class Machine : private MachineParts, public Pc {
  public:
    explicit Machine(const MachineConfig& config, HostLink* host = nullptr);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- the host's face ----
    Time now() const { return scheduler.now(); }
    // Input from outside (tests, hosts): scheduled at the given virtual time, at least now.
    void ScheduleInput(const InputEvent& event) { cpu.ScheduleInput(event); }
    // Hands the host the sound rendered up to now (at the end of a run).
    void FlushAudio() { cpu.FlushAudio(); }
    // The program has ended and its clean-up is running.
    bool ending() const { return cpu.ending(); }

    // ---- read-only views of the devices ----
    const MachineConfig& config() const { return MachineParts::config; }
    const CostProfile& profile() const { return *MachineParts::config.profile; }
    std::uint64_t operations() const { return scheduler.operations(); }
    const Vga& vga() const { return MachineParts::vga; }
    const Opl2& opl() const { return MachineParts::opl; }
    const Timer& timer() const { return MachineParts::timer; }
    const Keyboard& keyboard() const { return MachineParts::keyboard; }
    std::span<const std::uint8_t> bios_data() const { return MachineParts::bios_data.bytes(); }
    const VesaBios* vesa() const { return bios.vesa(); }
    // A test's hand on the adapter, to set up a state without going through the program's calls.
    Vga& vga_for_test() { return MachineParts::vga; }
};

}  // namespace retrace::machine
