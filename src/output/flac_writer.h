// FLAC files through libFLAC: 16-bit sound, lossless, with Vorbis comments for the tags. The whole
// stream is encoded in memory (its STREAMINFO, written first, holds the totals and the MD5 of the
// sound, known only at the end) and then written as every output is (output_file.h). The same
// sound and tags give the same bytes on every run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace retrace::output {

// A tag as Vorbis comments name it (TITLE, ARTIST, ALBUM, DATE, TRACKNUMBER), its value UTF-8.
using SoundTag = std::pair<std::string, std::string>;

struct TaggedSound {
    int sample_rate = 0;
    int channels = 2;
    std::span<const std::int16_t> interleaved;
    std::vector<SoundTag> tags;
};

// The file's bytes. Throws OutputError when libFLAC refuses the sound (a rate it cannot store).
std::vector<std::uint8_t> EncodeFlac(const TaggedSound& sound);
void WriteFlac(const std::string& path, const TaggedSound& sound);

}  // namespace retrace::output
