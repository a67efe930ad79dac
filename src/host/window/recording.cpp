/*
 * Passes frames and sound to a video writer that exists only while a recording runs. Without one,
 * Frame and Audio do nothing. The path outlives the writer when Stop fails, so that Abandon can
 * still delete the file.
 */
#include "host/window/recording.h"

#include <malloc.h>

#include <utility>

#include "host/window/capture_folder.h"

namespace retrace::host {

void Recording::Start(const std::string& path, const machine::Frame& frame,
                      machine::Time sound_from) {
    VideoSettings settings;
    settings.format = VideoFormat::Matroska;
    settings.origin = sound_from < frame.completed ? sound_from : frame.completed;
    // Set before the writer is made, so Abandon can drop the file if the constructor throws.
    path_ = path;
    writer_ = std::make_unique<VideoWriter>(path, settings);
    Frame(frame);
}

void Recording::Frame(const machine::Frame& frame) {
    if (writer_ && !frame.pixels.empty()) {
        writer_->Frame(frame.width, frame.height, frame.pixels, frame.completed);
    }
}

void Recording::Audio(std::span<const std::int16_t> samples) {
    if (writer_) writer_->Audio(samples);
}

std::string Recording::Stop(machine::Time end) {
    // Moved out first, so active() is already false if Finish throws, while path_ stays set for
    // Abandon.
    std::unique_ptr<VideoWriter> writer = std::move(writer_);
    try {
        if (writer) writer->Finish(end);
    } catch (...) {
        GiveBack(writer);
        throw;
    }
    GiveBack(writer);
    return std::exchange(path_, {});
}

void Recording::Abandon() {
    GiveBack(writer_);
    if (!path_.empty()) DropCaptureFile(path_);
    path_.clear();
}

void Recording::GiveBack(std::unique_ptr<VideoWriter>& writer) {
    if (!writer) return;
    writer.reset();
    // The encoders' frames and packets, freed by their threads, would otherwise stay with the
    // process for as long as the window is open.
    malloc_trim(0);
}

}  // namespace retrace::host
