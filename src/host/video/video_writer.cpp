#include "host/video/video_writer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "host/session/output_files.h"
#include "host/video/video_encoder.h"

namespace retrace::host {
namespace {

// One more reason, after those already given.
void AddReason(std::string& why, const std::string& reason) {
    why += (why.empty() ? "" : "; ") + reason;
}

// Beside the program (a build tree), then where `make install` puts the library, relative to
// the program's own folder.
std::vector<std::filesystem::path> LibraryPlaces(std::string& why) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        why = "the program's own folder is unknown: /proc/self/exe: " + error.message();
        return {};
    }
    const std::filesystem::path folder = program.parent_path();
    return {folder / kVideoLibrary,
            (folder / RETRACE_VIDEO_LIBRARY_DIR / kVideoLibrary).lexically_normal()};
}

// Code is loaded only from a file that its user or the system owns and nobody else may change: a
// program copied into a shared folder such as /tmp would otherwise run whatever library another
// user had put beside it.
bool Trusted(const std::filesystem::path& place, std::string& why) {
    struct stat file {};
    if (stat(place.c_str(), &file) != 0) return true;  // dlopen says why it is missing
    if ((file.st_uid != 0 && file.st_uid != geteuid()) || (file.st_mode & (S_IWGRP | S_IWOTH))) {
        AddReason(why, place.string() + " is not loaded: another user owns it or may change it");
        return false;
    }
    return true;
}

// The library's entry point: in the process already (a program linked with it, as the encoder's
// tests are), or from the library loaded now. `why` says where it was looked for.
OpenVideoEncoder FindEncoder(std::string& why) {
    if (void* entry = dlsym(RTLD_DEFAULT, kOpenVideoEncoder)) {
        return reinterpret_cast<OpenVideoEncoder>(entry);
    }
    for (const std::filesystem::path& place : LibraryPlaces(why)) {
        if (!Trusted(place, why)) continue;
        // Loaded for good: FFmpeg's libraries keep threads and handlers of their own that
        // unloading would pull from under them.
        void* library = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            const char* error = dlerror();
            AddReason(why, error ? error : place.string());
            continue;
        }
        if (void* entry = dlsym(library, kOpenVideoEncoder)) {
            return reinterpret_cast<OpenVideoEncoder>(entry);
        }
        AddReason(why, place.string() + " has no " + kOpenVideoEncoder);
    }
    return nullptr;
}

}  // namespace

VideoWriter::VideoWriter(const std::string& path, const VideoSettings& settings) {
    std::string why;
    const OpenVideoEncoder open = FindEncoder(why);
    if (!open) {
        throw OutputError("cannot write " + path + ": the video encoder " + kVideoLibrary +
                          " cannot be loaded (" + why + ")");
    }
    encoder_.reset(open(path, settings));
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::Frame(int width, int height, std::span<const std::uint32_t> pixels,
                        machine::Time completed) {
    encoder_->Frame(width, height, pixels, completed);
}

void VideoWriter::Audio(std::span<const std::int16_t> interleaved) {
    encoder_->Audio(interleaved);
}

void VideoWriter::Finish(machine::Time end) {
    encoder_->Finish(end);
}

std::uint64_t VideoWriter::frames() const {
    return encoder_->frames();
}

std::uint64_t VideoWriter::bytes() const {
    return encoder_->bytes();
}

const std::string& VideoWriter::path() const {
    return encoder_->path();
}

}  // namespace retrace::host
