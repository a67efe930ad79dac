// The timer: channel 0 of the PIT, which counts 1,193,182 Hz down from 65536 and raises IRQ 0 at
// each zero (18.2065 times a second), and the BIOS's int 08h handler, which adds one to the tick
// count at 0040:006Ch (rolling over at midnight) and calls the program's hook at int 1Ch.
//
// Calls:
//   Tick()         the scheduler's TimerTick: the count reached zero; an IRQ 0 request is raised
//   requested()    an IRQ 0 request waits to be taken (one at most: later ones merge into it)
//   Acknowledge()  the request is taken; the CPU then calls vector 08h
//   ticks()        zeros reached since power-on
#pragma once

#include <cstdint>

#include "machine/bios_data.h"
#include "machine/scheduler.h"
#include "machine/time.h"
#include "machine/vectors.h"

namespace retrace::machine {

inline constexpr std::int64_t kPitInputHz = 1'193'182;
inline constexpr std::int64_t kPitDivisor = 65'536;
// The BIOS's tick counter rolls over at midnight, after 1800B0h ticks.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

class Timer {
  public:
    // Schedules the first zero and points vector 08h at the BIOS's handler.
    Timer(Scheduler& scheduler, BiosDataArea& bios_data, VectorTable& vectors);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void Tick();
    bool requested() const { return request_; }
    void Acknowledge() { request_ = false; }
    std::uint64_t ticks() const { return ticks_; }

    // The moment of the tick-th zero.
    static Time TickTime(std::uint64_t tick);

  private:
    void Interrupt();  // int 08h

    Scheduler& scheduler_;
    BiosDataArea& bios_data_;
    VectorTable& vectors_;
    std::uint64_t ticks_ = 0;
    bool request_ = false;
};

}  // namespace retrace::machine
