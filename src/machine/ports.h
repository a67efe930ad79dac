// The I/O ports the machine decodes: the VGA's DAC (3C7h-3C9h), CRTC (3D4h, 3D5h) and input
// status (3DAh), and the OPL2 at 388h and 389h (port numbers in machine/facts.h). Each access
// costs one port access of the profile; ports nobody decodes read FFh and drop writes. Writes to
// the DAC and the chip are tallied for the frame being scanned (machine/port_writes.h).
//
// Calls:
//   In(port), Out(port, value)   one access each
//   OutWord(port, value)         one 16-bit OUT: the low byte to port, the high byte to port + 1
//                                (CRTC index and data in one access)
//   WaitInputStatus(mask, want)  exactly `while ((In(3DAh) & mask) != want) {}` and its final
//                                read, each read one access; reads that cannot see a change are
//                                skipped over
#pragma once

#include <cstdint>

#include "machine/config.h"
#include "machine/cpu.h"
#include "machine/opl2.h"
#include "machine/port_writes.h"
#include "machine/scheduler.h"
#include "machine/vga.h"

namespace retrace::machine {

class Ports {
  public:
    Ports(const MachineConfig& config, Cpu& cpu, Scheduler& scheduler, Vga& vga, Opl2& opl,
          PortWrites& writes)
        : profile_(*config.profile),
          skip_idle_(config.skip_idle),
          cpu_(cpu),
          scheduler_(scheduler),
          vga_(vga),
          opl_(opl),
          writes_(writes) {}
    Ports(const Ports&) = delete;
    Ports& operator=(const Ports&) = delete;

    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    void OutWord(std::uint16_t port, std::uint16_t value);
    void WaitInputStatus(std::uint8_t mask, std::uint8_t want);

  private:
    const CostProfile& profile_;
    bool skip_idle_;
    Cpu& cpu_;
    Scheduler& scheduler_;
    Vga& vga_;
    Opl2& opl_;
    PortWrites& writes_;
};

}  // namespace retrace::machine
