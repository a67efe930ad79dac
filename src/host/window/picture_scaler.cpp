/*
 * Fits a picture to a window at 4:3 and stretches its pixels into place. PlacePicture chooses the
 * rectangle, and Configure turns the source and target sizes into a column mapping and a table of
 * row runs. Draw works from those alone, so a band of changed source rows can be redrawn by
 * itself. Configure has to run before Draw, and again when a size or the target changes.
 */
#include "host/window/picture_scaler.h"

#include <algorithm>
#include <array>

namespace retrace::host {
namespace {

// The display's aspect, width to height.
constexpr int kAspectW = 4, kAspectH = 3;

PictureRect Centred(int window_w, int window_h, int w, int h) {
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

}  // namespace

PictureRect WholeScaleSize(int picture_h, int scale) {
    const int h = picture_h * scale;
    // Adding half the divisor rounds to the nearest pixel: 400 lines give a width of 533 at scale
    // 1 and 1067 at scale 2.
    return {0, 0, (h * kAspectW + kAspectH / 2) / kAspectH, h};
}

PictureRect PlacePicture(int window_w, int window_h, int picture_h, int scale) {
    if (window_w <= 0 || window_h <= 0 || picture_h <= 0) return {};
    if (scale != kFitWindow) {
        int n = scale == kLargestWholeScale ? kMaxWholeScale : scale;
        // Steps down until the size fits: 400 lines at scale 2 need 1067x800, so a 1000x800 window
        // gets 533x400. If even scale 1 is too large, the fit below takes over.
        for (; n >= 1; --n) {
            const PictureRect r = WholeScaleSize(picture_h, n);
            if (r.w <= window_w && r.h <= window_h) return Centred(window_w, window_h, r.w, r.h);
        }
    }
    // The largest 4:3 rectangle in the window.
    if (static_cast<std::int64_t>(window_w) * kAspectH >=
        static_cast<std::int64_t>(window_h) * kAspectW) {
        const int w = (window_h * kAspectW + kAspectH / 2) / kAspectH;
        return Centred(window_w, window_h, std::min(w, window_w), window_h);
    }
    const int h = (window_w * kAspectH + kAspectW / 2) / kAspectW;
    return Centred(window_w, window_h, window_w, std::min(h, window_h));
}

PictureScaler::PictureScaler(StretchVectors vectors) : columns_(vectors) {}

void PictureScaler::Configure(int source_w, int source_h, PictureRect target) {
    source_w_ = source_w;
    source_h_ = source_h;
    target_ = target;
    columns_.Configure(source_w, target.w);
    // Destination rows are monotonic in their source row: each source row owns a run of them,
    // empty when the picture is shrunk past it.
    first_row_.assign(static_cast<std::size_t>(source_h) + 1, target.h);
    // Counting down leaves the smallest destination row in each entry; the extra entry at the end
    // keeps target.h and closes the last run.
    for (int d = target.h - 1; d >= 0; --d) first_row_[SourceUnder(d, target.h, source_h)] = d;
    for (int s = source_h - 1; s >= 0; --s)
        first_row_[s] = std::min(first_row_[s], first_row_[s + 1]);
}

PictureScaler::Rows PictureScaler::Draw(std::span<const std::uint32_t> source, int first, int last,
                                        std::uint32_t* pixels, int pitch) const {
    first = std::clamp(first, 0, source_h_);
    last = std::clamp(last, first, source_h_);
    if (source.size() < static_cast<std::size_t>(source_w_) * source_h_ || first == last) return {};
    // A source row's destination rows written together, a few at a time.
    constexpr int kRowsAtOnce = 8;
    std::array<std::uint32_t*, kRowsAtOnce> rows{};
    for (int s = first; s < last; ++s) {
        const std::uint32_t* from = source.data() + static_cast<std::size_t>(s) * source_w_;
        for (int d = first_row_[s]; d < first_row_[s + 1];) {
            int count = 0;
            // A run of ten rows goes out as eight, then two.
            for (; count < kRowsAtOnce && d < first_row_[s + 1]; ++count, ++d)
                rows[count] =
                    pixels + static_cast<std::ptrdiff_t>(target_.y + d) * pitch + target_.x;
            columns_.Draw(from, rows.data(), count);
        }
    }
    return {target_.y + first_row_[first], target_.y + first_row_[last]};
}

}  // namespace retrace::host
