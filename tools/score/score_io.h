// Files for the score tools: whole-file reads, writes through a temporary file and a rename (so
// a failed step leaves nothing behind), and loading a module from a score or an HSC file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "score.h"

namespace retrace::score {

std::optional<std::string> ReadTextFile(const std::string& path);
std::optional<std::vector<std::uint8_t>> ReadBinaryFile(const std::string& path);
// Through the output writer: throws output::OutputError with the reason.
void WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

// A ".hsc" file is decoded, anything else is parsed as a score. Diagnostics name `path`.
ParseResult LoadModule(const std::string& path);

}  // namespace retrace::score
