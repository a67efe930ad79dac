// --video: the run as a video file (see VideoWriter), fed by the session a displayed frame at a
// time. While it renders, standard error shows, when it is a terminal, the virtual time reached,
// the time the file has reached, its frames and the speed, in place; at the end one line sums up
// the file, its speed measured as the progress's.
// In the monitor's look the writer is given mode 13h's lines once each, as the scan lines they are.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/session/session.h"
#include "host/video/video_writer.h"

namespace retrace::host {

class VideoFile : public RunSink {
  public:
    // Throws OutputError when the file cannot be created.
    VideoFile(const std::string& path, const VideoSettings& settings, bool show_progress);

    void Frame(const machine::Frame& frame) override;
    void Audio(std::span<const std::int16_t> samples, machine::Time end) override;
    bool WantsAudio() const override { return true; }
    void Finish(int exit_code, machine::Time end) override;
    void Abandon() override;

  private:
    using Clock = std::chrono::steady_clock;
    void ShowProgress(machine::Time now);
    void EndProgress();
    // Virtual seconds made in the wall time since the file was begun.
    double Speed(double virtual_seconds) const;

    std::string path_;
    std::unique_ptr<VideoWriter> writer_;
    bool lines_once_;                   // a frame's doubled lines are given once
    std::vector<std::uint32_t> lines_;  // such a frame's lines
    bool show_progress_;
    bool progress_shown_ = false;
    Clock::time_point started_ = Clock::now();
    Clock::time_point next_progress_ = started_;
};

}  // namespace retrace::host
