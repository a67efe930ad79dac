// The device's buffer for the rate its driver reports: about 80 ms as a power of two, and never
// past what SDL's 16-bit count holds, however high the rate.
#include "host/sound/sound_device.h"

#include <gtest/gtest.h>

#include <limits>

namespace retrace::host {
namespace {

TEST(SoundDevice, BufferIsAPowerOfTwoOfAbout80MsUpToSdlsLargest) {
    const struct {
        int hz;
        int frames;
    } cases[] = {
        {0, 256},        {8000, 1024},     {44100, 4096},
        {48000, 4096},   {192000, 16384},  {384000, 32768},
        {768000, 32768}, {1536000, 32768}, {std::numeric_limits<int>::max(), 32768},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceBufferFrames(c.hz), c.frames) << c.hz;
}

}  // namespace
}  // namespace retrace::host
