/*
 * Writes bytes to a descriptor on a thread of its own, so that Send does not wait for a slow
 * terminal. Send appends to pending_; Run takes all of it at once and writes with the mutex
 * released. A failed write sets gone_ for good, and later bytes are dropped.
 */
#include "host/terminal/screen_writer.h"

#include <unistd.h>

#include <cerrno>

namespace retrace::host {

ScreenWriter::ScreenWriter(int fd) : fd_(fd), thread_([this] { Run(); }) {}

ScreenWriter::~ScreenWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Run returns only once pending_ is empty, so bytes already sent are still written, or dropped
    // on failure, before the join ends.
    thread_.join();
}

bool ScreenWriter::idle() {
    std::lock_guard lock(mutex_);
    return pending_.empty() && !writing_;
}

void ScreenWriter::Send(std::string& bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (gone_) {
            bytes.clear();
            return;
        }
        pending_ += bytes;
        bytes.clear();
    }
    changed_.notify_all();
}

void ScreenWriter::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return gone_ || (pending_.empty() && !writing_); });
}

std::uint64_t ScreenWriter::written() {
    std::lock_guard lock(mutex_);
    return written_;
}

bool ScreenWriter::gone() {
    std::lock_guard lock(mutex_);
    return gone_;
}

void ScreenWriter::Run() {
    std::string bytes;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, everything written
        bytes.swap(pending_);
        // The swap has emptied pending_ with nothing written yet; this keeps idle and Drain from
        // taking that for done.
        writing_ = true;
        lock.unlock();
        std::size_t at = 0;
        bool failed = false;
        while (at < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;  // a link that dropped (EIO): the rest has nowhere to go
                break;
            }
            // A write may take 60 of 100 bytes; the next starts at 60.
            at += static_cast<std::size_t>(n);
        }
        bytes.clear();
        lock.lock();
        written_ += at;
        writing_ = false;
        if (failed) {
            gone_ = true;
            pending_.clear();
        }
        changed_.notify_all();
    }
}

}  // namespace retrace::host
