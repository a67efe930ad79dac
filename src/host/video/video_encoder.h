// What VideoWriter asks of the library that does its encoding, libretrace-video.so: one entry
// point, found by name when the library is loaded, that opens an encoder for a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/video/video_writer.h"
#include "machine/time.h"

namespace retrace::host {

// VideoWriter's operations, with the same meaning.
class VideoEncoder {
  public:
    virtual ~VideoEncoder() = default;
    virtual void Frame(int width, int height, std::span<const std::uint32_t> pixels,
                       machine::Time completed) = 0;
    virtual void Audio(std::span<const std::int16_t> interleaved) = 0;
    virtual void Finish(machine::Time end) = 0;
    virtual std::uint64_t frames() const = 0;
    virtual std::uint64_t bytes() const = 0;
    virtual const std::string& path() const = 0;
};

inline constexpr const char* kVideoLibrary = "libretrace-video.so";

// The interface between the program and the library, raised whenever VideoEncoder,
// VideoSettings or the entry point change.
#define RETRACE_VIDEO_INTERFACE "2"
// What the library carries in the section kVideoStampSection of its file: the interface and the
// build it belongs to (version, build type, compiler, sanitizers, build tree; RETRACE_BUILD_ID,
// set by CMake for both). The program reads it from the file and loads only a library whose
// stamp is its own: one of another build (an ASan tree's beside a release program) would not
// work with it, and may not even load.
#define RETRACE_VIDEO_STAMP "retrace-video interface " RETRACE_VIDEO_INTERFACE ", " RETRACE_BUILD_ID
inline constexpr const char* kVideoStampSection = ".retrace_video_stamp";
// The entry point: a new encoder writing `path`, owned by the caller; throws OutputError as
// VideoWriter's constructor does.
inline constexpr const char* kOpenVideoEncoder = "retrace_open_video_encoder";
using OpenVideoEncoder = VideoEncoder* (*)(const std::string& path, const VideoSettings& settings);

}  // namespace retrace::host
