// What each machine operation costs in virtual time. The clock moves only by these.
#pragma once

#include <array>
#include <string_view>

#include "machine/time.h"

namespace retrace::machine {

struct CostProfile {
    std::string_view name;
    std::string_view description;
    Time port_access;      // one IN or OUT, 8 or 16 bits
    Time service_call;     // one BIOS or DOS interrupt service, beyond any wait it performs
    Time video_byte;       // one byte written to or read from video memory
    Time video_dword;      // one four-byte transfer to or from video memory
    Time delay_iteration;  // one pass of the console's calibrated delay loop
};

// A 486-class PC with a local-bus VGA: the per-line DAC writes of the raster bars fit inside a
// 6.4 us horizontal blank, and the intro melt's 6,304,320 byte writes last about a second.
inline constexpr CostProfile kProfile486{"486",
                                         "486-class PC with a local-bus VGA (default)",
                                         1 * kMicrosecond,
                                         5 * kMicrosecond,
                                         150 * kNanosecond,
                                         300 * kNanosecond,
                                         1 * kMicrosecond};
// An ISA VGA: each video-memory access waits for the 8 MHz bus, about 1 us a byte.
inline constexpr CostProfile kProfileIsa{
    "isa",
    "386 with an 8-bit ISA VGA: video memory about seven times slower",
    1 * kMicrosecond,
    5 * kMicrosecond,
    1 * kMicrosecond,
    2 * kMicrosecond,
    1 * kMicrosecond};
// Video memory free: the picture effects run as fast as the display allows.
inline constexpr CostProfile kProfileInstant{
    "instant",
    "video memory costs nothing; ports and services as on the 486",
    1 * kMicrosecond,
    5 * kMicrosecond,
    0,
    0,
    1 * kMicrosecond};

inline constexpr std::array<const CostProfile*, 3> kProfiles = {&kProfile486, &kProfileIsa,
                                                                &kProfileInstant};

}  // namespace retrace::machine
