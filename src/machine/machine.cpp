/*
 * Builds the parts, wires them to each other and starts the machine. PowerOn comes last because it
 * already polls the host and schedules input.
 */
#include "machine/machine.h"

namespace retrace::machine {

// Construction follows the order of declaration in the class, not this list. With no host, the
// sound chip is told not to render.
MachineParts::MachineParts(const MachineConfig& c, HostLink* host)
    : config(c),
      vga(c.compose_pixels, c.draw_every_line),
      opl(c.has_sound_card, host && host->WantsAudio(), c.opl_emulator, c.log_opl_writes),
      timer(scheduler, bios_data, vectors),
      keyboard(scheduler, bios_data, vectors),
      cpu(config, scheduler, vectors, vga, opl, timer, keyboard, port_writes, host),
      ports(config, cpu, scheduler, vga, opl, port_writes),
      memory(config, cpu, scheduler, vga, bios_data),
      bios(config, cpu, scheduler, bios_data, vga, keyboard),
      dos(config, cpu, vectors, bios, vga, host) {}

Machine::Machine(const MachineConfig& config, HostLink* host)
    : MachineParts(config, host), Pc(cpu, ports, memory, bios, dos, vectors) {
    cpu.PowerOn();
}

}  // namespace retrace::machine
