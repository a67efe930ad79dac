#include "output/output_file.h"

#include "output/printable.h"

#include <fcntl.h>
#include <sys/file.h>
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
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any file a program creates
// Of an old file's permissions, what a replacement keeps: who may read it and who may write it.
// An execute, set-user-id, set-group-id or sticky bit is for a file of that owner's making.
constexpr mode_t kKeptBits = 0666;
constexpr int kMaxLinks = 40;  // as the kernel's own limit on a chain of links

[[noreturn]] void Fail(const std::string& path, const std::string& why, int error = 0) {
    throw OutputError("cannot write " + Printable(path) + ": " + why, error);
}

[[noreturn]] void FailWith(const std::string& path, int error) {
    Fail(path, std::strerror(error), error);
}

std::string RandomLetters() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string letters;
    for (int i = 0; i < kRandomLetters; ++i) letters += kLetters[pick(device)];
    return letters;
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Whether the path reaches its file through one of the process's own descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N): the shell opened that file for us, so it is written through the
// descriptor, in place, as a stream; replacing it would leave the shell's descriptor on a
// removed file.
bool ThroughDescriptor(const std::string& path) {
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

// A folder where anybody may make files but only their owners remove them (/tmp).
bool Shared(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// The file a path names past every symbolic link, whether it exists or not: the link is written
// through, as the shell's `>` does. A link another user made in a shared folder is not followed,
// as the kernel follows none there (fs.protected_symlinks).
fs::path FileMeant(const std::string& path) {
    fs::path at(path);
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat link {};
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
        struct stat folder {};
        if (::stat(FolderOf(at).c_str(), &folder) == 0 && Shared(folder) &&
            link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
            Fail(path, "it is a link another user made in a shared folder, which is not followed");
        }
        std::error_code failed;
        const fs::path next = fs::read_symlink(at, failed);
        if (failed) Fail(path, failed.message());
        at = next.is_absolute() ? next : FolderOf(at) / next;
    }
    FailWith(path, ELOOP);
}

// Refuses to replace what the user could not have written with the shell's `>`, saying why.
void CheckReplaceable(const std::string& path, const fs::path& file, const struct stat& st) {
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES) Fail(path, "it is read-only to you", error);
        FailWith(path, error);
    }
    const fs::path folder = FolderOf(file);
    struct stat where {};
    if (::stat(folder.c_str(), &where) != 0) FailWith(path, errno);
    // Only the owner of a file or of its sticky folder may rename over it; in a folder anybody
    // writes, not even root may open another user's file there (fs.protected_regular).
    if ((where.st_mode & S_ISVTX) && st.st_uid != ::geteuid() &&
        (where.st_uid != ::geteuid() || Shared(where))) {
        Fail(path, "it is another user's file in a sticky folder, which only its owner replaces",
             EPERM);
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES) {
            Fail(path, "its folder is read-only to you (the file is replaced by a new one there)",
                 error);
        }
        FailWith(path, error);
    }
}

// Whether a folder's entry is a temporary of the file `name`, by its shape.
bool TemporaryOf(std::string_view entry, const std::string& name) {
    const std::size_t head = 1 + name.size() + 1;  // "." name "."
    if (entry.size() != head + kRandomLetters + kTemporarySuffix.size()) return false;
    if (!entry.starts_with("." + name + ".") || !entry.ends_with(kTemporarySuffix)) return false;
    const std::string_view letters = entry.substr(head, kRandomLetters);
    return letters.find_first_not_of(kLetters) == std::string_view::npos;
}

// Removes the temporaries of `name` in `folder` that no writer holds any longer: a run killed
// where no signal could be caught (SIGKILL, a power cut) left them. A writer holds its lock
// from before its temporary has a name until it is gone.
void RemoveLeftTemporaries(const fs::path& folder, const std::string& name) {
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::string entry = it->path().filename().string();
        if (!TemporaryOf(entry, name)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {
        }, now{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(it->path().c_str(), &now) == 0 &&
            now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
            ::unlink(it->path().c_str());
        }
        ::close(fd);
    }
}

