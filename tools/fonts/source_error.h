// Errors in a content source, reported as "file:line: reason" so the build log points at the fix.
#pragma once

#include <stdexcept>
#include <string>

namespace retrace::fonts {

struct SourceError : std::runtime_error {
    SourceError(const std::string& file, int line, const std::string& reason)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + reason) {}
    explicit SourceError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace retrace::fonts
