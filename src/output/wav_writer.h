// 16-bit PCM WAV files. To a regular file the header's lengths are filled in when the sound is
// complete; to a pipe or device, which cannot be rewound, the header says "length unknown" (all
// ones), as streaming tools write it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "output/flac_writer.h"
#include "output/output_file.h"

namespace retrace::output {

// The most sound a WAV can hold: its RIFF size counts 36 header bytes besides the data (and the
// tags' chunk), in 32 bits.
inline constexpr std::uint64_t kMaxWavData = 0xFFFFFFFFull - 36;

class WavWriter {
  public:
    // Tags go into a LIST INFO chunk before the sound: TITLE as INAM, ARTIST IART, ALBUM IPRD,
    // DATE ICRD, TRACKNUMBER ITRK; WAV has no field for any other.
    WavWriter(const std::string& path, int sample_rate, int channels = 2,
              const std::vector<SoundTag>& tags = {});
    // Throws OutputError, writing nothing of it, for sound that would pass kMaxWavData.
    void Append(std::span<const std::int16_t> interleaved);
    void Finish();
    std::uint64_t data_bytes() const { return bytes_; }

  private:
    AtomicFile file_;
    int rate_;
    int channels_;
    std::vector<std::uint8_t> info_;
    std::uint64_t bytes_ = 0;
};

}  // namespace retrace::output
