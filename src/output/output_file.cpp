#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <variant>
#include <vector>

namespace retrace::output {
namespace {

namespace fs = std::filesystem;

// Tries at a temporary name before giving up: each collides only with a file of the same random
// name, so more than one failure means something else is wrong with the folder.
constexpr int kTemporaryNameTries = 64;
constexpr int kRandomLetters = 8;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any file a program creates
constexpr mode_t kPermissionBits = 07777;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw OutputError("cannot write " + path + ": " + why);
}

std::string Reason(int error) {
    return std::strerror(error);
}

std::string RandomLetters() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string letters;
    for (int i = 0; i < kRandomLetters; ++i) letters += kLetters[pick(device)];
    return letters;
}

// Whether the path reaches its file through one of the process's own descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N): the shell opened that file for us, so it is written through the
// descriptor, in place, as a stream; replacing it would leave the shell's descriptor on a
// removed file.
bool ThroughDescriptor(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit on a chain of links
    fs::path at(path);
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        const std::string text = at.lexically_normal().string();
        if (text.starts_with("/dev/fd/") || text.starts_with("/proc/self/fd/") ||
            text.starts_with("/proc/thread-self/fd/")) {
            return true;
        }
        std::error_code failed;
        if (!fs::is_symlink(at, failed)) return false;
        const fs::path next = fs::read_symlink(at, failed);
        if (failed) return false;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return false;
}

}  // namespace

Target Inspect(const std::string& path) {
    if (path.empty()) Fail(path, "no file name");
    if (ThroughDescriptor(path)) return Target::kStream;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return Target::kAbsent;
        Fail(path, Reason(error));
    }
    if (S_ISREG(st.st_mode)) return Target::kRegular;
    if (S_ISDIR(st.st_mode)) Fail(path, "it is a folder");
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) return Target::kStream;
    Fail(path, "it is a device that cannot take a file");
}

StagedFile::StagedFile(std::string path) : path_(std::move(path)) {
    const Target target = Inspect(path_);
    if (target == Target::kStream) {
        Fail(path_, "it is a pipe or device, and this output needs a file of its own");
    }
    // Through a symbolic link the file it names is meant: the rename replaces that, not the link.
    target_ = path_;
    std::error_code failed;
    if (fs::is_symlink(path_, failed)) {
        const fs::path resolved = fs::weakly_canonical(path_, failed);
        if (failed) Fail(path_, failed.message());
        target_ = resolved.string();
    }
    std::optional<mode_t> keep;
    if (target == Target::kRegular) {
        struct stat st {};
        if (::stat(target_.c_str(), &st) != 0) Fail(path_, Reason(errno));
        keep = st.st_mode & kPermissionBits;
    }
    const fs::path where(target_);
    const fs::path folder = where.has_parent_path() ? where.parent_path() : fs::path(".");
    const std::string stem = folder.string() + "/." + where.filename().string() + ".";
    for (int attempt = 0; attempt < kTemporaryNameTries && fd_ < 0; ++attempt) {
        const std::string candidate = stem + RandomLetters() + ".tmp";
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd_ >= 0) {
            temp_ = candidate;
        } else if (errno != EEXIST) {
            Fail(path_, Reason(errno));
        }
    }
    if (fd_ < 0) Fail(path_, "no temporary name is free beside it");
    if (keep && ::fchmod(fd_, *keep) != 0) {
        const int error = errno;
        Rollback();
        Fail(path_, Reason(error));
    }
}

StagedFile::~StagedFile() {
    if (!done_) Rollback();
}

int StagedFile::TakeFd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void StagedFile::Commit() {
    if (fd_ >= 0) {
        const int fd = TakeFd();
        if (::close(fd) != 0) {
            const int error = errno;
            Rollback();
            Fail(path_, Reason(error));
        }
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        Rollback();
        Fail(path_, Reason(error));
    }
    done_ = true;
}

void StagedFile::Rollback() noexcept {
    if (fd_ >= 0) ::close(TakeFd());
    if (!done_ && !temp_.empty()) ::unlink(temp_.c_str());
    done_ = true;
}

AtomicFile::AtomicFile(std::string path, Streams streams) : path_(std::move(path)) {
    if (Inspect(path_) == Target::kStream) {
        if (streams == Streams::kRefuse) {
            Fail(path_, "it is a pipe or device, and this output needs a file of its own");
        }
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) Fail(path_, Reason(errno));
        return;
    }
    staged_.emplace(path_);
    const int fd = staged_->TakeFd();
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        Fail(path_, Reason(error));
    }
}

AtomicFile::~AtomicFile() {
    if (file_) std::fclose(file_);
    // An uncommitted temporary goes with staged_.
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (!file_) Fail(path_, "already closed");
    if (size && std::fwrite(data, 1, size, file_) != size) Fail(path_, Reason(errno));
}

void AtomicFile::Seek(long offset) {
    if (in_place()) Fail(path_, "it must be a regular file");
    if (std::fseek(file_, offset, SEEK_SET) != 0) Fail(path_, Reason(errno));
}

void AtomicFile::Commit() {
    if (file_) Close();
    if (staged_) staged_->Commit();
}

void AtomicFile::Close() {
    if (!file_) Fail(path_, "already closed");
    const bool flushed = std::fflush(file_) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(file_) == 0;
    const int error = flushed ? errno : flush_error;
    file_ = nullptr;
    if (!flushed || !closed) {
        if (staged_) staged_->Rollback();
        Fail(path_, Reason(error));
    }
}

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes, Streams streams) {
    AtomicFile file(path, streams);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

void WriteFile(const std::string& path, std::string_view text, Streams streams) {
    AtomicFile file(path, streams);
    file.Write(text.data(), text.size());
    file.Commit();
}

std::optional<std::pair<std::size_t, std::size_t>> FindSameFile(
    std::span<const std::string> paths) {
    // An existing file is known by its device and inode; one yet to be made by where its name
    // leads, its folder resolved.
    using Identity = std::variant<std::pair<dev_t, ino_t>, std::string>;
    std::vector<Identity> identities;
    for (const std::string& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            identities.emplace_back(std::pair{st.st_dev, st.st_ino});
        } else {
            std::error_code failed;
            const fs::path resolved = fs::weakly_canonical(fs::absolute(path, failed), failed);
            identities.emplace_back(failed ? path : resolved.lexically_normal().string());
        }
    }
    for (std::size_t i = 0; i < identities.size(); ++i) {
        for (std::size_t j = i + 1; j < identities.size(); ++j) {
            if (identities[i] == identities[j]) return std::pair{i, j};
        }
    }
    return std::nullopt;
}

}  // namespace retrace::output
