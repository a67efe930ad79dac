/*
 * Turns a frame into the pixels of a still and writes them as a PNG. ShotOf takes one of three
 * ways: the monitor's look drawn by MonitorPicture, a plain copy at the frame's own size, or a
 * nearest-pixel stretch to the size asked for. WriteShot passes its result to WritePng; nothing is
 * kept between calls.
 */
#include "host/session/shot.h"

#include "host/session/output_files.h"

namespace retrace::host {
namespace {

// The source index under the centre of destination index d of n, for a source of m.
int SourceUnder(int d, int n, int m) {
    // The centre (d + 1/2) * m / n, doubled to stay in integers: for 1440 from 320, d = 3 gives
    // 2240 / 2880 = 0 and d = 4 gives 2880 / 2880 = 1. With d below n the result stays below m.
    return static_cast<int>((2 * static_cast<std::int64_t>(d) + 1) * m / (2 * n));
}

}  // namespace

ShotPicture ShotOf(const Picture& picture, const ShotSettings& settings) {
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    // Too few pixels for the stated size give an empty shot, 0 by 0.
    if (picture.pixels.size() < count) return {};
    ShotPicture shot{picture.width, picture.height, {}};
    if (settings.look == output::Look::VgaMonitor) {
        shot.width = settings.width ? settings.width : output::kLookShotWidth;
        shot.height = settings.height ? settings.height : output::kLookShotHeight;
        shot.pixels = output::MonitorPicture(picture.width, picture.height, picture.rows_per_line,
                                             picture.pixels, shot.width, shot.height);
        return shot;
    }
    if (!settings.width) {
        shot.pixels.assign(picture.pixels.begin(), picture.pixels.begin() + count);
        return shot;
    }
    // Sharp: each pixel of the shot is the frame's pixel under its centre.
    shot.width = settings.width;
    shot.height = settings.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    std::vector<int> columns(static_cast<std::size_t>(shot.width));
    // The source columns are the same for every row, so they are worked out once.
    for (int x = 0; x < shot.width; ++x) columns[x] = SourceUnder(x, shot.width, picture.width);
    for (int y = 0; y < shot.height; ++y) {
        const std::uint32_t* from =
            picture.pixels.data() +
            static_cast<std::size_t>(SourceUnder(y, shot.height, picture.height)) * picture.width;
        std::uint32_t* to = shot.pixels.data() + static_cast<std::size_t>(y) * shot.width;
        for (int x = 0; x < shot.width; ++x) to[x] = from[columns[x]];
    }
    return shot;
}

void WriteShot(const std::string& path, const Picture& picture, const ShotSettings& settings) {
    const ShotPicture shot = ShotOf(picture, settings);
    WritePng(path, shot.width, shot.height, shot.pixels);
}

}  // namespace retrace::host
