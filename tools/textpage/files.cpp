/*
 * Loads whole source files as bytes or text, and writes a group of outputs together: WriteFiles
 * refuses duplicate targets, fills a temporary for each file, and renames them after the last one
 * is closed.
 */
#include "files.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "output/output_file.h"
#include "page.h"

namespace retrace::textpage {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError(path, 0, 0, "cannot be read");
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bytes pass through unchanged: line ends and character codes stay as stored.
std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFiles(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.first);
    // Checked before any temporary is opened, since two entries for one file would overwrite each
    // other.
    if (const auto same = output::FindSameFile(paths)) {
        throw output::OutputError(paths[same->first] + " and " + paths[same->second] +
                                  " are the same file");
    }
    // Every temporary written and closed before any is renamed; the rest go with `out`.
    std::vector<std::unique_ptr<output::AtomicFile>> out;
    for (const auto& [path, bytes] : files) {
        out.push_back(std::make_unique<output::AtomicFile>(path));
        out.back()->Write(bytes.data(), bytes.size());
    }
    // Closing in a separate loop lets a late write error surface while no target has been
    // replaced.
    for (auto& file : out) file->Close();
    for (auto& file : out) file->Commit();
}

}  // namespace retrace::textpage
