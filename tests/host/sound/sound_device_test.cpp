// The device's buffer for the rate its driver reports: about the time asked for as a power of two,
// and never past what SDL's 16-bit count holds, however high the rate.
#include "host/sound/sound_device.h"

#include <gtest/gtest.h>

#include <limits>

namespace retrace::host {
namespace {

TEST(SoundDevice, BufferIsAPowerOfTwoOfAboutTheTimeAskedUpToSdlsLargest) {
    const struct {
        int hz, ms;
        int frames;
    } cases[] = {
        {0, 80, 256},
        {8000, 80, 1024},
        {44100, 80, 4096},
        {48000, 80, 4096},
        {192000, 80, 16384},
        {384000, 80, 32768},
        {768000, 80, 32768},
        {1536000, 80, 32768},
        {std::numeric_limits<int>::max(), 80, 32768},
        {44100, 40, 2048},  // a sound server's
        {48000, 40, 2048},
        {std::numeric_limits<int>::max(), 40, 32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceBufferFrames(c.hz, c.ms), c.frames) << c.hz << " Hz, " << c.ms << " ms";
}

}  // namespace
}  // namespace retrace::host
