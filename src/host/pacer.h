// Pacing virtual time against a wall clock, for the hosts a person watches: the machine runs no
// further ahead of wall time than one frame, and never races to catch up after a stall.
#pragma once

#include <cstdint>

#include "machine/time.h"

namespace retrace::host {

// Wall time in nanoseconds, from any fixed origin (the host's steady clock).
using WallNanoseconds = std::int64_t;

class Pacer {
  public:
    // Behind wall time by more than this (a debugger, a suspended laptop, a browser tab in the
    // background), the pacer resynchronises instead of racing to catch up.
    static constexpr WallNanoseconds kMaxLag = 250'000'000;

    explicit Pacer(WallNanoseconds wall_start) : origin_(wall_start) {}

    // How long to wait from wall_now until virtual time `virtual_now` is due; 0 when it is due
    // already. A lag beyond kMaxLag moves the origin so that virtual_now is due at wall_now.
    WallNanoseconds Wait(machine::Time virtual_now, WallNanoseconds wall_now);

    // The wall time at which virtual time 0 is due.
    WallNanoseconds origin() const { return origin_; }

  private:
    WallNanoseconds origin_;
};

}  // namespace retrace::host
