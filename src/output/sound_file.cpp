/*
 * Picks a sound's file format from its path and passes the samples and tags to the FLAC or WAV
 * writer. WriteSound settles the format before it opens a writer, so a refused name creates
 * nothing. TuneTags and FadeOut are separate steps for a caller to run beforehand, on the tags and
 * on the samples in place.
 */
#include "output/sound_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "output/output_file.h"
#include "output/printable.h"
#include "output/wav_writer.h"

namespace retrace::output {

std::vector<SoundTag> TuneTags(const TuneCredits& c) {
    std::vector<SoundTag> tags;
    const auto add = [&](const char* name, const std::string& value) {
        if (!value.empty()) tags.emplace_back(name, value);
    };
    add("TITLE", c.title);
    add("ARTIST", c.artist);
    add("ALBUM", c.album);
    add("DATE", c.date);
    // Numbers are tested here because add drops only empty strings, and a 0 would become the text
    // "0".
    if (c.track > 0) add("TRACKNUMBER", std::to_string(c.track));
    if (c.tracks > 0) add("TRACKTOTAL", std::to_string(c.tracks));
    return tags;
}

std::optional<SoundFormat> SoundFormatFor(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wav") return SoundFormat::kWav;
    if (extension == ".flac") return SoundFormat::kFlac;
    if (extension.empty()) return SoundFormat::kWav;
    // Reached only with some other extension, such as a FIFO named "out.pipe". A path that Inspect
    // rejects is treated as a name of neither format, so its exception goes no further.
    try {
        if (Inspect(path) == Target::kStream) return SoundFormat::kWav;
    } catch (const OutputError&) {
    }
    return std::nullopt;
}

void WriteSound(const std::string& path, const TaggedSound& sound) {
    const auto format = SoundFormatFor(path);
    if (!format) {
        throw OutputError("cannot write " + Printable(path) +
                          ": a sound file is named .wav or .flac");
    }
    if (*format == SoundFormat::kFlac) {
        WriteFlac(path, sound);
        return;
    }
    // The order matters: the constructor writes the header, Append the samples, and Finish
    // completes the lengths and commits the file.
    WavWriter wav(path, sound.sample_rate, sound.channels, sound.tags);
    wav.Append(sound.interleaved);
    wav.Finish();
}

void FadeOut(std::span<std::int16_t> interleaved, int channels, std::size_t frames) {
    const auto width = static_cast<std::size_t>(channels);
    frames = std::min(frames, interleaved.size() / width);
    const std::size_t first = interleaved.size() / width - frames;
    for (std::size_t f = 0; f < frames; ++f) {
        // From just below full level down to 0 on the last frame.
        const double level = static_cast<double>(frames - 1 - f) / static_cast<double>(frames);
        for (std::size_t c = 0; c < width; ++c) {
            auto& s = interleaved[(first + f) * width + c];
            s = static_cast<std::int16_t>(static_cast<double>(s) * level);
        }
    }
}

}  // namespace retrace::output
