#include "effects/intro.h"

#include "effects/pcx.h"
#include "machine/services.h"

namespace retrace::effects {
namespace {

using machine::kSegGraphics;

constexpr std::uint16_t kRampEntries = 256;
// Ramp entry i is (i / 8, i / 4, i / 2); from entry 128 the blue value passes 63 and the DAC
// keeps its low six bits.
constexpr int kRampRedShift = 3;
constexpr int kRampGreenShift = 2;
constexpr int kRampBlueShift = 1;

}  // namespace

void Intro::LoadColourRamp() {
    for (ramp_entry_ = 0; ramp_entry_ < kRampEntries; ++ramp_entry_) {
        pc_.Out(machine::kPortDacWriteIndex, static_cast<std::uint8_t>(ramp_entry_));
        pc_.Out(machine::kPortDacData, static_cast<std::uint8_t>(ramp_entry_ >> kRampRedShift));
        pc_.Out(machine::kPortDacData, static_cast<std::uint8_t>(ramp_entry_ >> kRampGreenShift));
        pc_.Out(machine::kPortDacData, static_cast<std::uint8_t>(ramp_entry_ >> kRampBlueShift));
    }
}

void Intro::ShowIntro() {
    SetVideoMode(pc_, machine::kModeGraphics);
    pc_.FillBlock(kSegGraphics, 0, kIntroBackdropColour, kPicturePixels);
    LoadColourRamp();
    DecodePcx(pc_, 1, picture_.data(), picture_.size(), kFrameBuffer13h, palette_);
    console_.ReadKey();
    MeltPicture();
    pc_.FillBlock(kSegGraphics, 0, 0, kPicturePixels);
    machine::ReadKeyStroke(pc_);
    console_.TextMode(machine::kModeText);
}

// A pass reads only its own row, which no earlier pass has written: pass r writes rows r+1 and
// below, and the passes climb.
void Intro::MeltPicture() {
    for (melt_row_ = kMeltFirstRow; melt_row_ >= kMeltLastRow; --melt_row_) {
        const std::uint16_t row_start = static_cast<std::uint16_t>(melt_row_ * kPictureWidth);
        for (melt_column_ = 0; melt_column_ < kPictureWidth; ++melt_column_) {
            const std::uint16_t source = row_start + melt_column_;
            const std::uint8_t pixel = pc_.ReadByte(kSegGraphics, source);
            for (std::uint32_t at = source + kPictureWidth; at < kPicturePixels;
                 at += kPictureWidth) {
                pc_.WriteByte(kSegGraphics, static_cast<std::uint16_t>(at), pixel);
            }
        }
    }
}

}  // namespace retrace::effects
