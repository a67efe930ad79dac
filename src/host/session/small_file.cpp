/*
 * Reads the start of a regular file into a string and reports how that went as a status instead of
 * throwing. The descriptor is opened first and examined afterwards, so the check holds for the
 * very file that is read, and it is closed on each path after a successful open.
 */
#include "host/session/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace retrace::host {

SmallFile ReadSmallFile(const std::string& path, std::size_t limit) {
    SmallFile file;
    // O_NONBLOCK lets the open of a FIFO with no writer return at once; a regular file's reads
    // ignore it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as missing; a file that exists but may not be opened is a failure.
        file.status = errno == ENOENT ? SmallFile::Status::Missing : SmallFile::Status::Failed;
        file.error = errno;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.status = SmallFile::Status::Failed;
        file.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        file.status = SmallFile::Status::NotRegular;
    } else {
        file.status = SmallFile::Status::Read;
        file.text.resize(limit);
        std::size_t got = 0;
        while (got < limit) {
            const ssize_t n = ::read(fd, file.text.data() + got, limit - got);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                file.status = SmallFile::Status::Failed;
                file.error = errno;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // Cuts the buffer to the bytes that arrived; after a failed read, the part already read is
        // dropped.
        file.text.resize(file.status == SmallFile::Status::Read ? got : 0);
    }
    ::close(fd);
    return file;
}

}  // namespace retrace::host
