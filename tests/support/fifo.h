// A FIFO with no writer where a test's code expects a file, and a bound on the call that meets
// it: a call stuck in an open or a read of the FIFO is let go by giving the FIFO a writer and
// closing it again (an end of file), so a faulty call fails its test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

namespace retrace::testing {

// Ample for a call that never waits, on a busy machine.
inline constexpr std::chrono::seconds kFifoBound{10};

inline bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

// What `call` returns, or nothing when it did not return within kFifoBound.
template <class Call>
auto WithinFifoBound(const std::string& fifo, Call call) -> std::optional<decltype(call())> {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(kFifoBound) == std::future_status::ready) return result.get();
    // On Linux an open for reading and writing never waits; a reader waiting for a writer, or
    // one that opens later, meets it, and then its end of file once it is closed again.
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        if (result.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    }
    return std::nullopt;
}

}  // namespace retrace::testing
