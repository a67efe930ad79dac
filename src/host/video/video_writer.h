// A run as a video file, made with the FFmpeg libraries: the displayed frames at their virtual
// times and the chip's sound beside them.
//
//   .mkv   FFV1 and FLAC, lossless: every displayed frame once, at its own time, on a 720x400
//          canvas shown at 4:3 (a frame of another size, 640x400 in mode 13h, is widened by whole
//          columns to fill it, as the monitor shows both modes across the same width), and the
//          sound at the chip's 49,716 Hz.
//   .mp4   H.264 (yuv420p) and AAC at 48 kHz; the picture scaled with sharp pixels to a 4:3
//          frame (1440x1080 unless asked otherwise), at the display's own rate or a fixed one.
//   .webm  VP9 and Opus, otherwise as .mp4.
//   With the monitor's look (output/monitor_look.h), an .mp4's or .webm's picture is drawn in it
//   at the frame's size instead, each of the frame's rows a scan line (mode 13h's frames come with
//   their lines once each, see VideoFile); an .mkv keeps the machine's own pixels.
//
// Times are virtual: a frame's place in the file is where the beam completed it, and a fixed
// rate's frame k shows the displayed frame in force at k / rate, so the same run gives the same
// bytes every time (the encoders run bit-exact and single-threaded, side by side on stretches
// that each begin with a key frame, and no date or version goes into the file). The file is written
// beside its name and appears under it only when Finish succeeds; a writer destroyed before that
// leaves nothing.
//
// The encoding itself is in a library of its own, libretrace-video.so (video_encoder.h): the
// FFmpeg libraries bring some hundred and thirty others with them, which a run that writes no video
// (the window, most of all) should not load. The first writer loads it, from beside the program
// (a build tree) or from the retrace/ folder of the libraries that `make install` puts it in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/session/video_format.h"
#include "machine/time.h"
#include "output/monitor_look.h"

namespace retrace::host {

class VideoEncoder;

inline constexpr int kDefaultVideoWidth = 1440;
inline constexpr int kDefaultVideoHeight = 1080;

struct VideoSettings {
    VideoFormat format = VideoFormat::Matroska;
    // The picture of an .mp4 or .webm (even numbers, for the halved chroma of yuv420p).
    int width = kDefaultVideoWidth;
    int height = kDefaultVideoHeight;
    // 0: one video frame per displayed frame; else this many frames a second (.mp4, .webm).
    int fps = 0;
    // The picture of an .mp4 or .webm: sharp pixels, or the monitor's look.
    output::Look look = output::Look::Sharp;
    // The virtual time the file starts at: the sound given is the sound from here on.
    machine::Time origin = 0;
    // Encoders working side by side (0: one per processor the process may use but one, up to
    // the format's bound on memory); the file is the same for any number.
    int threads = 0;
};

class VideoWriter {
  public:
    // Throws OutputError when the file cannot be created, the encoder's library cannot be loaded
    // or an encoder cannot be opened.
    VideoWriter(const std::string& path, const VideoSettings& settings);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // A displayed frame, 0x00RRGGBB row-major, complete at `completed` (no earlier than the
    // previous one's). Copied: the pixels need to last only for the call.
    void Frame(int width, int height, std::span<const std::uint32_t> pixels,
               machine::Time completed);
    // Stereo interleaved 16-bit samples at the chip's rate, following those given before.
    void Audio(std::span<const std::int16_t> interleaved);
    // The run ended at `end`: the last frame lasts until then, the encoders are drained, the
    // file is finalised and renamed into place. Throws OutputError (and leaves nothing).
    void Finish(machine::Time end);

    std::uint64_t frames() const;  // video frames written to the file so far
    // The virtual time the file's pictures have reached so far: behind the frames given by
    // those still in the encoders.
    machine::Time written() const;
    std::uint64_t bytes() const;  // the file's size so far
    const std::string& path() const;

  private:
    std::unique_ptr<VideoEncoder> encoder_;
};

}  // namespace retrace::host
