// The title raster bars: a red band 128 scan lines high that slides up and down over everything
// on a text screen that shows colour 0. Nothing is drawn into video memory; DAC entry 0 is
// rewritten in the horizontal blank of every scan line the band covers, so each line is drawn in
// its own shade.
#pragma once

#include <array>
#include <cstdint>

#include "machine/pc.h"

namespace retrace::effects {

// Frames in one up-and-down cycle of the band; the frame counter's low 7 bits index the table.
inline constexpr std::size_t kBarCycleFrames = 128;
// Scan lines in the band: the red level rises 0..63 and falls 63..0, one step per line.
inline constexpr int kBandLines = 128;
inline constexpr std::uint8_t kBandTopRed = 63;

using BarOffsetTable = std::array<std::uint16_t, kBarCycleFrames>;

// Entry i: trunc((sin(i * pi / 64) + 1) * 135), as the x87 evaluates it with its 40-bit
// mantissa: the same as double everywhere except i = 32, where the short sine of pi/2 gives 269.
BarOffsetTable ComputeBarOffsetTable();

class TitleRasterBars {
  public:
    explicit TitleRasterBars(machine::Pc& pc) : pc_(pc) {}

    // Runs the band, one frame per displayed frame, until a keystroke is in the BIOS buffer at
    // the end of a frame; then empties the buffer, sets DAC entry 0 to black and returns.
    // Interrupts are held off from each frame's retrace wait to the end of its band, so the
    // timer and the keyboard are serviced once per frame, at the STI before the key check.
    void RasterBars();

    const BarOffsetTable& bar_offset_table() const { return bar_offset_table_; }
    std::uint16_t frame_counter() const { return frame_counter_; }

  private:
    void BandLine(std::uint8_t red);

    machine::Pc& pc_;
    BarOffsetTable bar_offset_table_{};
    std::uint16_t frame_counter_ = 0;
    std::uint16_t line_counter_ = 0;
    std::uint8_t red_level_ = 0;
};

}  // namespace retrace::effects
