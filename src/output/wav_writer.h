// 16-bit PCM WAV files. To a regular file the header's lengths are filled in when the sound is
// complete; to a pipe or device, which cannot be rewound, the header says "length unknown" (all
// ones), as streaming tools write it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "output/output_file.h"

namespace retrace::output {

// The most sound a WAV can hold: its RIFF size counts 36 header bytes besides the data, in 32
// bits.
inline constexpr std::uint64_t kMaxWavData = 0xFFFFFFFFull - 36;

class WavWriter {
  public:
    WavWriter(const std::string& path, int sample_rate, int channels = 2);
    // Throws OutputError, writing nothing of it, for sound that would pass kMaxWavData.
    void Append(std::span<const std::int16_t> interleaved);
    void Finish();
    std::uint64_t data_bytes() const { return bytes_; }

  private:
    AtomicFile file_;
    int rate_;
    int channels_;
    std::uint64_t bytes_ = 0;
};

}  // namespace retrace::output
