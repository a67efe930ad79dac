// The smooth-scrolling reader: the whole text goes into text memory at once, past the visible
// rows, and only the display start moves, one scan line at a time if need be, once per displayed
// frame. Keys push a velocity; the reader turns it into motion with inertia, slow damping and a
// rebound at both ends.
#pragma once

#include <cstdint>

#include "machine/console.h"
#include "textmode/text_screen.h"

namespace retrace::textmode {

inline constexpr std::uint8_t kRowsOnScreen = machine::kTextRows;

// The reader's physics (the place addresses of the hosts work out the keys to a line from them).
inline constexpr int kLinePush = 3;                    // Up, Down: about one row after damping
inline constexpr int kPagePush = 16;                   // Page Up, Page Down: about one screen
inline constexpr int kSoftPagePush = 6;                // near the ends
inline constexpr std::int32_t kPageUpThreshold = 160;  // 10 rows from the top
inline constexpr int kPageDownMargin = 30;             // rows: 5 rows before the limit
inline constexpr std::uint8_t kDampingFrames = 3;

class ScrollReader {
  public:
    ScrollReader(machine::Console& console, TextScreen& screen)
        : console_(console), screen_(screen) {}

    // Shows the text until Esc; returns with the display start back at 0.
    void Run(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row);

    // The same in steps, for driving frame by frame: Start, then Frame until it returns false,
    // then Finish. Texts of 25 lines or fewer are shown still inside Start.
    void Start(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row);
    bool Frame();
    void Finish();

    std::int32_t position() const { return position_; }
    std::int8_t velocity() const { return velocity_; }
    std::int32_t scroll_limit() const { return scroll_limit_; }
    bool still() const { return still_; }

  private:
    void ReadWholeKey();
    void AddVelocity(int delta);

    machine::Console& console_;
    TextScreen& screen_;
    // State of one call; every call starts afresh.
    std::int32_t position_ = 0;
    std::int8_t velocity_ = 0;
    std::uint8_t damping_counter_ = 0;
    std::uint8_t last_key_ = 0;
    std::uint8_t scan_code_ = 0;
    std::int32_t scroll_limit_ = 0;
    std::uint8_t line_count_ = 0;
    bool still_ = false;
};

}  // namespace retrace::textmode
