/*
 * Hands the catalogue's tune to the player, and ends playback with a short, timed fade.
 */
#include "music/music_control.h"

#include "assets/catalogue.h"

namespace retrace::music {
namespace {

constexpr std::uint16_t kEndFadeMilliseconds = 1000;

}  // namespace

Tune IntroTune() {
    const assets::Asset& a = assets::Get(assets::Id::IntroTune);
    return {a.data, a.size};
}

void MusicControl::PlayIntroTune() {
    player_.HscPlay(intro_tune_.data(), intro_tune_.size());
}

void MusicControl::EndMusic() {
    player_.HscFadeOut();
    // The fade steps only on timer ticks, about 18 in this wait, so HscStop, which unhooks the
    // tick, must come after.
    console_.Delay(kEndFadeMilliseconds);
    player_.HscStop();
    player_.HscRelease();
}

}  // namespace retrace::music
