// Running the retrace executable from a test, and the key-script pieces the runs share.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace retrace::testing {

struct RunResult {
    int code = -1;
    std::string out, err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/retrace-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string p = path + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
};

// Runs build/retrace with the arguments (a shell word list) and captures everything.
inline RunResult RunRetrace(const std::string& args) {
    TempDir dir;
    const std::string cmd = std::string(RETRACE_BINARY_DIR) + "/retrace " + args + " >" + dir.path +
                            "/out 2>" + dir.path + "/err";
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(dir.path + "/out");
    r.err = ReadFile(dir.path + "/err");
    return r;
}

// Starts build/retrace with the arguments in the background, its standard error into the file
// `err`, for a test that signals it while it runs; 0 if it could not be started.
inline pid_t SpawnRetrace(const std::vector<std::string>& args, const std::string& err) {
    const std::string binary = std::string(RETRACE_BINARY_DIR) + "/retrace";
    std::vector<std::string> words = {binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Keys that take the start from the first screen to the main menu: one per waiting screen.
inline std::string StartToMenu() {
    return "+1s Enter\n"   // the intro picture
           "+2s Enter\n"   // the black screen after the melt
           "+1s Enter\n";  // the editorial page under the raster bars; then the fades
}

// The key that ends the closing picture; its fades and the music's fade then end the program.
inline std::string LeaveExitPicture() {
    return "+1s Enter\n";
}

}  // namespace retrace::testing
