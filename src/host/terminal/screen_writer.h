// The bytes of the screen, written to the terminal on a thread of their own, so that a slow link
// slows the picture and not the machine: the host hands bytes over only while the writer is idle,
// and a frame drawn while it is busy is skipped (the next one draws what changed since the last
// bytes handed over, so nothing is lost but the frames between).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace retrace::host {

class ScreenWriter {
  public:
    explicit ScreenWriter(int fd);
    ~ScreenWriter();  // waits for the bytes handed over
    ScreenWriter(const ScreenWriter&) = delete;
    ScreenWriter& operator=(const ScreenWriter&) = delete;

    // Whether the bytes handed over are all written.
    bool idle();
    // Hands bytes over, after any not yet written; `bytes` is left empty for the next frame's.
    void Send(std::string& bytes);
    // Waits until the bytes handed over are written, or the terminal has gone.
    void Drain();
    // Bytes written since the start; a terminal that has gone takes no more.
    std::uint64_t written();
    bool gone();

  private:
    void Run();

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool writing_ = false, stopping_ = false, gone_ = false;
    std::uint64_t written_ = 0;
    std::thread thread_;
};

}  // namespace retrace::host
