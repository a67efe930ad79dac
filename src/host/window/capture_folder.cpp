#include "host/window/capture_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/session/output_files.h"
#include "host/session/small_file.h"

namespace retrace::host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "retrace-";
// A folders file is a few hundred bytes; one far larger is no folders file.
constexpr std::size_t kMaxDirsFile = 64 * 1024;
// Names taken by other captures between the look at the folder and the creation of the file.
constexpr int kMaxTries = 1000;
// Numbers beyond this are no capture's: the next one could not follow them.
constexpr unsigned long kMaxNumber = 999'999'999;

// The quoted value of a line of user-dirs.dirs, unescaped; nothing when it is not quoted.
std::optional<std::string> Unquoted(std::string_view value) {
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') return i + 1 == value.size() ? std::optional(out) : std::nullopt;
        if (c == '\\' && i + 1 < value.size()) {
            out += value[++i];
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The desktop's folders file: $XDG_CONFIG_HOME/user-dirs.dirs, by default under ~/.config.
std::string DirsFileText(const std::string& config_home, const std::string& home) {
    std::string config = config_home;
    if (config.empty() || config.front() != '/') {
        if (home.empty()) return {};
        config = home + "/.config";
    }
    // Missing, unreadable or not a regular file: no folders named.
    return ReadSmallFile(config + "/user-dirs.dirs", kMaxDirsFile).text;
}

void MakeFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error && !fs::is_directory(folder)) {
        throw OutputError("cannot make the folder " + folder.string() + ": " + error.message());
    }
}

// The number of a capture's name, retrace-NNNN.EXTENSION; nothing for any other name.
std::optional<unsigned long> CaptureNumber(std::string_view name, std::string_view extension) {
    if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != extension) return std::nullopt;
    unsigned long n = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dot, n);
    if (ec != std::errc{} || end != name.data() + dot || dot == 0 || n > kMaxNumber) {
        return std::nullopt;
    }
    return n;
}

// A folder's path without "." and ".." steps or a slash at its end.
fs::path Plain(const fs::path& path) {
    fs::path plain = path.lexically_normal();
    if (!plain.has_filename() && plain != plain.root_path()) plain = plain.parent_path();
    return plain;
}

}  // namespace

std::optional<fs::path> UserFolder(std::string_view dirs_text, std::string_view key,
                                   const std::string& home) {
    std::optional<fs::path> folder;
    std::istringstream lines{std::string(dirs_text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || std::string_view(line).substr(0, eq) != key) continue;
        // The last line for a key is the one the shell would keep.
        folder.reset();
        const std::optional<std::string> value = Unquoted(std::string_view(line).substr(eq + 1));
        if (!value) continue;
        constexpr std::string_view kHome = "$HOME";
        if (value->rfind(kHome, 0) == 0 &&
            (value->size() == kHome.size() || (*value)[kHome.size()] == '/')) {
            if (!home.empty()) folder = Plain(home + value->substr(kHome.size()));
        } else if (!value->empty() && value->front() == '/') {
            folder = Plain(*value);
        }
    }
    if (folder && !home.empty() && *folder == Plain(home)) folder.reset();
    return folder;
}

std::optional<fs::path> DesktopFolder(CaptureKind kind, const std::string& config_home,
                                      const std::string& home) {
    return UserFolder(DirsFileText(config_home, home),
                      kind == CaptureKind::Screenshot ? "XDG_PICTURES_DIR" : "XDG_VIDEOS_DIR",
                      home);
}

fs::path CaptureFolder(const std::string& capture_dir, CaptureKind kind) {
    if (!capture_dir.empty()) {
        MakeFolder(capture_dir);
        return capture_dir;
    }
    const std::optional<fs::path> user =
        DesktopFolder(kind, Environment("XDG_CONFIG_HOME"), Environment("HOME"));
    std::error_code error;
    if (!user || !fs::is_directory(*user, error)) return {};
    const fs::path folder = *user / "Retrace";
    MakeFolder(folder);
    return folder;
}

fs::path NewCaptureFile(const fs::path& folder, std::string_view extension) {
    const fs::path shown = folder.empty() ? fs::path(".") : folder;
    unsigned long highest = 0;
    std::error_code error;
    for (fs::directory_iterator it(shown, error), end; !error && it != end; it.increment(error)) {
        if (const auto n = CaptureNumber(it->path().filename().string(), extension)) {
            highest = std::max(highest, *n);
        }
    }
    if (error)
        throw OutputError("cannot read the folder " + shown.string() + ": " + error.message());
    for (unsigned long n = highest + 1; n <= highest + kMaxTries; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%04lu.%.*s", kPrefix.data(), n,
                      static_cast<int>(extension.size()), extension.data());
        const fs::path path = folder / name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) {
            throw OutputError("cannot write " + path.string() + ": " + std::strerror(errno), errno);
        }
    }
    throw OutputError("no free capture name in " + shown.string());
}

void DropCaptureFile(const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(path, error) && fs::file_size(path, error) == 0 && !error) {
        fs::remove(path, error);
    }
}

}  // namespace retrace::host
