// Our player on a fresh machine with a sound card, and the means to let the timer tick.
#pragma once

#include <cstdint>

#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "music/hsc_player.h"

namespace retrace::testing {

inline machine::MachineConfig SoundCardConfig(bool log_opl_writes = false) {
    machine::MachineConfig config;
    config.has_sound_card = true;
    config.compose_pixels = false;
    config.log_opl_writes = log_opl_writes;
    return config;
}

struct PlayerMachine {
    explicit PlayerMachine(const machine::MachineConfig& config = SoundCardConfig()) : pc(config) {}

    static constexpr machine::Time kTickStep = 5 * machine::kMillisecond;

    // Lets the clock run until `count` more timer ticks have been taken (and their int 1Ch
    // handlers have run to the end).
    void RunTicks(std::uint64_t count) {
        const std::uint64_t target = pc.timer().ticks() + count;
        while (pc.timer().ticks() < target) pc.WaitUntil(pc.now() + kTickStep);
    }
    const std::array<std::uint8_t, 256>& registers() const { return pc.opl().registers(); }

    machine::Machine pc;
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    music::HscPlayer player{pc, console};
};

}  // namespace retrace::testing
