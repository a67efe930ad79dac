// Writing the files a run or a tool makes. A file is written to a temporary of its own, created
// exclusively beside it, and renamed over it only once it is complete and on the disk (synced
// before the rename, its folder after): a failure at any point, the final flush and close
// included, removes the temporary and leaves any old file untouched. A temporary is locked while
// its writer lives, so one that a killed writer left behind is known as such and removed by the
// next writer of the same file. Pipes, FIFOs and character devices cannot be replaced by a
// rename: an output that can be streamed is written to them in place, any other is refused. A
// device node is never replaced.
//
// A file is replaced only where the user could have written it with the shell's `>`: not a
// read-only file, nor one in a folder the user may not write, nor another user's file in a
// sticky folder such as /tmp; of its permissions the read and write bits are kept, never a
// set-user-id or set-group-id bit. Through a symbolic link, dangling or not, the file it names
// is written. A message shows its path as Printable does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace retrace::output {

struct OutputError : std::runtime_error {
    explicit OutputError(const std::string& what, int error = 0)
        : std::runtime_error(what), error(error) {}
    int error;  // the system's errno where it gave one (EPIPE: the reader went away), else 0
};

// What a path names, checked before anything is written.
enum class Target {
    kAbsent,   // nothing yet: created
    kRegular,  // a regular file: replaced, keeping its permissions
    kStream,   // a pipe, FIFO, character device or socket: written in place or refused
};
// Throws OutputError for a folder, a block device or a path that cannot name a file.
Target Inspect(const std::string& path);

// A temporary beside a target, for code that writes it itself (a library that opens files by
// name): created exclusively, under a name no other output or run can share, in the target's
// folder; Commit renames it over the target, Rollback (or the destructor) removes it. Refuses a
// target that is not a regular file or absent, and one the user may not replace.
class StagedFile {
  public:
    explicit StagedFile(std::string path);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& temp_path() const { return temp_; }
    // A descriptor of the temporary, open for writing; the caller owns it after TakeFd.
    int TakeFd();
    void Commit();
    void Rollback() noexcept;

  private:
    std::string path_;
    std::string target_;  // the file meant, past any symbolic link
    std::string temp_;
    int fd_ = -1;    // the caller's, until TakeFd
    int lock_ = -1;  // holds the temporary's lock until it is renamed or removed
    bool done_ = false;
};

// Whether an output may go to a stream (written in place) or must be a file of its own.
enum class Streams { kWriteInPlace, kRefuse };

// A file written through stdio that appears under its name only when Commit succeeds, or a
// stream written in place.
class AtomicFile {
  public:
    explicit AtomicFile(std::string path, Streams streams = Streams::kWriteInPlace);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    void Write(const void* data, std::size_t size);
    void Seek(long offset);  // regular files only
    // The final flush and close, checked; Commit then puts the file in place. Outputs that must
    // appear together are each closed before any is committed.
    void Close();
    void Commit();
    const std::string& path() const { return path_; }
    bool in_place() const { return !staged_.has_value(); }

  private:
    std::string path_;
    std::optional<StagedFile> staged_;
    std::FILE* file_ = nullptr;
};

// A whole file at once.
void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes,
               Streams streams = Streams::kWriteInPlace);
void WriteFile(const std::string& path, std::string_view text,
               Streams streams = Streams::kWriteInPlace);

// The first two of paths that name one file, by their names or by the file they reach (a link,
// another spelling of a folder, the same device): outputs that must be refused together.
std::optional<std::pair<std::size_t, std::size_t>> FindSameFile(std::span<const std::string> paths);

}  // namespace retrace::output
