#include "effects/raster_bars.h"

#include <cmath>
#include <numbers>

#include "effects/palette.h"

namespace retrace::effects {
namespace {

using machine::kStatusDisplayDisabled;
using machine::kStatusVerticalRetrace;

constexpr double kBarAngleStep = std::numbers::pi / 64.0;
constexpr double kBarAmplitude = 135.0;
// The x87's 40-bit sine of pi/2 falls 5e-12 short of 1, so its product with 135 truncates to 269.
constexpr std::size_t kBarPeakIndex = 32;
constexpr std::uint16_t kBarPeakEntry = 269;
constexpr std::uint16_t kFrameIndexMask = kBarCycleFrames - 1;

}  // namespace

BarOffsetTable ComputeBarOffsetTable() {
    BarOffsetTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double x = static_cast<double>(i) * kBarAngleStep;
        table[i] = static_cast<std::uint16_t>(std::trunc((std::sin(x) + 1.0) * kBarAmplitude));
    }
    table[kBarPeakIndex] = kBarPeakEntry;
    return table;
}

// The display-disabled bit rises at the start of each horizontal blank (6.4 us in text mode);
// the four DAC writes follow it at once and the line after it shows the new colour.
void TitleRasterBars::BandLine(std::uint8_t red) {
    pc_.WaitInputStatus(kStatusDisplayDisabled, kStatusDisplayDisabled);
    SetDacEntry(pc_, 0, red, 0, 0);
    pc_.WaitInputStatus(kStatusDisplayDisabled, 0);
}

void TitleRasterBars::RasterBars() {
    bar_offset_table_ = ComputeBarOffsetTable();
    frame_counter_ = 0;
    for (;;) {
        pc_.Cli();
        // The frame counts from the end of the vertical retrace.
        pc_.WaitInputStatus(kStatusVerticalRetrace, kStatusVerticalRetrace);
        pc_.WaitInputStatus(kStatusVerticalRetrace, 0);
        const std::uint16_t offset = bar_offset_table_[frame_counter_ & kFrameIndexMask];
        // Each pass ends at the start of a display-disabled period: the first at the blank of
        // line 0, the last at the blank of line `offset`.
        for (line_counter_ = 0; line_counter_ <= offset; ++line_counter_) {
            pc_.WaitInputStatus(kStatusDisplayDisabled, 0);
            pc_.WaitInputStatus(kStatusDisplayDisabled, kStatusDisplayDisabled);
        }
        for (red_level_ = 0; red_level_ <= kBandTopRed; ++red_level_) BandLine(red_level_);
        for (red_level_ = kBandTopRed + 1; red_level_-- > 0;) BandLine(red_level_);
        ++frame_counter_;
        pc_.Sti();
        const std::uint16_t head = pc_.ReadWord(machine::kSegBiosData, machine::kBdaKeyboardHead);
        const std::uint16_t tail = pc_.ReadWord(machine::kSegBiosData, machine::kBdaKeyboardTail);
        if (head != tail) {
            // Head := tail drops every keystroke in the buffer, extended keys whole.
            pc_.WriteWord(machine::kSegBiosData, machine::kBdaKeyboardHead, tail);
            SetDacEntry(pc_, 0, 0, 0, 0);
            return;
        }
    }
}

}  // namespace retrace::effects
