// The frame as the window shows it, drawn into the window's pixels at the rectangle PlacePicture
// gives: the machine's pixels sharp (PictureScaler), or in the monitor's look
// (output/monitor_look.h), the same function that draws the shots and videos, on the rows that
// changed.
#pragma once

#include <cstdint>
#include <span>

#include "host/window/picture_scaler.h"
#include "output/monitor_look.h"

namespace retrace::host {

class WindowPicture {
  public:
    // The next Draw must be of every row.
    void Configure(int source_w, int source_h, int rows_per_line, PictureRect target,
                   output::Look look);
    const PictureRect& target() const { return target_; }

    // Source rows [first, last) into pixels (pitch in pixels); returns the destination rows
    // touched as [first, last).
    PictureScaler::Rows Draw(std::span<const std::uint32_t> source, int first, int last,
                             std::uint32_t* pixels, int pitch);

  private:
    output::Look look_ = output::Look::Sharp;
    PictureRect target_;
    PictureScaler sharp_;
    output::MonitorLook monitor_;
};

}  // namespace retrace::host
