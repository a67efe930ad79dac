/*
 * Passes a session's frames and sound to a VideoWriter, and reports progress and a closing summary
 * on standard error. The writer is opened in the constructor, and holding it is what marks the
 * recording as open. Frame and Audio feed it until Finish completes the file or Abandon drops it;
 * both release the writer, after which further calls do nothing to the file. Frame also drives the
 * progress line, which has to be cleared before other text is printed.
 */
#include "host/video/video_file.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "host/session/output_files.h"

namespace retrace::host {
namespace {

// Often enough to see it move, seldom enough to cost nothing.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

double Seconds(machine::Time t) {
    return static_cast<double>(t) / machine::kSecond;
}

// Units are decimal: 2'500 bytes give "2.5 kB" and 1'500'000 give "1.5 MB".
std::string Size(std::uint64_t bytes) {
    char text[32];
    if (bytes >= 1'000'000) {
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    }
    return text;
}

std::string Frames(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

}  // namespace

VideoFile::VideoFile(const std::string& path, const VideoSettings& settings, bool show_progress)
    : path_(path),
      writer_(std::make_unique<VideoWriter>(path, settings)),
      lines_once_(settings.look == output::Look::VgaMonitor &&
                  settings.format != VideoFormat::Matroska),
      show_progress_(show_progress) {}

void VideoFile::Frame(const machine::Frame& frame) {
    if (!writer_) return;
    const int per_line = RowsPerScanLine(frame);
    if (lines_once_ && per_line > 1 && !frame.pixels.empty()) {
        const auto width = static_cast<std::size_t>(frame.width);
        const int lines = frame.height / per_line;
        lines_.resize(width * lines);
        for (int line = 0; line < lines; ++line) {
            const auto from =
                frame.pixels.begin() + static_cast<std::ptrdiff_t>(line * per_line * width);
            std::copy(from, from + static_cast<std::ptrdiff_t>(width),
                      lines_.begin() + static_cast<std::ptrdiff_t>(line * width));
        }
        writer_->Frame(frame.width, lines, lines_, frame.completed);
    } else {
        writer_->Frame(frame.width, frame.height, frame.pixels, frame.completed);
    }
    if (show_progress_ && Clock::now() >= next_progress_) ShowProgress(frame.completed);
}

void VideoFile::Audio(std::span<const std::int16_t> samples, machine::Time) {
    if (writer_) writer_->Audio(samples);
}

// The speed is that of the file, as the summary's: the time its pictures have reached, which
// runs behind the machine by the frames still in the encoders, over the wall time so far.
void VideoFile::ShowProgress(machine::Time now) {
    const double written = Seconds(writer_->written());
    char line[160];
    std::snprintf(line, sizeof line,
                  "\rvideo: %.1f s of virtual time, %.1f s written, %s, %.1fx real time ",
                  Seconds(now), written, Frames(writer_->frames()).c_str(), Speed(written));
    std::cerr << line << std::flush;
    progress_shown_ = true;
    next_progress_ = Clock::now() + kProgressInterval;
}

// Ten virtual seconds after four of wall time give 2.5; the test avoids dividing by zero when no
// time has passed.
double VideoFile::Speed(double virtual_seconds) const {
    const double wall = std::chrono::duration<double>(Clock::now() - started_).count();
    return wall > 0 ? virtual_seconds / wall : 0.0;
}

void VideoFile::EndProgress() {
    // The line the progress took is cleared for what follows.
    if (progress_shown_) std::cerr << "\r\033[K" << std::flush;
    progress_shown_ = false;
}

void VideoFile::Finish(int, machine::Time end) {
    if (!writer_) return;
    EndProgress();
    // The summary reads its counts after this call, so they cover the finished file. If it throws,
    // writer_ is still set and a later Abandon reports the file as not written.
    writer_->Finish(end);
    char line[256];
    std::snprintf(line, sizeof line, "retrace: %s: %.3f s, %s, %s, %.1fx real time\n",
                  path_.c_str(), Seconds(end), Frames(writer_->frames()).c_str(),
                  Size(writer_->bytes()).c_str(), Speed(Seconds(end)));
    std::cerr << line;
    writer_.reset();
}

// After a completed Finish there is no writer left, so this prints nothing.
void VideoFile::Abandon() {
    EndProgress();
    if (writer_) std::cerr << "retrace: " << path_ << " not written\n";
    writer_.reset();
}

}  // namespace retrace::host
