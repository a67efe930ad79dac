// The DOS services the program uses (int 21h; function numbers in machine/facts.h). Each call
// costs one service call of the profile.
//   AH=25h  SetVector(number, vector)   set an interrupt vector
//   AH=35h  GetVector(number)           get one
//   AH=40h  Write(text)                 on standard output: to the screen through the BIOS's
//                                       teletype, and to the host
// MakeVector gives a handler of the program's an address of its own, as the linker places code.
// Built with the machine, DOS has left its screen: the configured lines in the normal
// attribute, the cursor at the start of the line below.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "machine/bios.h"
#include "machine/config.h"
#include "machine/cpu.h"
#include "machine/host_link.h"
#include "machine/vectors.h"
#include "machine/vga.h"

namespace retrace::machine {

class Dos {
  public:
    Dos(const MachineConfig& config, Cpu& cpu, VectorTable& vectors, Bios& bios, Vga& vga,
        HostLink* host);
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // int 21h by register: the calls above are made through their own functions; this costs the
    // service call.
    void Service(Regs& r);
    void SetVector(std::uint8_t number, const InterruptVector& vector);
    InterruptVector GetVector(std::uint8_t number);
    void Write(std::string_view text);
    InterruptVector MakeVector(std::function<void()> handler) {
        return vectors_.Make(std::move(handler));
    }

  private:
    void LeaveScreen(std::string_view lines);

    const CostProfile& profile_;
    Cpu& cpu_;
    VectorTable& vectors_;
    Bios& bios_;
    Vga& vga_;
    HostLink* host_;
};

}  // namespace retrace::machine
