#include "score_io.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace retrace::score {

std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::optional<std::vector<std::uint8_t>> ReadBinaryFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)) ||
            !f.flush()) {
            f.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

ParseResult LoadModule(const std::string& path) {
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
