// CPU registers as the BIOS and DOS services take and return them.
#pragma once

#include <cstdint>

namespace retrace::machine {

// Carries register values into a service and its results back out, since callers pass it by
// reference and then read the same object. The 16-bit fields are the only storage; the byte
// accessors compute their halves from them, so both views always agree. Everything starts at zero,
// so a register the caller leaves unset has a defined value.
struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0;
    bool carry = false;
    bool zero = false;

    std::uint8_t ah() const { return ax >> 8; }
    std::uint8_t al() const { return ax & 0xFF; }
    std::uint8_t bh() const { return bx >> 8; }
    std::uint8_t bl() const { return bx & 0xFF; }
    std::uint8_t ch() const { return cx >> 8; }
    std::uint8_t cl() const { return cx & 0xFF; }
    std::uint8_t dh() const { return dx >> 8; }
    std::uint8_t dl() const { return dx & 0xFF; }
    // Replaces one half and keeps the other: with ax 1234h, set_ah(56h) gives 5634h and
    // set_al(56h) gives 1256h.
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>(v << 8 | (ax & 0xFF)); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>(v << 8 | (bx & 0xFF)); }
    void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    void set_ch(std::uint8_t v) { cx = static_cast<std::uint16_t>(v << 8 | (cx & 0xFF)); }
    void set_cl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
    void set_dh(std::uint8_t v) { dx = static_cast<std::uint16_t>(v << 8 | (dx & 0xFF)); }
    void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

}  // namespace retrace::machine
