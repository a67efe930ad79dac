/*
 * Sends each draw to one of two drawers, the sharp scaler or the monitor's look, whichever the
 * last Configure set up; the other keeps its older setup unused.
 */
#include "host/window/window_picture.h"

namespace retrace::host {

void WindowPicture::Configure(int source_w, int source_h, int rows_per_line, PictureRect target,
                              output::Look look) {
    look_ = look;
    target_ = target;
    if (look == output::Look::VgaMonitor)
        monitor_.Configure(source_w, source_h, rows_per_line, target.w, target.h);
    else
        sharp_.Configure(source_w, source_h, target);
}

PictureScaler::Rows WindowPicture::Draw(std::span<const std::uint32_t> source, int first, int last,
                                        std::uint32_t* pixels, int pitch) {
    if (look_ == output::Look::Sharp) return sharp_.Draw(source, first, last, pixels, pitch);
    if (target_.w <= 0 || target_.h <= 0) return {};
    // This drawer was given only a size, so the pointer starts at the target's corner and its rows
    // count from there: with target_.y 40, rows [0, 10) return as [40, 50).
    const output::MonitorLook::Rows rows =
        monitor_.Draw(source, first, last,
                      pixels + static_cast<std::ptrdiff_t>(target_.y) * pitch + target_.x, pitch);
    if (rows.last <= rows.first) return {};
    return {target_.y + rows.first, target_.y + rows.last};
}

}  // namespace retrace::host
