#include "effects/exit_screen.h"

#include "effects/pcx.h"

namespace retrace::effects {

void ExitScreen::ShowExitPicture() {
    SetVideoMode(pc_, machine::kModeGraphics);
    DecodePcx(pc_, 1, picture_.data(), picture_.size(), kFrameBuffer13h, palette_);
    console_.ReadKey();
    CurtainFade();
    SetVideoMode(pc_, machine::kModeText);
}

void ExitScreen::CurtainFade() {
    FadeToWhite();
    CurtainStep();
    GreyRamp();
    FadeToBlack();
}

void ExitScreen::FadeToWhite() {
    Fade(kComponentWhite);
}

void ExitScreen::FadeToBlack() {
    Fade(kComponentBlack);
}

// Entry 0 is never stepped: every frame writes it back as the fade found it.
void ExitScreen::Fade(std::uint8_t target) {
    graphics_.ReadPalette();
    const std::span<std::uint8_t> buffer = graphics_.palette_buffer();
    for (frame_counter_ = kFadeFirstFrame;; --frame_counter_) {
        graphics_.WaitRetraceEnd();
        if (!buffer.empty()) {
            for (entry_counter_ = kFadeFirstEntry; entry_counter_ <= kFadeLastEntry;
                 ++entry_counter_) {
                for (std::size_t c = 0; c < 3; ++c) {
                    std::uint8_t& v = buffer[3u * entry_counter_ + c];
                    if (v < target) ++v;
                    if (v > target) --v;
                }
            }
        }
        graphics_.WritePalette();
        if (frame_counter_ == 0) break;
    }
}

// With modeMaxX and modeMaxY at their start value 0 this asks for one band of 32 lines of
// length 0, and VerticalLine draws none of them.
void ExitScreen::CurtainStep() {
    const std::int16_t bands = graphics_.mode_max_x() / kCurtainBandColumns;
    if (bands < 0) return;
    const std::int16_t length = graphics_.mode_max_y();
    for (frame_counter_ = 0; frame_counter_ <= static_cast<std::uint16_t>(bands);
         ++frame_counter_) {
        for (entry_counter_ = 0; entry_counter_ < kCurtainBandColumns; ++entry_counter_) {
            const auto x =
                static_cast<std::int16_t>(kCurtainBandColumns * frame_counter_ + entry_counter_);
            const auto colour = static_cast<std::uint8_t>(2 * frame_counter_ + entry_counter_ + 1);
            graphics_.VerticalLine(x, 0, length, colour);
        }
    }
}

// One entry after another with no retrace wait: all 64 change within the same frame.
void ExitScreen::GreyRamp() {
    for (entry_counter_ = 1; entry_counter_ <= kGreyRampLast; ++entry_counter_) {
        const auto grey = static_cast<std::uint8_t>(entry_counter_ / 2 + kGreyRampBase);
        graphics_.SetDacEntry(static_cast<std::uint8_t>(entry_counter_), grey, grey, grey);
    }
}

}  // namespace retrace::effects
