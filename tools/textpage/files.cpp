#include "files.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "page.h"

namespace retrace::textpage {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError(path, 0, 0, "cannot be read");
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFiles(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
    std::vector<std::string> written;
    auto discard = [&]() {
        for (const std::string& temporary : written) std::remove(temporary.c_str());
    };
    for (const auto& [path, bytes] : files) {
        const std::string temporary = path + ".tmp";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        written.push_back(temporary);
        if (!out) {
            discard();
            throw std::runtime_error(path + ": cannot be written");
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::rename(written[i].c_str(), files[i].first.c_str()) != 0) {
            discard();
            throw std::runtime_error(files[i].first + ": cannot be written");
        }
    }
}

}  // namespace retrace::textpage
