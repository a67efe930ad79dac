// The VESA BIOS Extensions 2.0 of the virtual adapter: controller and mode information, the
// banked 256-colour modes seen through the 64 KB window at A000h, window control (int 10h and
// the direct far call) and the display start. Present only when the machine is configured with
// it; without it int 10h AH=4Fh leaves registers and buffers as they are.
//
// Services (int 10h, AH = 4Fh, AL = function); AX returns 004Fh on success, 014Fh on failure:
//   4F00h  ES:DI = info block   controller information: 512 bytes when the block starts with
//                               "VBE2", else the 256 bytes of a VBE 1.x block
//   4F01h  CX = mode, ES:DI     mode information, 256 bytes
//   4F02h  BX = mode            set mode; bit 15 keeps the adapter's memory, bit 14 (linear frame
//                               buffer) is refused; numbers below 100h are the VGA's own modes
//   4F03h                       BX = current mode
//   4F05h  BH = 0 set / 1 get, BL = window, DX = position in granularity units
//   4F07h  BL = 00h or 80h set (CX = first pixel, DX = first scan line), 01h get
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "machine/facts.h"
#include "machine/regs.h"
#include "machine/vga.h"

namespace retrace::machine {

// The function numbers (kVbe*) are in machine/facts.h.
struct VesaModeSpec {
    std::uint16_t number;
    std::uint16_t width;
    std::uint16_t height;
};
// The 256-colour modes the adapter offers, in the order its mode list gives them.
inline constexpr std::array<VesaModeSpec, 6> kVesaModes = {{
    {0x100, 640, 400},
    {0x101, 640, 480},
    {0x103, 800, 600},
    {0x105, 1024, 768},
    {0x107, 1280, 1024},
    {0x120, 1600, 1200},
}};

class VesaBios {
  public:
    // set_vga_mode: the BIOS's own mode set, for 4F02h with a VGA mode number.
    VesaBios(Vga& vga, std::function<void(std::uint8_t)> set_vga_mode);

    // int 10h with AH = 4Fh. es_di: the bytes that ES:DI addresses (what 4F00h and 4F01h fill;
    // empty when the caller gave none), and r.es:r.di their real-mode address.
    void Service(Regs& r, std::span<std::uint8_t> es_di);
    // The direct window call (far call to kVbeWindowFunctionAddress): the inputs of 4F05h.
    void WindowCall(Regs& r) { WindowControl(r); }

    // Calls of the window function, through int 10h or directly: for tests counting bank moves.
    std::uint64_t window_moves() const { return window_moves_; }

  private:
    void ControllerInfo(Regs& r, std::span<std::uint8_t> block);
    void ModeInfo(Regs& r, std::span<std::uint8_t> block);
    void SetMode(Regs& r);
    void WindowControl(Regs& r);
    void DisplayStart(Regs& r);

    Vga& vga_;
    std::function<void(std::uint8_t)> set_vga_mode_;
    std::uint64_t window_moves_ = 0;
};

}  // namespace retrace::machine
