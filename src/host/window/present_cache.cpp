#include "host/window/present_cache.h"

#include "host/session/small_file.h"
#include "output/output_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace retrace::host {
namespace {

// The file's first line: a file of another layout is no answer.
constexpr std::string_view kHeading = "retrace present path 1";
// Far beyond any file this writes; a larger one is not read.
constexpr std::size_t kLargestFile = 4096;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string FirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The inode and modification time of a display's socket, which a server started again makes
// anew; empty when there is none to see (a remote display, an abstract socket alone).
std::string SocketIdentity(const std::string& path) {
    struct stat s {};
    if (path.empty() || stat(path.c_str(), &s) != 0) return "";
    return std::to_string(s.st_ino) + "@" + std::to_string(s.st_mtim.tv_sec) + "." +
           std::to_string(s.st_mtim.tv_nsec);
}

// /tmp/.X11-unix/XN for a local X display (":N", ":N.S", "unix:N"); empty for another.
std::string XSocket(const std::string& display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return "";
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return "";
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return "";
    return "/tmp/.X11-unix/X" + number;
}

std::string WaylandSocket(const PresentEnvironment& e) {
    if (e.wayland.empty()) return "";
    if (e.wayland.front() == '/') return e.wayland;
    return e.runtime_dir.empty() ? "" : e.runtime_dir + "/" + e.wayland;
}

}  // namespace

PresentEnvironment CurrentPresentEnvironment() {
    return {Environment("SDL_VIDEODRIVER"),
            Environment("WAYLAND_DISPLAY"),
            Environment("DISPLAY"),
            Environment("XDG_RUNTIME_DIR"),
            FirstLine("/proc/sys/kernel/random/boot_id"),
            Environment("XDG_CACHE_HOME"),
            Environment("HOME")};
}

std::string PresentKey(const PresentEnvironment& e) {
    if (e.boot_id.empty() || (e.wayland.empty() && e.x_display.empty())) return "";
    std::string key = "driver=" + e.video_driver + " wayland=" + e.wayland + "(" +
                      SocketIdentity(WaylandSocket(e)) + ") x=" + e.x_display + "(" +
                      SocketIdentity(XSocket(e.x_display)) + ") boot=" + e.boot_id;
    // One line of the file.
    if (key.find_first_of("\n\r") != std::string::npos) return "";
    return key;
}

std::string PresentCachePath(const PresentEnvironment& e) {
    // A relative XDG_CACHE_HOME is to be ignored, as the base directory rules say.
    if (!e.cache_home.empty() && e.cache_home.front() == '/')
        return e.cache_home + "/retrace/present";
    if (!e.home.empty()) return e.home + "/.cache/retrace/present";
    return "";
}

std::optional<PresentPath> ReadKeptPresentPath(const std::string& file, std::string_view key) {
    if (file.empty() || key.empty()) return std::nullopt;
    // A FIFO or a device in the cache folder is no answer, and is not waited on.
    const SmallFile read = ReadSmallFile(file, kLargestFile + 1);
    if (read.status != SmallFile::Status::Read) return std::nullopt;
    const std::string& text = read.text;
    if (text.size() > kLargestFile) return std::nullopt;
    const std::string wanted = std::string(kHeading) + "\n" + std::string(key) + "\n";
    if (text.compare(0, wanted.size(), wanted) != 0) return std::nullopt;
    const std::string_view answer = std::string_view(text).substr(wanted.size());
    if (answer == "software\n") return PresentPath::Software;
    if (answer == "gpu\n") return PresentPath::Gpu;
    return std::nullopt;
}

void KeepPresentPath(const std::string& file, std::string_view key, PresentPath path) noexcept {
    if (file.empty() || key.empty() || path == PresentPath::Auto) return;
    try {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
        if (error) return;
        output::WriteFile(file,
                          std::string(kHeading) + "\n" + std::string(key) + "\n" +
                              (path == PresentPath::Gpu ? "gpu\n" : "software\n"),
                          output::Streams::kRefuse);
    } catch (...) {
        // Not kept: the next start probes again.
    }
}

}  // namespace retrace::host
