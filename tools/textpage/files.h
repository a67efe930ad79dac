// Reading sources and writing outputs all or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace retrace::textpage {

// Throws SourceError naming the file when it cannot be read.
std::vector<std::uint8_t> ReadFile(const std::string& path);
std::string ReadText(const std::string& path);

// Writes every file or none: each goes to a temporary name first and all are renamed once all
// are written. Throws std::runtime_error naming the file that failed.
void WriteFiles(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files);

}  // namespace retrace::textpage
