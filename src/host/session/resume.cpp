#include "host/session/resume.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "host/session/output_files.h"
#include "host/session/small_file.h"
#include "output/printable.h"

namespace retrace::host {
namespace {

// More than any address: what is longer is no place, and is not read on.
constexpr std::size_t kLongestKept = 256;
constexpr mode_t kUserAlone = 0700;

// The folders up to `folder` that are missing, made as the state folder's rules ask.
void MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), kUserAlone) != 0 && errno != EEXIST) {
            throw OutputError("cannot make the folder " + output::Printable(at.string()) + ": " +
                              std::strerror(errno));
        }
    }
}

}  // namespace

std::string SavedPlaceFile(const char* xdg_state_home, const char* home) {
    // A relative folder in the variable is none (the base directory rules say to ignore it).
    std::filesystem::path state;
    if (xdg_state_home && xdg_state_home[0] == '/') {
        state = xdg_state_home;
    } else if (home && home[0] != '\0') {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return (state / "retrace" / "place").string();
}

void SavePlace(const std::string& file, const Place& place) {
    MakeFolders(std::filesystem::path(file).parent_path());
    output::WriteFile(file, PlaceAddress(place) + "\n", output::Streams::kRefuse);
}

std::string SavedPlace(const std::string& file, std::ostream& say) {
    const std::string where = output::Printable(file);
    // One byte past the longest address tells a longer file from one that fits.
    const SmallFile read = ReadSmallFile(file, kLongestKept + 1);
    switch (read.status) {
        case SmallFile::Status::Read:
            break;
        case SmallFile::Status::Missing:
            say << "retrace: --resume: no place kept yet (" << where
                << "); starting at the front door\n";
            return {};
        case SmallFile::Status::NotRegular:
            say << "retrace: --resume: cannot read " << where
                << ": not a regular file; starting at the front door\n";
            return {};
        case SmallFile::Status::Failed:
            say << "retrace: --resume: cannot read " << where << ": " << std::strerror(read.error)
                << "; starting at the front door\n";
            return {};
    }
    std::string kept = read.text;
    if (!kept.empty() && kept.back() == '\n') kept.pop_back();
    if (kept.size() > kLongestKept || !ParsePlace(kept)) {
        say << "retrace: --resume: " << where << " holds no place ('"
            << output::Printable(kept.substr(0, 40)) << "'); starting at the front door\n";
        return {};
    }
    return kept;
}

Options Resumed(Options options) {
    if (!options.resume) return options;
    const std::string file = SavedPlaceFile(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (file.empty()) {
        std::cerr << "retrace: --resume: neither XDG_STATE_HOME nor HOME is set; starting at the "
                     "front door\n";
        return options;
    }
    options.open_place = SavedPlace(file, std::cerr);
    return options;
}

}  // namespace retrace::host
