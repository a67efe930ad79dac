#include "host/window/recording.h"

#include <malloc.h>

#include <ctime>

namespace retrace::host {

std::string Recording::NameNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "retrace-%Y%m%d-%H%M%S.mkv", &local);
    return name;
}

void Recording::Start(const std::string& path, const machine::Frame& frame,
                      machine::Time sound_from) {
    VideoSettings settings;
    settings.format = VideoFormat::Matroska;
    settings.origin = sound_from < frame.completed ? sound_from : frame.completed;
    writer_ = std::make_unique<VideoWriter>(path, settings);
    path_ = path;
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
    std::unique_ptr<VideoWriter> writer = std::move(writer_);
    try {
        if (writer) writer->Finish(end);
    } catch (...) {
        GiveBack(writer);
        throw;
    }
    GiveBack(writer);
    return path_;
}

void Recording::Abandon() {
    GiveBack(writer_);
}

void Recording::GiveBack(std::unique_ptr<VideoWriter>& writer) {
    if (!writer) return;
    writer.reset();
    // The encoders' frames and packets, freed by their threads, would otherwise stay with the
    // process for as long as the window is open.
    malloc_trim(0);
}

}  // namespace retrace::host
