// The chip's sound at the rate of the device that plays it. The OPL2 is rendered at its own
// 49,716 Hz, which no sound card of today takes; left to the sound server, the stream would be
// resampled there, at a cost to the whole system greater than the program's own. So the window
// resamples it once, here, to the rate the device asks for (libsoxr, at its high quality: flat to
// beyond 20 kHz at 48 kHz, with 20 bits of precision, minimum phase), and opens the device at
// that rate.
//
// Calls:
//   SoundResampler(from_hz, to_hz)   stereo 16-bit samples from one rate to the other
//   Convert(in, out)                 appends to out what `in` gives at the device's rate; the
//                                    filter keeps up to 6.2 ms back until more arrive
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct soxr;

namespace retrace::host {

class SoundResampler {
  public:
    // Throws std::runtime_error when the resampler cannot be made.
    SoundResampler(int from_hz, int to_hz);
    ~SoundResampler();
    SoundResampler(const SoundResampler&) = delete;
    SoundResampler& operator=(const SoundResampler&) = delete;

    void Convert(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
    int from_hz() const { return from_hz_; }
    int to_hz() const { return to_hz_; }

  private:
    struct Free {
        void operator()(soxr* s) const;
    };
    int from_hz_, to_hz_;
    std::unique_ptr<soxr, Free> soxr_;  // none when the rates are equal
};

}  // namespace retrace::host
