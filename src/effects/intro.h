// The intro: the intro picture in mode 13h, a key, the melt that runs it down the screen, a black
// screen until a second key, and back to text mode 3.
#pragma once

#include <cstdint>
#include <span>

#include "assets/catalogue.h"
#include "effects/palette.h"
#include "machine/console.h"
#include "machine/pc.h"

namespace retrace::effects {

// The fill behind the picture while it decodes: entry 50 of the ramp, (6, 12, 25), dark blue.
inline constexpr std::uint8_t kIntroBackdropColour = 50;
// Melt passes: row 198 up to row 1, each stretching its row down to row 199.
inline constexpr std::uint16_t kMeltFirstRow = 198;
inline constexpr std::uint16_t kMeltLastRow = 1;
// Byte stores of the whole melt: 320 * (1 + 2 + ... + 198).
inline constexpr std::uint32_t kMeltByteWrites = 6'304'320;

inline std::span<const std::uint8_t> IntroPictureBytes() {
    const assets::Asset& a = assets::Get(assets::Id::IntroPicture);
    return {a.data, a.size};
}

class Intro {
  public:
    Intro(machine::Pc& pc, machine::Console& console,
          std::span<const std::uint8_t> picture = IntroPictureBytes())
        : pc_(pc), console_(console), picture_(picture) {}

    // Mode 13h, the dark-blue backdrop and a colour ramp, the picture decoded over them and
    // given its colours, a key (console), the melt, black, a key (BIOS, the whole keystroke),
    // text mode 3 through the console.
    void ShowIntro();
    // For rows 198 down to 1, every column: the pixel of the row is stored into each pixel below
    // it, top to bottom. No pacing: it lasts as long as its byte stores do.
    void MeltPicture();

    const PaletteBuffer& palette() const { return palette_; }

  private:
    void LoadColourRamp();

    machine::Pc& pc_;
    machine::Console& console_;
    std::span<const std::uint8_t> picture_;
    PaletteBuffer palette_{};
    std::uint16_t ramp_entry_ = 0;
    std::uint16_t melt_row_ = 0;
    std::uint16_t melt_column_ = 0;
};

}  // namespace retrace::effects
