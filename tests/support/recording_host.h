// A host for tests: keeps every frame (with its pixels when composing is on), the sound, and
// the DOS output; input comes from ScheduleInput on the machine.
#pragma once

#include <string>
#include <vector>

#include "machine/host_link.h"

namespace retrace::testing {

struct RecordedFrame {
    machine::Frame info;  // pixels and row ids spans not valid after the call; see below
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint64_t> row_ids;
};

class RecordingHost : public machine::HostLink {
  public:
    explicit RecordingHost(bool keep_pixels = true, bool audio = false)
        : keep_pixels_(keep_pixels), audio_(audio) {}
    void FrameDone(const machine::Frame& frame) override {
        RecordedFrame f{frame, {}, {}};
        f.info.pixels = {};
        f.info.text = {};
        f.info.changes.ids = {};
        if (keep_pixels_) {
            f.pixels.assign(frame.pixels.begin(), frame.pixels.end());
            f.row_ids.assign(frame.changes.ids.begin(), frame.changes.ids.end());
        }
        frames.push_back(std::move(f));
    }
    void AudioSamples(std::span<const std::int16_t> s) override {
        samples.insert(samples.end(), s.begin(), s.end());
    }
    void DosOutput(char c) override { dos_output += c; }
    bool WantsAudio() const override { return audio_; }

    std::vector<RecordedFrame> frames;
    std::vector<std::int16_t> samples;
    std::string dos_output;

  private:
    bool keep_pixels_;
    bool audio_;
};

// The pixel at (x, y) of a recorded frame.
inline std::uint32_t PixelAt(const RecordedFrame& f, int x, int y) {
    return f.pixels[static_cast<std::size_t>(y) * f.info.width + x];
}

}  // namespace retrace::testing
