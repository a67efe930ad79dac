#include "host/window/picture_scaler.h"

#include <algorithm>
#include <cstring>

namespace retrace::host {
namespace {

// The display's aspect, width to height.
constexpr int kAspectW = 4, kAspectH = 3;

PictureRect Centred(int window_w, int window_h, int w, int h) {
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

// The source index under the centre of destination index d of n, for a source of m.
int SourceUnder(int d, int n, int m) {
    return static_cast<int>((2 * static_cast<std::int64_t>(d) + 1) * m / (2 * n));
}

}  // namespace

PictureRect WholeScaleSize(int picture_h, int scale) {
    const int h = picture_h * scale;
    return {0, 0, (h * kAspectW + kAspectH / 2) / kAspectH, h};
}

PictureRect PlacePicture(int window_w, int window_h, int picture_h, int scale) {
    if (window_w <= 0 || window_h <= 0 || picture_h <= 0) return {};
    if (scale != kFitWindow) {
        int n = scale == kLargestWholeScale ? kMaxWholeScale : scale;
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

void PictureScaler::Configure(int source_w, int source_h, PictureRect target) {
    source_w_ = source_w;
    source_h_ = source_h;
    target_ = target;
    whole_x_ = target.w % source_w == 0 ? target.w / source_w : 0;
    source_column_.resize(static_cast<std::size_t>(target.w));
    for (int d = 0; d < target.w; ++d) source_column_[d] = SourceUnder(d, target.w, source_w);
    // Destination rows are monotonic in their source row: each source row owns a run of them,
    // empty when the picture is shrunk past it.
    first_row_.assign(static_cast<std::size_t>(source_h) + 1, target.h);
    for (int d = target.h - 1; d >= 0; --d) first_row_[SourceUnder(d, target.h, source_h)] = d;
    for (int s = source_h - 1; s >= 0; --s)
        first_row_[s] = std::min(first_row_[s], first_row_[s + 1]);
}

void PictureScaler::DrawRow(const std::uint32_t* from, std::uint32_t* to) const {
    switch (whole_x_) {
        case 1:
            std::memcpy(to, from, static_cast<std::size_t>(source_w_) * sizeof *to);
            return;
        case 2:
            for (int x = 0; x < source_w_; ++x) to[2 * x] = to[2 * x + 1] = from[x];
            return;
        case 3:
            for (int x = 0; x < source_w_; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
            return;
        default:
            for (int d = 0; d < target_.w; ++d) to[d] = from[source_column_[d]];
    }
}

PictureScaler::Rows PictureScaler::Draw(std::span<const std::uint32_t> source, int first, int last,
                                        std::uint32_t* pixels, int pitch) const {
    first = std::clamp(first, 0, source_h_);
    last = std::clamp(last, first, source_h_);
    if (source.size() < static_cast<std::size_t>(source_w_) * source_h_ || first == last) return {};
    const std::size_t row_bytes = static_cast<std::size_t>(target_.w) * sizeof *pixels;
    for (int s = first; s < last; ++s) {
        const int begin = first_row_[s], end = first_row_[s + 1];
        if (begin == end) continue;
        std::uint32_t* row0 =
            pixels + static_cast<std::ptrdiff_t>(target_.y + begin) * pitch + target_.x;
        DrawRow(source.data() + static_cast<std::size_t>(s) * source_w_, row0);
        for (int d = begin + 1; d < end; ++d) {
            std::memcpy(row0 + static_cast<std::ptrdiff_t>(d - begin) * pitch, row0, row_bytes);
        }
    }
    return {target_.y + first_row_[first], target_.y + first_row_[last]};
}

}  // namespace retrace::host
