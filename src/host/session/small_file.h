// A small file the user's environment names (the place kept, the desktop's folders file), read
// without waiting on it: a FIFO or a device at that name would hold an ordinary open or read
// until something else wrote to it.
#pragma once

#include <cstddef>
#include <string>

namespace retrace::host {

struct SmallFile {
    enum class Status { Read, Missing, NotRegular, Failed };
    Status status = Status::Missing;
    std::string text;  // when Read: the file's first `limit` bytes
    int error = 0;     // when Failed: the errno of the open or the read
};

// Opens `path` without blocking and reads it only when it is a regular file, `limit` bytes at
// most; a symbolic link is followed, as for any settings file.
SmallFile ReadSmallFile(const std::string& path, std::size_t limit);

}  // namespace retrace::host
