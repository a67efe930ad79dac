// The BIOS services the program calls by register (function numbers in machine/facts.h). Each
// call costs one service call of the profile, beyond any wait it performs.
//
// int 10h, video (AH):
//   00h  AL = mode (03h text, 13h graphics; bit 7 keeps memory)  set mode: clears the mode's
//        memory, resets CRTC, cursor and DAC; other modes are ignored
//   01h  CH = start line (bit 5: off), CL = end line        cursor shape; the VGA BIOS moves a
//                                                           CGA shape (lines 0-7) to 8-15
//   02h  DH = row, DL = column                              cursor position (page 0)
//   03h  -> DH, DL position; CH, CL shape                   cursor
//   0Eh  AL = character                                     teletype: CR, LF, BS; scrolls
//   0Fh  -> AL mode, AH columns, BH = 0                     current mode
//   4Fh  AL = function                                      the VESA BIOS (machine/vesa.h), when
//                                                           the machine has one
// int 11h: -> AX equipment word (bit 1 coprocessor, bits 4-5 an 80x25 colour display)
// int 15h, AH = 86h: CX:DX = microseconds                   wait; CF = 0 (other AH: CF = 1)
// int 16h, keyboard (AH):
//   00h, 10h  -> AH scan code, AL character                 waits for a key, interrupts enabled
//   01h, 11h  -> ZF = 1 no key; else AX as above            the key stays in the buffer
//   02h  -> AL shift flags
// The VESA direct window call (a far call to the address in the mode information).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "machine/bios_data.h"
#include "machine/config.h"
#include "machine/cpu.h"
#include "machine/keyboard.h"
#include "machine/regs.h"
#include "machine/scheduler.h"
#include "machine/vesa.h"
#include "machine/vga.h"

namespace retrace::machine {

class Bios {
  public:
    // Power-on: the VESA BIOS if configured, and text mode 3.
    Bios(const MachineConfig& config, Cpu& cpu, Scheduler& scheduler, BiosDataArea& bios_data,
         Vga& vga, Keyboard& keyboard);
    ~Bios();
    Bios(const Bios&) = delete;
    Bios& operator=(const Bios&) = delete;

    // int 10h, 11h, 15h or 16h; any other number costs a service call and does nothing.
    void Service(std::uint8_t number, Regs& r);
    // int 10h AH=4Fh with ES:DI addressing a buffer of the program's (VESA 4F00h and 4F01h);
    // other calls as Service.
    void Service(std::uint8_t number, Regs& r, std::span<std::uint8_t> es_di);
    void FarCall(std::uint32_t address, Regs& r);

    // For DOS's output on the screen and what DOS leaves there.
    void Teletype(char c);
    void SetCursorPosition(std::uint8_t row, std::uint8_t column);

    const VesaBios* vesa() const { return vesa_.get(); }

  private:
    void VideoService(Regs& r);
    void KeyboardService(Regs& r);
    void SetMode(std::uint8_t mode);
    void SetCursorShape(std::uint8_t start, std::uint8_t end);

    const CostProfile& profile_;
    bool has_fpu_;
    bool skip_idle_;
    Cpu& cpu_;
    Scheduler& scheduler_;
    BiosDataArea& bios_data_;
    Vga& vga_;
    Keyboard& keyboard_;
    std::unique_ptr<VesaBios> vesa_;
    // The operation count just after the last keyboard poll that found the buffer empty.
    std::uint64_t last_idle_poll_ = ~0ull;
};

}  // namespace retrace::machine
