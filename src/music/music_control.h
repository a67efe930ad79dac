// Music control: the start-up tune, and the end of the music before the program exits.
#pragma once

#include <cstdint>
#include <span>

#include "machine/console.h"
#include "music/hsc_player.h"

namespace retrace::music {

// A tune where it lies in the asset catalogue: the player reads it in place.
using Tune = std::span<const std::uint8_t>;

// The catalogue's IntroTune.
Tune IntroTune();

class MusicControl {
  public:
    MusicControl(HscPlayer& player, machine::Console& console, Tune intro_tune = IntroTune())
        : player_(player), console_(console), intro_tune_(intro_tune) {}

    // The start-up tune plays from the next tick on, behind everything that follows.
    void PlayIntroTune();
    // One second of fading (a third of the way to silence), then the tune stops.
    void EndMusic();

  private:
    HscPlayer& player_;
    machine::Console& console_;
    Tune intro_tune_;
};

}  // namespace retrace::music
