// The language runtime the magazine is linked with: it starts the program, owns its heap, and
// owns every end. At start it keeps every interrupt vector; whatever way the program ends (its
// own exit code, a break, a run-time error, the window's close), it puts them all back and
// silences the sound chip, so that no hook of the program outlives it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/pc.h"

namespace retrace::machine {

inline constexpr int kExitBreak = 255;
inline constexpr int kExitNoCoprocessor = 255;
inline constexpr int kExitHeapOverflow = 203;
inline constexpr int kExitTimeLimit = 124;

// Unwinds from wherever the program ends to Runtime::Run.
struct ProgramExit {
    int code;
};

class Runtime {
  public:
    explicit Runtime(Pc& pc) : pc_(pc) {}

    // Runs the program (its initialisers and main flow) and returns its exit code.
    int Run(const std::function<void()>& program);

    // Runtime start: keeps every interrupt vector for the exit path.
    void Start();
    // The coprocessor check: without an x87 the program ends with 255 before any of its code.
    void CheckCoprocessor();
    [[noreturn]] void Halt(int code);
    // "Runtime error N at SSSS:OOOO" through DOS, then the end with that code.
    [[noreturn]] void RunError(int code, std::uint32_t address);
    // Heap memory that stays allocated until the end; a request that cannot be met is run-time
    // error 203 at the caller's address.
    std::uint8_t* GetMem(std::size_t bytes, std::uint32_t caller);

  private:
    void Cleanup();

    Pc& pc_;
    std::array<InterruptVector, 256> saved_{};
    bool started_ = false;
};

}  // namespace retrace::machine
