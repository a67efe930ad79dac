// Running the retrace executable from a test, and the key-script pieces the runs share.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
