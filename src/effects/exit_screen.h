// The closing screen: the exit picture in mode 13h until a key, then the curtain fade (to white,
// the curtain step, a grey ramp over colours 1-64, to black) and text mode 3. The fades work on
// the whole DAC through the graphics library's palette operations and its working palette
// buffer; entry 0 keeps its colour throughout.
#pragma once

#include <cstdint>
#include <span>

#include "assets/catalogue.h"
#include "effects/palette.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/pc.h"

namespace retrace::effects {

// A fade is 64 frames, counted 63 down to 0; each moves every component of entries 1-255 one
// step towards its end value, so every component has arrived after 63.
inline constexpr std::uint16_t kFadeFirstFrame = 63;
inline constexpr std::uint16_t kFadeFirstEntry = 1;
inline constexpr std::uint16_t kFadeLastEntry = 255;
inline constexpr std::uint8_t kComponentWhite = 63;
inline constexpr std::uint8_t kComponentBlack = 0;
// The curtain: bands of 32 columns across modeMaxX, column j of band b in colour 2b + j + 1.
inline constexpr std::int16_t kCurtainBandColumns = 32;
// The grey ramp: entry i (1-64) becomes grey i / 2 + 30.
inline constexpr std::uint16_t kGreyRampLast = 64;
inline constexpr std::uint8_t kGreyRampBase = 30;

inline std::span<const std::uint8_t> ExitPictureBytes() {
    const assets::Asset& a = assets::Get(assets::Id::ExitPicture);
    return {a.data, a.size};
}

class ExitScreen {
  public:
    ExitScreen(machine::Pc& pc, machine::Console& console, graphics::Graphics& graphics,
               std::span<const std::uint8_t> picture = ExitPictureBytes())
        : pc_(pc), console_(console), graphics_(graphics), picture_(picture) {}

    // Mode 13h, the exit picture with its palette, a key (console, discarded), CurtainFade,
    // text mode 3.
    void ShowExitPicture();
    // FadeToWhite, the curtain step, the grey ramp (no retrace wait), FadeToBlack.
    void CurtainFade();
    // From the DAC as it is: 64 frames, each after the end of a vertical retrace, stepping the
    // components of entries 1-255 towards 63 (FadeToBlack: towards 0) and writing all 256.
    void FadeToWhite();
    void FadeToBlack();

    const PaletteBuffer& palette() const { return palette_; }
    std::uint16_t frame_counter() const { return frame_counter_; }
    std::uint16_t entry_counter() const { return entry_counter_; }

  private:
    void Fade(std::uint8_t target);
    void CurtainStep();
    void GreyRamp();

    machine::Pc& pc_;
    machine::Console& console_;
    graphics::Graphics& graphics_;
    std::span<const std::uint8_t> picture_;
    PaletteBuffer palette_{};
    std::uint16_t frame_counter_ = 0;
    std::uint16_t entry_counter_ = 0;
};

}  // namespace retrace::effects
