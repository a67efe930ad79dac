// Where the picture goes in the window, and drawing it there: the frame's 720x400 or 640x400
// pixels (or a VESA mode's) stretched to a 4:3 rectangle as a monitor of the time showed them, in
// one pass from the machine's frame into the window's pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/session/options.h"
#include "host/window/column_stretch.h"

namespace retrace::host {

struct PictureRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PictureRect&) const = default;
};

// The picture's rectangle in a window of window_w x window_h, centred.
PictureRect PlacePicture(int window_w, int window_h, int picture_h, int scale);
// The 4:3 size of a picture of picture_h lines at scale lines per row.
PictureRect WholeScaleSize(int picture_h, int scale);

// Nearest-pixel scaling of a picture into a rectangle of 32-bit pixels: each destination column
// and row takes the source pixel under its centre, so a whole factor replicates every column or
// row exactly that often. A source row is stretched once into all of its rows.
class PictureScaler {
  public:
    explicit PictureScaler(StretchVectors vectors = StretchVectors::Widest);
    void Configure(int source_w, int source_h, PictureRect target);
    bool Matches(int source_w, int source_h, PictureRect target) const {
        return source_w == source_w_ && source_h == source_h_ && target == target_;
    }
    const PictureRect& target() const { return target_; }

    // Source rows [first, last) into pixels (pitch in pixels); returns the destination rows
    // touched as [first, last).
    struct Rows {
        int first = 0, last = 0;
    };
    Rows Draw(std::span<const std::uint32_t> source, int first, int last, std::uint32_t* pixels,
              int pitch) const;

  private:
    int source_w_ = 0, source_h_ = 0;
    PictureRect target_;
    ColumnStretch columns_;
    std::vector<int> first_row_;  // per source row, its first destination row; one more at end
};

}  // namespace retrace::host