// A new temporary, locked, in `folder` under a name of its own that begins with `stem`; -1 with
// errno when none can be made. Made without a name and locked before it is given one, where the
// file system allows, so no other writer ever sees it unlocked.
int CreateTemporary(const fs::path& folder, const std::string& stem, std::string& name) {
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (unnamed >= 0 && ::flock(unnamed, LOCK_EX) == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            const std::string candidate = stem + RandomLetters() + std::string(kTemporarySuffix);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                name = candidate;
                return unnamed;
            }
            if (errno != EEXIST) break;
        }
    }
    if (unnamed >= 0) ::close(unnamed);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        const std::string candidate = stem + RandomLetters() + std::string(kTemporarySuffix);
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Puts the folder's new entry on the disk; a file system that cannot sync a folder has nothing
// more to do.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Target Inspect(const std::string& path) {
    if (path.empty()) Fail(path, "no file name");
    if (ThroughDescriptor(path)) return Target::kStream;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return Target::kAbsent;
        FailWith(path, error);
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
    const fs::path where = FileMeant(path_);
    target_ = where.string();
    std::optional<mode_t> keep;
    if (target == Target::kRegular) {
        struct stat st {};
        if (::stat(target_.c_str(), &st) != 0) FailWith(path_, errno);
        CheckReplaceable(path_, where, st);
        keep = st.st_mode & kKeptBits;
    }
    const fs::path folder = FolderOf(where);
    const std::string name = where.filename().string();
    RemoveLeftTemporaries(folder, name);
    lock_ = CreateTemporary(folder, folder.string() + "/." + name + ".", temp_);
    if (lock_ < 0) {
        const int error = errno;
        if (error == EEXIST) Fail(path_, "no temporary name is free beside it");
        if (error == EACCES) Fail(path_, "its folder is read-only to you", error);
        FailWith(path_, error);
    }
    if (keep && ::fchmod(lock_, *keep) != 0) {
        const int error = errno;
        Rollback();
        FailWith(path_, error);
    }
    fd_ = ::fcntl(lock_, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
        const int error = errno;
        Rollback();
        FailWith(path_, error);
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
    if (fd_ >= 0 && ::close(TakeFd()) != 0) {
        const int error = errno;
        Rollback();
        FailWith(path_, error);
    }
    // On the disk before it has the name: a crash just after the rename leaves the whole file.
    if (::fsync(lock_) != 0 || std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        Rollback();
        FailWith(path_, error);
    }
    done_ = true;
    SyncFolder(FolderOf(target_));
    ::close(lock_);
    lock_ = -1;
}

void StagedFile::Rollback() noexcept {
    if (fd_ >= 0) ::close(TakeFd());
    if (!done_ && !temp_.empty()) ::unlink(temp_.c_str());
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    done_ = true;
}

AtomicFile::AtomicFile(std::string path, Streams streams) : path_(std::move(path)) {
    if (Inspect(path_) == Target::kStream) {
        if (streams == Streams::kRefuse) {
            Fail(path_, "it is a pipe or device, and this output needs a file of its own");
        }
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) FailWith(path_, errno);
        return;
    }
    staged_.emplace(path_);
    const int fd = staged_->TakeFd();
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        FailWith(path_, error);
    }
}

AtomicFile::~AtomicFile() {
    if (file_) std::fclose(file_);
    // An uncommitted temporary goes with staged_.
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (!file_) Fail(path_, "already closed");
    if (size && std::fwrite(data, 1, size, file_) != size) FailWith(path_, errno);
}

void AtomicFile::Seek(long offset) {
    if (in_place()) Fail(path_, "it must be a regular file");
    if (std::fseek(file_, offset, SEEK_SET) != 0) FailWith(path_, errno);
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
        FailWith(path_, error);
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
            // A dangling link is known by the file it would make.
            fs::path meant(path);
            try {
                meant = FileMeant(path);
            } catch (const OutputError&) {
                // Refused when it is written; here it is known by its name.
            }
            std::error_code failed;
            const fs::path resolved = fs::weakly_canonical(fs::absolute(meant, failed), failed);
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
