/*
 * Scrolls a text by moving the display start, with position_ in scan lines and velocity_ in scan
 * lines per frame. Start copies the text and resets the state, each Frame shows the current
 * position, takes at most one key and works out the next position, and Finish returns the display
 * start to 0. They must be called in that order; a text that fits the screen is read entirely
 * inside Start.
 */
#include "textmode/scroll_reader.h"

#include <algorithm>

namespace retrace::textmode {
namespace {

using machine::kScanDown, machine::kScanEnd, machine::kScanHome, machine::kScanPageDown,
    machine::kScanPageUp, machine::kScanUp;
constexpr std::uint8_t kEnter = machine::kCharEnter, kSpace = machine::kCharSpace,
                       kEsc = machine::kCharEsc;

}  // namespace

void ScrollReader::Run(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row) {
    Start(page, line_count, row);
    while (Frame()) {
    }
    Finish();
}

void ScrollReader::ReadWholeKey() {
    if (console_.ReadKey() == 0) console_.ReadKey();
}

void ScrollReader::Start(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row) {
    screen_.HideCursor();
    screen_.PageBlit(page, line_count, row, 0);
    position_ = 0;
    velocity_ = 0;
    damping_counter_ = 0;
    last_key_ = 0;
    scan_code_ = 0;
    line_count_ = line_count;
    // The last position that still fills the screen: 100 lines give (100 - 25) * 16 = 1200 scan
    // lines.
    scroll_limit_ = (static_cast<std::int32_t>(line_count) - kRowsOnScreen) * kScanLinesPerRow;
    still_ = line_count <= kRowsOnScreen;
    if (still_) {
        // A text that fits the screen does not move; only Esc leaves it.
        for (;;) {
            const std::uint8_t key = console_.ReadKey();
            if (key == 0) {
                console_.ReadKey();
            } else if (key == kEsc) {
                // Makes the first Frame return false at once, before it uses the scroll limit,
                // which is negative for a text under 25 lines.
                last_key_ = kEsc;
                break;
            }
        }
    }
}

// The speed is kept in 8 bits; repeated Page Down or Page Up presses saturate it at 127 and -128
// instead of letting it wrap round to the opposite direction.
void ScrollReader::AddVelocity(int delta) {
    velocity_ = static_cast<std::int8_t>(std::clamp(velocity_ + delta, -128, 127));
}

bool ScrollReader::Frame() {
    if (last_key_ == kEsc) return false;
    screen_.SetDisplayStart(static_cast<ScrollPosition>(position_ & 0xFFFF));
    // Cleared each frame so that one press pushes once; last_key_ keeps its value until the next
    // key.
    scan_code_ = 0;
    if (console_.KeyPressed()) {
        last_key_ = console_.ReadKey();
        if (last_key_ == 0) scan_code_ = console_.ReadKey();
    }
    if (last_key_ == kEnter || last_key_ == kSpace) {
        velocity_ = 0;
    } else if (scan_code_ == kScanHome) {
        velocity_ = 0;
        position_ = 0;
    } else if (scan_code_ == kScanEnd) {
        velocity_ = 0;
        position_ = scroll_limit_;
    } else if (scan_code_ == kScanUp) {
        AddVelocity(-kLinePush);
    } else if (scan_code_ == kScanPageUp) {
        AddVelocity(position_ > kPageUpThreshold ? -kPagePush : -kSoftPagePush);
    } else if (scan_code_ == kScanDown) {
        AddVelocity(kLinePush);
    } else if (scan_code_ == kScanPageDown) {
        // With 100 lines the threshold is 70 * 16 = 1120, which is 80 scan lines short of the
        // limit of 1200; from there on Page Down pushes by 6 instead of 16.
        const std::int32_t threshold =
            (static_cast<std::int32_t>(line_count_) - kPageDownMargin) * kScanLinesPerRow;
        AddVelocity(position_ < threshold ? kPagePush : kSoftPagePush);
    }
    position_ += velocity_;
    // One unit of speed goes every third frame. A push of 3 from rest, with the counter at 0,
    // travels 3 * (3 + 2 + 1) = 18 scan lines.
    if (++damping_counter_ == kDampingFrames) {
        damping_counter_ = 0;
        if (velocity_ > 0)
            --velocity_;
        else if (velocity_ < 0)
            ++velocity_;
    }
    // Position is clamped before the next frame shows it, so it always fits the 16-bit display
    // start. The rebound keeps half the speed: 9 becomes -4, and 1 becomes 0.
    if (position_ > scroll_limit_) {
        position_ = scroll_limit_;
        velocity_ = static_cast<std::int8_t>(-(velocity_ / 2));
    }
    if (position_ < 0) {
        position_ = 0;
        velocity_ = static_cast<std::int8_t>(-(velocity_ / 2));
    }
    // Esc is acted on after the whole frame: its motion is computed but never shown.
    return last_key_ != kEsc;
}

void ScrollReader::Finish() {
    // Takes one key still waiting, with both its bytes, so that it does not act on the caller's
    // menu.
    if (console_.KeyPressed()) ReadWholeKey();
    screen_.SetDisplayStart(0);
}

}  // namespace retrace::textmode
