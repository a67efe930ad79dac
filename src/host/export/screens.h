// The issue as the machine shows and plays it, for the export: a fresh machine for each screen or
// tune, the magazine's own modules drawing into it (the page blit, the menu bars, the picture
// decoder, the HSC player), and what its VGA composed or its OPL2 sounded taken from the frames
// and the sound it hands its host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// How much of a tune is played: its introduction, `loops` passes of its loop, then a fade. The
// player's own fade unless seconds are given: it steps to silence one level a tick, and a second
// lets the last notes die away. With seconds, the sound after the last pass is faded out over
// that time; with none it ends where the last pass does.
struct TuneLength {
    int loops = 2;  // as music exporters give a looping tune
    std::optional<double> fade_seconds;
};

// A tune as the juke box plays it: stereo, interleaved, at the chip's rate. The loop is found
// where a row starts in a state of the player's it started in before (order position, row,
// speed): from there the tune repeats.
struct Recording {
    int sample_rate = 0;
    std::vector<std::int16_t> interleaved;
    std::size_t loop_start_frame = 0;  // where the first pass of the loop begins
    std::size_t loops_end_frame = 0;   // where the last pass ends and the fade begins
};
Recording PlayTune(std::span<const std::uint8_t> hsc, const TuneLength& length);

}  // namespace retrace::host::exporter
