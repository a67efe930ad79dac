// The writes to the DAC's ports (3C8h, 3C9h) and to the OPL2 (388h, 389h) since the last
// displayed frame completed: how many data bytes each took, and a digest of every byte written
// in order, with the port it went to. A frame carries both, so that a change in what a frame
// wrote to the DAC or the chip shows in that frame, not only where it changes the picture or the
// sound.
//
// Calls:
//   Dac(port, value)   a write to 3C8h or 3C9h
//   Opl(port, value)   a write to 388h or 389h of a card that is present
//   Take()             the frame's counts and digests; the next frame starts from nothing
#pragma once

#include <cstdint>

#include "machine/facts.h"

namespace retrace::machine {

// 32-bit FNV-1a: one multiply a byte, and every byte and its order count.
inline constexpr std::uint32_t kFnvOffsetBasis = 2'166'136'261u;
inline constexpr std::uint32_t kFnvPrime = 16'777'619u;

struct FrameWrites {
    std::uint32_t dac_writes = 0;  // bytes written to 3C9h
    std::uint32_t opl_writes = 0;  // bytes written to 389h
    std::uint32_t dac_digest = kFnvOffsetBasis;
    std::uint32_t opl_digest = kFnvOffsetBasis;
};

class PortWrites {
  public:
    void Dac(std::uint16_t port, std::uint8_t value) {
        if (port == kPortDacData) ++writes_.dac_writes;
        writes_.dac_digest = Mix(Mix(writes_.dac_digest, port & 0xFF), value);
    }
    void Opl(std::uint16_t port, std::uint8_t value) {
        if (port == kPortOplData) ++writes_.opl_writes;
        writes_.opl_digest = Mix(Mix(writes_.opl_digest, port & 0xFF), value);
    }
    FrameWrites Take() {
        const FrameWrites taken = writes_;
        writes_ = FrameWrites{};
        return taken;
    }

  private:
    static constexpr std::uint32_t Mix(std::uint32_t digest, std::uint8_t byte) {
        return (digest ^ byte) * kFnvPrime;
    }

    FrameWrites writes_;
};

}  // namespace retrace::machine
