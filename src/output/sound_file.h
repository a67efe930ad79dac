// A sound as a file of its own, WAV or FLAC as the file's name asks, tagged: how the tools and
// the hosts write a tune. The file appears whole or not at all (output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/flac_writer.h"
#include "output/output_file.h"

namespace retrace::output {

// A tune's tags as Vorbis comments name them; an empty field, or track 0, is left out.
struct TuneCredits {
    std::string title, artist, album, date;
    int track = 0, tracks = 0;
};
std::vector<SoundTag> TuneTags(const TuneCredits& credits);

enum class SoundFormat { kWav, kFlac };

// By the name's extension, in any case: .wav or .flac. A name without an extension, or one that
// reaches a stream (a pipe, a device, /dev/stdout), takes WAV, which a reader can take as it
// comes. Empty for any other name.
std::optional<SoundFormat> SoundFormatFor(const std::string& path);

// The sound in the format its name asks for, with its tags: Vorbis comments in FLAC, a LIST INFO
// chunk in WAV. Throws OutputError, writing nothing, for a name of neither format.
void WriteSound(const std::string& path, const TaggedSound& sound);

// The last `frames` frames of interleaved sound faded from full level to silence in a straight
// line: the last frame is silent.
void FadeOut(std::span<std::int16_t> interleaved, int channels, std::size_t frames);

}  // namespace retrace::output
