#include "host/window/recording_mark.h"

#include <algorithm>
#include <cmath>

namespace retrace::host {
namespace {

constexpr std::uint32_t kDot = 0xE01010, kRing = 0xFFFFFF;
// The dot's radius as a share of the picture's height, and at least this many pixels.
constexpr int kHeightPerRadius = 60;
constexpr int kMinRadius = 4;

void Disc(int cx, int cy, int r, std::uint32_t colour, std::vector<MarkSpan>& out) {
    for (int dy = -r; dy < r; ++dy) {
        // The row's half width at its middle, so the disc is round at any size.
        const double y = dy + 0.5;
        const int half = static_cast<int>(std::lround(std::sqrt(std::max(0.0, r * r - y * y))));
        if (half > 0) out.push_back({cx - half, cy + dy, 2 * half, colour});
    }
}

}  // namespace

std::vector<MarkSpan> RecordingMark(const PictureRect& picture) {
    std::vector<MarkSpan> mark;
    if (picture.w <= 0 || picture.h <= 0) return mark;
    const int r = std::max(kMinRadius, picture.h / kHeightPerRadius);
    const int ring = std::max(1, r / 4);
    // Its own diameter away from the top and the right.
    const int cx = picture.x + picture.w - 2 * r - ring;
    const int cy = picture.y + 2 * r + ring;
    Disc(cx, cy, r + ring, kRing, mark);
    Disc(cx, cy, r, kDot, mark);
    return mark;
}

MarkRows RowsOf(const std::vector<MarkSpan>& mark) {
    if (mark.empty()) return {};
    MarkRows rows{mark.front().y, mark.front().y + 1};
    for (const MarkSpan& s : mark) {
        rows.first = std::min(rows.first, s.y);
        rows.last = std::max(rows.last, s.y + 1);
    }
    return rows;
}

}  // namespace retrace::host
