// A single tune as music exporters give it: its introduction, N passes of its loop and a fade,
// from the magazine's player through the juke box's --tune and from the reference player through
// hsc2wav, as WAV or FLAC, tagged; read back by the FLAC tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "host/export/screens.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

using host::exporter::PlayTune;
using host::exporter::Recording;

std::span<const std::uint8_t> Tune(assets::Id id) {
    const assets::Asset& a = assets::Get(id);
    return {a.data, a.size};
}

RunResult Shell(const std::string& command) {
    TempDir dir;
    const int status =
        std::system((command + " >" + dir.path + "/out 2>" + dir.path + "/err").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir.path + "/out"),
            ReadFile(dir.path + "/err")};
}

// The sound of a 16-bit PCM WAV: what follows its data chunk's header.
std::string WavData(const std::string& wav) {
    const std::size_t at = wav.find("data");
    return at == std::string::npos ? "" : wav.substr(at + 8);
}

std::string With(std::string command, const std::string& out) {
    const std::size_t at = command.find("OUT");
    return at == std::string::npos ? command : command.replace(at, 3, out);
}

TEST(Tune, OneMorePassIsExactlyOneLoopLongerAndStartsTheSame) {
    const auto hsc = Tune(assets::Id::JukeBoxTune4);
    const Recording one = PlayTune(hsc, {1, 0.0});
    const Recording two = PlayTune(hsc, {2, 0.0});
    ASSERT_GT(one.loops_end_frame, one.loop_start_frame);
    EXPECT_EQ(one.interleaved.size(), one.loops_end_frame * 2);
    EXPECT_EQ(two.loop_start_frame, one.loop_start_frame);
    // The same ticks as the first pass; a tick's frames are whole only on average (49,716 Hz over
    // the timer's 18.2 Hz), so a pass may take a frame more or less.
    const auto pass = static_cast<long>(one.loops_end_frame - one.loop_start_frame);
    EXPECT_EQ(two.interleaved.size() / 2 - one.interleaved.size() / 2,
              two.loops_end_frame - one.loops_end_frame);
    EXPECT_LE(std::abs(static_cast<long>(two.loops_end_frame - one.loops_end_frame) - pass), 1);
    EXPECT_TRUE(
        std::equal(one.interleaved.begin(), one.interleaved.end(), two.interleaved.begin()));
}

TEST(Tune, AFadeOfSecondsFollowsTheLastPassAndEndsInSilence) {
    const auto hsc = Tune(assets::Id::JukeBoxTune4);
    const Recording cut = PlayTune(hsc, {1, 0.0});
    const Recording faded = PlayTune(hsc, {1, 1.5});
    EXPECT_EQ(faded.loops_end_frame, cut.loops_end_frame);
    EXPECT_EQ(faded.interleaved.size() / 2, cut.loops_end_frame + 74574);  // 1.5 s at 49,716 Hz
    EXPECT_TRUE(
        std::equal(cut.interleaved.begin(), cut.interleaved.end(), faded.interleaved.begin()));
    EXPECT_EQ(faded.interleaved[faded.interleaved.size() - 1], 0);
    EXPECT_EQ(faded.interleaved[faded.interleaved.size() - 2], 0);
    // The loudest of the fade's last tenth against its first.
    const auto peak = [&](std::size_t from, std::size_t to) {
        int p = 0;
        for (std::size_t i = from * 2; i < to * 2; ++i)
            p = std::max(p, std::abs(static_cast<int>(faded.interleaved[i])));
        return p;
    };
    const std::size_t end = faded.interleaved.size() / 2, tenth = 7457;
    EXPECT_LT(peak(end - tenth, end) * 5, peak(cut.loops_end_frame, cut.loops_end_frame + tenth));
}

