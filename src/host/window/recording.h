// A recording of the window, started and stopped by a key: from the frame at hand to the frame
// before the stop, every displayed frame at its virtual time and the sound the machine made
// beside it, at its own level, whether a device plays it or not, into a lossless .mkv (FFV1 and
// FLAC, see VideoWriter). Fed on the machine's thread, so nothing the window showed or played is
// missed or doubled, however the display refreshes.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "host/video/video_writer.h"
#include "machine/vga.h"

namespace retrace::host {

class Recording {
  public:
    // Starts with `frame`, into `path`, which NewCaptureFile made; the sound from `sound_from` on
    // belongs to the file. Throws OutputError.
    void Start(const std::string& path, const machine::Frame& frame, machine::Time sound_from);
    void Frame(const machine::Frame& frame);
    void Audio(std::span<const std::int16_t> samples);
    // Ends the file at `end` and gives its path. Throws OutputError (and leaves nothing).
    std::string Stop(machine::Time end);
    // Drops an unfinished file, and the empty one its name was kept by.
    void Abandon();
    bool active() const { return writer_ != nullptr; }

  private:
    // Ends the writer and hands the memory it took back to the system.
    static void GiveBack(std::unique_ptr<VideoWriter>& writer);

    std::unique_ptr<VideoWriter> writer_;
    std::string path_;  // while started
};

}  // namespace retrace::host
