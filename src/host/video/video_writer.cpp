#include "host/video/video_writer.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
bool Trusted(const std::filesystem::path& place, const struct stat& file, std::string& why) {
    if ((file.st_uid != 0 && file.st_uid != geteuid()) || (file.st_mode & (S_IWGRP | S_IWOTH))) {
        AddReason(why, place.string() + " is not loaded: another user owns it or may change it");
        return false;
    }
    return true;
}

// The stamp in the library file's section kVideoStampSection (see video_encoder.h), read
// without loading it; empty when the file has none.
std::string StampOf(int fd) {
    const auto read_at = [fd](void* into, std::size_t size, std::uint64_t at) {
        return pread(fd, into, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
    };
    Elf64_Ehdr header{};
    if (!read_at(&header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum) {
        return {};
    }
    const auto section = [&](std::size_t i, Elf64_Shdr& out) {
        return read_at(&out, sizeof out, header.e_shoff + i * sizeof out);
    };
    Elf64_Shdr names{};
    constexpr std::uint64_t kMaxNames = 1 << 16;
    if (!section(header.e_shstrndx, names) || names.sh_size > kMaxNames) return {};
    std::string table(names.sh_size, '\0');
    if (!read_at(table.data(), table.size(), names.sh_offset)) return {};
    constexpr std::uint64_t kMaxStamp = 1024;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr s{};
        if (!section(i, s) || s.sh_name >= table.size()) return {};
        if (std::strcmp(table.c_str() + s.sh_name, kVideoStampSection) != 0) continue;
        if (s.sh_size == 0 || s.sh_size > kMaxStamp) return {};
        std::string stamp(s.sh_size, '\0');
        if (!read_at(stamp.data(), stamp.size(), s.sh_offset)) return {};
        return stamp.substr(0, stamp.find('\0'));
    }
    return {};
}

// The library at `place`, loaded when it is this program's own; the checks and the loading
// look at one open file, which cannot be swapped for another in between.
void* LoadLibrary(const std::filesystem::path& place, std::string& why) {
    const int fd = open(place.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        AddReason(why, place.string() + ": " + std::strerror(errno));
        return nullptr;
    }
    void* library = nullptr;
    struct stat file {};
    if (fstat(fd, &file) != 0) {
        AddReason(why, place.string() + ": " + std::strerror(errno));
    } else if (Trusted(place, file, why)) {
        const std::string stamp = StampOf(fd);
        if (stamp != RETRACE_VIDEO_STAMP) {
            AddReason(why, place.string() + " is not loaded: it is not this program's build (" +
                               (stamp.empty() ? std::string("it carries no stamp") : stamp) +
                               "; the program's: " RETRACE_VIDEO_STAMP ")");
        } else {
            // Loaded for good: FFmpeg's libraries keep threads and handlers of their own that
            // unloading would pull from under them.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            library = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (!library) {
                const char* error = dlerror();
                AddReason(why, place.string() + ": " + (error ? error : "cannot be loaded"));
            }
        }
    }
    close(fd);
    return library;
}

// The library's entry point: in the process already (a program linked with it, as the encoder's
// tests are), or from the library loaded now. `why` says where it was looked for.
OpenVideoEncoder FindEncoder(std::string& why) {
    if (void* entry = dlsym(RTLD_DEFAULT, kOpenVideoEncoder)) {
        return reinterpret_cast<OpenVideoEncoder>(entry);
    }
    for (const std::filesystem::path& place : LibraryPlaces(why)) {
        void* library = LoadLibrary(place, why);
        if (!library) continue;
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

machine::Time VideoWriter::written() const {
    return encoder_->written();
}

std::uint64_t VideoWriter::bytes() const {
    return encoder_->bytes();
}

const std::string& VideoWriter::path() const {
    return encoder_->path();
}

}  // namespace retrace::host