// The same tune through both programs, as FLAC and as WAV: the FLAC's tags as metaflac lists
// them, its sound decoded by flac equal to the WAV's.
TEST(Tune, FlacAndWavOfEitherProgramHoldTheSameSoundAndTheIssuesTags) {
    const std::string tags =
        "TITLE=gameover\nARTIST=Tonebrew\nALBUM=Retrace 1\nDATE=1998-12\nTRACKNUMBER=4\n"
        "TRACKTOTAL=5\n";
    // OUT stands for the output.
    const std::vector<std::string> programs = {
        std::string(RETRACE_BINARY_DIR) + "/retrace --open jukebox/4 --loops 1 --fade 1 --tune OUT",
        std::string(RETRACE_HSC2WAV) + " " + RETRACE_SOURCE_DIR +
            "/content/music/gameover.score OUT --loops 1 --fade 1",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string flac = dir.path + "/gameover.Flac", wav = dir.path + "/gameover.WAV";
        for (const std::string& out : {flac, wav}) {
            const RunResult r = Shell(With(program, out));
            ASSERT_EQ(r.code, 0) << r.err;
        }
        const RunResult listed = Shell("metaflac --export-tags-to=- " + flac);
        ASSERT_EQ(listed.code, 0) << listed.err;
        EXPECT_EQ(listed.out, tags);
        const RunResult decoded = Shell("flac -d -s -f -o " + dir.path + "/decoded.wav " + flac);
        ASSERT_EQ(decoded.code, 0) << decoded.err;
        const std::string ours = ReadFile(wav);
        EXPECT_NE(ours.find(std::string("INAM\x09\0\0\0gameover", 16)), std::string::npos);
        const std::string sound = WavData(ours);
        ASSERT_GT(sound.size(), 49716u * 2);
        EXPECT_TRUE(WavData(ReadFile(dir.path + "/decoded.wav")) == sound);
        // The fade's end: silence.
        EXPECT_EQ(sound.substr(sound.size() - 4), std::string(4, '\0'));
    }
}

TEST(Tune, CommandLinesItCannotHonourAreRefusedBeforeAnyFileIsMade) {
    const std::string retrace = std::string(RETRACE_BINARY_DIR) + "/retrace --tune OUT ";
    const std::string hsc2wav =
        std::string(RETRACE_HSC2WAV) + " " + RETRACE_SOURCE_DIR + "/content/music/fight.score OUT ";
    const struct {
        std::string command, name, reason;
    } cases[] = {
        {retrace + "--open jukebox/1 --loops 0", "t.wav", "--loops takes a whole number from 1"},
        {retrace + "--open jukebox/1 --loops two", "t.wav", "--loops takes a whole number"},
        {retrace + "--open jukebox/1 --fade -1", "t.wav", "--fade takes a number of seconds"},
        {retrace + "--open jukebox/1 --fade nan", "t.wav", "--fade takes a number of seconds"},
        {retrace + "--open jukebox/1", "t.mp3", "--tune makes a .wav or .flac file"},
        {retrace + "--open jukebox/1", "t.wav.gz", "--tune makes a .wav or .flac file"},
        {retrace + "--open articles/1", "t.wav", "--tune needs --open jukebox/N"},
        {retrace + "--open jukebox/6", "t.wav", "the juke box's tune N (1 to 5)"},
        {retrace, "t.wav", "--tune needs --open jukebox/N"},
        {retrace + "--open jukebox/1 --headless", "t.wav", "goes without --headless"},
        {std::string(RETRACE_BINARY_DIR) + "/retrace --fade 2", "", "--fade needs --tune"},
        {hsc2wav + "--loops 0", "t.wav", "--loops takes a whole number from 1 to 1000"},
        {hsc2wav + "--fade -0.5", "t.flac", "--fade takes a number of seconds from 0 to 60"},
        {hsc2wav + "--fade 61", "t.flac", "--fade takes a number of seconds from 0 to 60"},
        {hsc2wav, "t.ogg", "is not a .wav or .flac file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.name);
        TempDir dir;
        const std::string command = With(c.command, dir.path + "/" + c.name);
        const RunResult r = Shell(command);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    }
}

}  // namespace
}  // namespace retrace::testing
