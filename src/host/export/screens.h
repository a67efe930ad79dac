// The issue as the machine shows and plays it, for the export: a fresh machine for each screen or
// tune, the magazine's own modules drawing into it (the page blit, the menu bars, the picture
// decoder, the HSC player), and what its VGA composed or its OPL2 sounded taken from the frames
// and the sound it hands its host.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "issue/manifest.h"

namespace retrace::host::exporter {

// A displayed frame: 0x00RRGGBB, row-major; in text mode also its 25 rows of cells (character,
// attribute), 160 bytes a row.
struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> cells;
};

// A text page as a screen of the magazine shows it: `lines` of it copied to the top of a cleared
// text screen after mode 3, and the menu, if any, drawn over it with its first entry highlighted.
Screen ShowPage(std::span<const std::uint8_t> page, int lines, const assets::Menu* menu);

// A picture of the catalogue decoded in mode 13h with its palette, as the intro and the exit
// show it before their effects.
Screen ShowPicture(std::span<const std::uint8_t> pcx);

// The 16 text colours as mode 3 shows them, 0x00RRGGBB.
std::vector<std::uint32_t> TextColours();

// A tune: the player's introduction, `loops` passes of its loop, then the player's own fade to
// silence and a second of the notes dying away. Stereo, interleaved, at the chip's rate.
struct Recording {
    int sample_rate = 0;
    std::vector<std::int16_t> interleaved;
};
Recording PlayTune(std::span<const std::uint8_t> hsc, int loops);

}  // namespace retrace::host::exporter
