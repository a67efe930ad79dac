// Files a run writes: PNG pictures, the WAV of its sound, the JSON-lines trace. Each is written
// to a temporary name beside its destination and renamed when complete, so no half-written file
// is ever left behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

namespace retrace::host {

struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An RGB picture from 0x00RRGGBB pixels.
void WritePng(const std::string& path, int width, int height,
              std::span<const std::uint32_t> pixels);

// Checks up front that a file can be created at path (removing the probe again).
void CheckWritable(const std::string& path);

// A file that appears under its name only when Commit() succeeds. A destination that exists and
// is not a regular file (a pipe, a terminal, a device) cannot be replaced by a rename: it is
// written in place, and every failure, the final flush's included, is reported all the same. A
// symbolic link is followed: the file it names is the one replaced.
class AtomicFile {
  public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    void Write(const void* data, std::size_t size);
    void Seek(long offset);
    void Commit();
    const std::string& path() const { return path_; }
    bool in_place() const { return in_place_; }

  private:
    std::string path_;
    std::string target_;  // the file meant, past any symbolic link
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool in_place_ = false;
};

// 16-bit stereo PCM; the header's sizes are filled in at Finish.
class WavWriter {
  public:
    WavWriter(const std::string& path, int sample_rate);
    void Append(std::span<const std::int16_t> interleaved);
    void Finish();

  private:
    AtomicFile file_;
    int rate_;
    std::uint64_t bytes_ = 0;
};

}  // namespace retrace::host
