// The BIOS data area, segment 0040h: 256 bytes of ordinary memory that the BIOS keeps its state
// in (the keyboard buffer and its head and tail, the tick count, the video mode, the cursor) and
// that the program may read and write itself. The offsets are in machine/facts.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/facts.h"

namespace retrace::machine {

class BiosDataArea {
  public:
    // Offsets wrap within the 256 bytes, as the segment's first 256 bytes are all there is.
    std::uint8_t byte(std::uint16_t offset) const { return bytes_[offset & kOffsetMask]; }
    void set_byte(std::uint16_t offset, std::uint8_t value) {
        bytes_[offset & kOffsetMask] = value;
    }
    std::uint8_t* at(std::uint16_t offset) { return &bytes_[offset & kOffsetMask]; }
    // Little-endian words, as the CPU reads them.
    std::uint16_t word(std::uint16_t offset) const {
        return static_cast<std::uint16_t>(byte(offset) | byte(offset + 1) << 8);
    }
    void set_word(std::uint16_t offset, std::uint16_t value) {
        set_byte(offset, value & 0xFF);
        set_byte(offset + 1, value >> 8);
    }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    static constexpr std::uint16_t kOffsetMask = kBiosDataSize - 1;
    std::array<std::uint8_t, kBiosDataSize> bytes_{};
};

}  // namespace retrace::machine
