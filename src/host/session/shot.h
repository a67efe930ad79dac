// A shot as the options ask for it: the frame's own pixels; or at --shot-size, its pixels
// stretched sharp to that size, or drawn in the monitor's look (at 1440x1080 when no size is
// asked for).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/session/options.h"
#include "host/session/session.h"
#include "output/monitor_look.h"

namespace retrace::host {

struct ShotSettings {
    output::Look look = output::Look::Sharp;
    int width = 0, height = 0;  // 0: the frame's own, or kLookShot* in the look
};
inline ShotSettings ShotSettingsOf(const Options& o) {
    return {o.look, o.shot_width, o.shot_height};
}

struct ShotPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row-major
};

ShotPicture ShotOf(const Picture& picture, const ShotSettings& settings);
// The shot as a PNG at path; throws OutputError when it cannot be written.
void WriteShot(const std::string& path, const Picture& picture, const ShotSettings& settings);

}  // namespace retrace::host
