// The interrupt vector table (0000:0000): 256 vectors, each a segment:offset and the code there,
// a C++ callable. At power-on every vector points at the BIOS's IRET; the BIOS's own handlers
// (timer, keyboard) take theirs as their devices are built.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/facts.h"

namespace retrace::machine {

struct InterruptVector {
    std::uint32_t address = 0;      // segment:offset, for comparison and display
    std::function<void()> handler;  // the code at that address
};

// BIOS entry points of the default vectors, as a real BIOS places them.
inline constexpr std::uint32_t kBiosTimerEntry = 0xF000FEA5;
inline constexpr std::uint32_t kBiosKeyboardEntry = 0xF000E987;
inline constexpr std::uint32_t kBiosIret = 0xF000FF53;
// Where the program's own handlers are placed: each one 16 bytes on from the last.
inline constexpr std::uint32_t kProgramHandlers = 0x20000000;
inline constexpr std::uint32_t kProgramHandlerSpacing = 0x10;

class VectorTable {
  public:
    VectorTable() {
        for (auto& v : vectors_) v = InterruptVector{kBiosIret, [] {}};
    }
    const InterruptVector& operator[](std::uint8_t number) const { return vectors_[number]; }
    void Set(std::uint8_t number, InterruptVector vector) { vectors_[number] = std::move(vector); }
    // Calls the code the vector points at (a copy of it: the code may replace the vector).
    void Call(std::uint8_t number) const {
        const auto handler = vectors_[number].handler;
        if (handler) handler();
    }
    // A vector for a handler of the program's, with an address of its own.
    InterruptVector Make(std::function<void()> handler) {
        const std::uint32_t address = next_address_;
        next_address_ += kProgramHandlerSpacing;
        return InterruptVector{address, std::move(handler)};
    }

  private:
    std::array<InterruptVector, kVectorCount> vectors_{};
    std::uint32_t next_address_ = kProgramHandlers;
};

}  // namespace retrace::machine
