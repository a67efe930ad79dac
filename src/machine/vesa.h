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
inline constexpr std::uint16_t kVbeVersion = 0x0200;
inline constexpr std::size_t kVbeInfoSize = 512;
inline constexpr std::size_t kVbe1InfoSize = 256;
inline constexpr std::size_t kVbeModeInfoSize = 256;
inline constexpr std::uint32_t kVbeWindowGranularity = 4 * 1024;
inline constexpr std::uint32_t kVbeWindowSize = 64 * 1024;
inline constexpr std::uint16_t kVbeWindowSegment = 0xA000;
inline constexpr std::uint16_t kVbeModeKeepMemory = 0x8000;
inline constexpr std::uint16_t kVbeModeLinear = 0x4000;
inline constexpr std::uint16_t kVbeModeNumberMask = 0x01FF;
inline constexpr std::uint16_t kVbeModeListEnd = 0xFFFF;

// The direct window call's entry, as the mode information gives it (segment:offset).
inline constexpr std::uint32_t kVbeWindowFunctionAddress = 0xC0004F05;

// Offsets in the controller information block.
inline constexpr std::size_t kVbeInfoSignature = 0;      // "VESA"
inline constexpr std::size_t kVbeInfoVersion = 4;        // BCD, 0200h
inline constexpr std::size_t kVbeInfoOemString = 6;      // far pointer
inline constexpr std::size_t kVbeInfoCapabilities = 10;  // 32 bits: 0 = 6-bit DAC, VGA-compatible
inline constexpr std::size_t kVbeInfoModeList = 14;      // far pointer to 16-bit modes, FFFFh ends
inline constexpr std::size_t kVbeInfoTotalMemory = 18;   // in 64 KB blocks
inline constexpr std::size_t kVbeInfoOemRevision = 20;
inline constexpr std::size_t kVbeInfoVendorName = 22;       // far pointer
inline constexpr std::size_t kVbeInfoProductName = 26;      // far pointer
inline constexpr std::size_t kVbeInfoProductRevision = 30;  // far pointer
inline constexpr std::size_t kVbeInfoReserved = 34;         // VBE 2.0: the mode list is placed here
inline constexpr std::size_t kVbeInfoOemData = 256;         // VBE 2.0: the strings are placed here

// Offsets in the mode information block.
inline constexpr std::size_t kModeInfoAttributes = 0;
inline constexpr std::size_t kModeInfoWindowAAttributes = 2;
inline constexpr std::size_t kModeInfoWindowBAttributes = 3;
inline constexpr std::size_t kModeInfoGranularity = 4;  // KB
inline constexpr std::size_t kModeInfoWindowSize = 6;   // KB
inline constexpr std::size_t kModeInfoWindowASegment = 8;
inline constexpr std::size_t kModeInfoWindowBSegment = 10;
inline constexpr std::size_t kModeInfoWindowFunction = 12;  // far pointer
inline constexpr std::size_t kModeInfoBytesPerLine = 16;
inline constexpr std::size_t kModeInfoWidth = 18;
inline constexpr std::size_t kModeInfoHeight = 20;
inline constexpr std::size_t kModeInfoCharWidth = 22;
inline constexpr std::size_t kModeInfoCharHeight = 23;
inline constexpr std::size_t kModeInfoPlanes = 24;
inline constexpr std::size_t kModeInfoBitsPerPixel = 25;
inline constexpr std::size_t kModeInfoBanks = 26;
inline constexpr std::size_t kModeInfoMemoryModel = 27;
inline constexpr std::size_t kModeInfoBankSize = 28;
inline constexpr std::size_t kModeInfoImagePages = 29;
inline constexpr std::size_t kModeInfoReserved = 30;

// Mode attributes: supported, extended information present, colour, graphics (windowed, no
// linear frame buffer, VGA-compatible registers).
inline constexpr std::uint16_t kModeAttributes = 0x001B;
// Window attributes: present, readable, writable.
inline constexpr std::uint8_t kWindowAttributes = 0x07;
inline constexpr std::uint8_t kMemoryModelPackedPixel = 4;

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
