// The mark a window shows while it records: a red dot ringed in white near the top right corner
// of the picture, drawn by the window over what it shows, never into the machine's frame, so that
// neither the recording nor a screenshot has it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/window/picture_scaler.h"

namespace retrace::host {

// One row of the mark: `w` pixels from (x, y), 0x00RRGGBB.
struct MarkSpan {
    int x = 0, y = 0, w = 0;
    std::uint32_t colour = 0;
};

// The mark's rows over a picture placed at `picture`, the ring's before the dot's; its size
// follows the picture's, as a mark of a few screen pixels would vanish in full screen.
std::vector<MarkSpan> RecordingMark(const PictureRect& picture);

// The rows [first, last) of the window that the mark covers.
struct MarkRows {
    int first = 0, last = 0;
};
MarkRows RowsOf(const std::vector<MarkSpan>& mark);

}  // namespace retrace::host
