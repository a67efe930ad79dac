// The BIOS calls the program makes, by name. Each one loads the registers of its service
// (machine/bios.h, machine/vesa.h), raises the interrupt through the Pc and hands back what the
// service returns: the cost and the effect are exactly those of the register call.
#pragma once

#include <cstdint>
#include <span>

#include "machine/facts.h"
#include "machine/pc.h"
#include "machine/regs.h"

namespace retrace::machine {

// ---- int 10h ----

// AH=00h: set a video mode (clears its memory, resets CRTC, cursor and DAC).
inline void SetVideoMode(Pc& pc, std::uint8_t mode) {
    Regs r;
    r.set_ah(kVideoSetMode);
    r.set_al(mode);
    pc.Int(kIntVideo, r);
}

// AH=0Fh: the current video mode.
inline std::uint8_t VideoMode(Pc& pc) {
    Regs r;
    r.set_ah(kVideoGetMode);
    pc.Int(kIntVideo, r);
    return r.al();
}

// AH=01h: the cursor's first and last scan line; kCursorOff in the start hides it.
inline void SetCursorShape(Pc& pc, std::uint8_t start, std::uint8_t end) {
    Regs r;
    r.set_ah(kVideoSetCursorShape);
    r.set_ch(start);
    r.set_cl(end);
    pc.Int(kIntVideo, r);
}

// AH=02h: the cursor's cell on page 0, 0-based.
inline void SetCursorPosition(Pc& pc, std::uint8_t row, std::uint8_t column) {
    Regs r;
    r.set_ah(kVideoSetCursorPosition);
    r.set_bh(0);
    r.set_dh(row);
    r.set_dl(column);
    pc.Int(kIntVideo, r);
}

struct CursorCell {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
};
// AH=03h: the cursor's cell on page 0.
inline CursorCell CursorPosition(Pc& pc) {
    Regs r;
    r.set_ah(kVideoGetCursor);
    r.set_bh(0);
    pc.Int(kIntVideo, r);
    return CursorCell{r.dh(), r.dl()};
}

// ---- int 10h, AH=4Fh: the VESA BIOS; each returns AX (kVbeSuccess when it worked) ----

// 4F00h: the controller information into `block`, which the program has at es:di.
inline std::uint16_t VbeControllerInfo(Pc& pc, std::uint16_t es, std::uint16_t di,
                                       std::span<std::uint8_t> block) {
    Regs r;
    r.set_ah(kVideoVbe);
    r.set_al(kVbeControllerInfo);
    r.es = es;
    r.di = di;
    pc.Int(kIntVideo, r, block);
    return r.ax;
}

// 4F01h: the information on `mode` into `block`, at es:di.
inline std::uint16_t VbeModeInfo(Pc& pc, std::uint16_t mode, std::uint16_t es, std::uint16_t di,
                                 std::span<std::uint8_t> block) {
    Regs r;
    r.set_ah(kVideoVbe);
    r.set_al(kVbeModeInfo);
    r.cx = mode;
    r.es = es;
    r.di = di;
    pc.Int(kIntVideo, r, block);
    return r.ax;
}

// 4F02h: set a VESA mode.
inline std::uint16_t VbeSetMode(Pc& pc, std::uint16_t mode) {
    Regs r;
    r.set_ah(kVideoVbe);
    r.set_al(kVbeSetMode);
    r.bx = mode;
    pc.Int(kIntVideo, r);
    return r.ax;
}

// 4F05h: window control, `sub` 0 to set and 1 to get the position (in granularity units) of
// window 0 or 1; returns DX, the position. `far_call` nonzero: through the direct window call at
// that address (from the mode information) instead of int 10h.
inline std::uint16_t VbeWindowControl(Pc& pc, std::uint8_t sub, std::uint8_t window,
                                      std::uint16_t position, std::uint32_t far_call = 0) {
    Regs r;
    if (far_call == 0) {
        r.set_ah(kVideoVbe);
        r.set_al(kVbeWindowControl);
    }
    r.set_bh(sub);
    r.set_bl(window);
    r.dx = position;
    if (far_call != 0) {
        pc.FarCall(far_call, r);
    } else {
        pc.Int(kIntVideo, r);
    }
    return r.dx;
}

// 4F07h, BL=00h: the display starts at pixel `first_pixel` of scan line `first_line`.
inline std::uint16_t VbeSetDisplayStart(Pc& pc, std::uint16_t first_pixel,
                                        std::uint16_t first_line) {
    Regs r;
    r.set_ah(kVideoVbe);
    r.set_al(kVbeDisplayStart);
    r.bx = 0;
    r.cx = first_pixel;
    r.dx = first_line;
    pc.Int(kIntVideo, r);
    return r.ax;
}

// ---- int 11h ----

inline std::uint16_t EquipmentWord(Pc& pc) {
    Regs r;
    pc.Int(kIntEquipment, r);
    return r.ax;
}

// ---- int 15h ----

// AH=86h: waits the given microseconds.
inline void SystemWait(Pc& pc, std::uint32_t microseconds) {
    Regs r;
    r.set_ah(kSystemWait);
    r.cx = static_cast<std::uint16_t>(microseconds >> 16);
    r.dx = static_cast<std::uint16_t>(microseconds & 0xFFFF);
    pc.Int(kIntSystem, r);
}

// ---- int 16h ----

// AH=00h: waits for a key and takes it from the buffer: scan code high, character low.
inline std::uint16_t ReadKeyStroke(Pc& pc) {
    Regs r;
    r.set_ah(kKeyboardRead);
    pc.Int(kIntKeyboard, r);
    return r.ax;
}

// AH=01h: whether a key waits in the buffer (it stays there).
inline bool KeyStrokeWaiting(Pc& pc) {
    Regs r;
    r.set_ah(kKeyboardPeek);
    pc.Int(kIntKeyboard, r);
    return !r.zero;
}

inline constexpr std::uint8_t ScanOf(std::uint16_t stroke) {
    return stroke >> 8;
}
inline constexpr std::uint8_t CharOf(std::uint16_t stroke) {
    return stroke & 0xFF;
}

}  // namespace retrace::machine
