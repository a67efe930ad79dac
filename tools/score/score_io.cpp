/*
 * Reads and writes whole files for the score tools, and turns a path into a parsed module or into
 * diagnostics by picking the decoder from the file name.
 */
#include "score_io.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "output/output_file.h"

namespace retrace::score {

std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    // Copying an empty file sets the fail bit on `s`, yet str() still gives an empty string, so
    // empty input differs from an unopened file.
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::optional<std::vector<std::uint8_t>> ReadBinaryFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
    output::WriteFile(path, {static_cast<const std::uint8_t*>(data), size});
}

ParseResult LoadModule(const std::string& path) {
    // The suffix match is case-sensitive: "a.HSC" goes to the score parser.
    const bool hsc = path.size() >= 4 && path.compare(path.size() - 4, 4, ".hsc") == 0;
    if (hsc) {
        const auto bytes = ReadBinaryFile(path);
        if (!bytes) return {std::nullopt, {{path, 0, 0, "cannot read the file"}}};
        return DecodeHsc(*bytes, path);
    }
    const auto text = ReadTextFile(path);
    if (!text) return {std::nullopt, {{path, 0, 0, "cannot read the file"}}};
    return ParseScore(*text, path);
}

}  // namespace retrace::score
