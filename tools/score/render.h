// Rendering HSC modules through AdPlug's HSC player on an emulated OPL2: the independent player
// that scores are checked against and listened to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Copl;

namespace retrace::score {

inline constexpr double kTicksPerSecond = 18.2;  // BIOS timer tick, the player's only clock
inline constexpr int kDefaultSampleRate = 44100;

enum class Emulator { kMame, kNuked };

// Where a tune's arrangement starts repeating, in player ticks.
struct LoopInfo {
    long intro_ticks = 0;   // ticks before the loop first starts
    long loop_ticks = 0;    // ticks of one pass through the loop
    int loop_position = 0;  // order position the loop starts at
};

// Steps the reference player tick by tick until its (order position, row, speed) repeats.
// Empty when the player refuses the module or no repeat shows within `max_ticks`.
std::optional<LoopInfo> FindLoop(const std::vector<std::uint8_t>& hsc, long max_ticks = 200000);

// Plays `ticks` ticks of the module on `opl`, calling `after_tick(tick)` after each. False when
// the player refuses the module.
bool Play(const std::vector<std::uint8_t>& hsc, Copl& opl, long ticks,
          const std::function<void(long)>& after_tick);

// Mono 16-bit samples of `ticks` player ticks. Empty when the player refuses the module.
// `silent_channels` has bit c set for each channel c (0-8) whose key-on is held back, so a
// composer can listen to the others alone.
std::vector<std::int16_t> Render(const std::vector<std::uint8_t>& hsc, long ticks,
                                 int sample_rate = kDefaultSampleRate,
                                 Emulator emulator = Emulator::kMame, unsigned silent_channels = 0);

// The magnitude at which the emulator clamps its output; a tune stays below it.
int ClipLevel(Emulator emulator);

// Samples per tick is fractional; tick t starts at this sample.
long TickStartSample(long tick, int sample_rate);

}  // namespace retrace::score
