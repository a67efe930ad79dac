// Virtual time. The machine keeps one clock, counted in picoseconds: fine enough that every cost
// of the profile is a whole number and the scan-line arithmetic of both VGA dot clocks is exact to
// a picosecond per line, and wide enough (64 bits) for months of virtual time.
#pragma once

#include <cstdint>

namespace retrace::machine {

using Time = std::int64_t;
// Products of a time and a clock rate need more than 64 bits before they are divided.
__extension__ typedef __int128 Wide;

inline constexpr Time kPicosecond = 1;
inline constexpr Time kNanosecond = 1'000;
inline constexpr Time kMicrosecond = 1'000'000;
inline constexpr Time kMillisecond = 1'000'000'000;
inline constexpr Time kSecond = 1'000'000'000'000;

// t * numerator / denominator without overflow for any t of a run (t < 2^63 / numerator fails for
// the OPL's 49,716 Hz after a few days, so split t into whole seconds and a remainder).
constexpr std::int64_t ScaleTime(Time t, std::int64_t rate_hz) {
    return (t / kSecond) * rate_hz + (t % kSecond) * rate_hz / kSecond;
}

}  // namespace retrace::machine
