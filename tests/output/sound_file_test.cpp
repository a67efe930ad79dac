// Sound files: the format a name asks for, the tags a WAV carries, the fade.
#include "output/sound_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace retrace::testing {
namespace {

// Tests the sound writer by the format picked from a name, by the raw bytes of a finished WAV and
// by the samples left after a fade. The WAV test reads the whole file back and walks it by fixed
// offsets, so a chunk of another size shifts what follows and fails the later checks. The fade
// works on samples in memory alone.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(SoundFile, TheExtensionChoosesTheFormatInAnyCase) {
    TempDir dir;
    const std::string fifo = dir.path + "/pipe";
    // A real pipe, so the name without an extension also belongs to something that is not a
    // regular file. It gets WAV, as the bare name flac does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using output::SoundFormat;
    const struct {
        std::string name;
        std::optional<SoundFormat> format;
    } cases[] = {
        {"a.wav", SoundFormat::kWav},   {"b/A.WAV", SoundFormat::kWav},
        {"c.flac", SoundFormat::kFlac}, {"d.FLaC", SoundFormat::kFlac},
        {fifo, SoundFormat::kWav},      {"e.mp3", std::nullopt},
        {"flac", SoundFormat::kWav},    {"f.flac.txt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(output::SoundFormatFor(c.name), c.format) << c.name;
    EXPECT_THROW(output::WriteSound(dir.path + "/x.ogg", {44100, 1, {}, {}}), output::OutputError);
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/x.ogg"));
}

TEST(SoundFile, AWavCarriesItsTagsInAListInfoChunkBeforeTheSound) {
    TempDir dir;
    const std::string path = dir.path + "/t.wav";
    const std::vector<std::int16_t> sound = {1, -1, 2};
    output::WriteSound(path,
                       {8000, 1, sound, output::TuneTags({"fight", "Tonebrew", "", "", 5, 5})});
    const std::string b = ReadFile(path);
    ASSERT_GE(b.size(), 36u);
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    // Each field NUL-ended, padded to an even size; TRACKTOTAL has no field in WAV.
    const std::string fields = std::string("INAM\x06\0\0\0fight\0", 14) +
                               std::string("IART\x09\0\0\0Tonebrew\0\0", 18) +
                               std::string(
                                   "ITRK\x02\0\0\0"
                                   "5\0",
                                   10);
    EXPECT_EQ(b.substr(36, 4), "LIST");
    // The LIST size counts the word INFO and the fields: 4 + 14 + 18 + 10 = 46. The data chunk
    // then starts at 48 + 42 = 90.
    EXPECT_EQ(Le32(b, 40), 4 + fields.size());
    EXPECT_EQ(b.substr(44, 4), "INFO");
    EXPECT_EQ(b.substr(48, fields.size()), fields);
    const std::size_t data = 48 + fields.size();
    EXPECT_EQ(b.substr(data, 4), "data");
    // Three mono samples of 2 bytes each; the file ends right after them, at 90 + 8 + 6 = 104
    // bytes.
    EXPECT_EQ(Le32(b, data + 4), 6u);
    EXPECT_EQ(b.size(), data + 8 + 6);
}

TEST(SoundFile, AFadeFallsToSilenceOnItsLastFrameAndLeavesTheRest) {
    std::vector<std::int16_t> sound(2 * 10, 1000);
    output::FadeOut(sound, 2, 4);
    // Ten stereo frames less the four that fade leave six frames, or 12 samples, untouched.
    EXPECT_EQ(std::vector<std::int16_t>(sound.begin(), sound.begin() + 12),
              std::vector<std::int16_t>(12, 1000));
    const std::vector<std::int16_t> tail(sound.begin() + 12, sound.end());
    EXPECT_EQ(tail, (std::vector<std::int16_t>{750, 750, 500, 500, 250, 250, 0, 0}));
}

}  // namespace
}  // namespace retrace::testing
