// The window's X error handler on a real X server (Xvfb): a BadWindow, as when a window manager
// destroys its frame while SDL asks about it, passes; any other error still ends the program as
// Xlib's own handler does.
#include "host/window/x11_errors.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// After the test framework, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xlib.h>

namespace retrace::host {
namespace {

// Xvfb on a display of its own for the test; skips where there is none. Servers started side by
// side by other tests may take the display it was about to listen on, so it is started again
// until one answers, a few times at most.
class XServer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
            StartServer();
            if (!display_.empty() && !Answers()) {
                StopServer();
                display_.clear();
            }
        }
        if (display_.empty()) GTEST_SKIP() << "no Xvfb answered";
    }
    void TearDown() override { StopServer(); }

    void StartServer() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it listens; 30 s for a busy machine.
        pollfd p{fds[0], POLLIN, 0};
        char number[16] = {};
        if (poll(&p, 1, 30'000) > 0) {
            const ssize_t n = read(fds[0], number, sizeof number - 1);
            if (n > 1) display_ = ":" + std::string(number, static_cast<std::size_t>(n - 1));
        }
        close(fds[0]);
    }
    void StopServer() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        server_ = -1;
    }
    // Whether a client can connect, within 10 s.
    bool Answers() {
        for (int tries = 0; tries < 200; ++tries) {
            if (Display* d = XOpenDisplay(display_.c_str())) {
                XCloseDisplay(d);
                return true;
            }
            if (waitpid(server_, nullptr, WNOHANG) == server_) {
                server_ = -1;  // it ended, and is no more to be stopped
                return false;
            }
            usleep(50'000);
        }
        return false;
    }

    // Runs `step` on a connection of a child process with the handler in place; its exit status.
    template <typename Step>
    int InChild(Step step) {
        const pid_t child = fork();
        if (child == 0) {
            Display* display = XOpenDisplay(display_.c_str());
            if (!display) _exit(3);
            OutliveVanishedX11Windows();
            step(display);
            XSync(display, False);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t server_ = -1;
    std::string display_;
};

// No client owns this window id.
constexpr Window kVanished = 0x3FFFFF;

TEST_F(XServer, AWindowThatVanishedPassesAndAnyOtherErrorStillEndsTheProgram) {
    EXPECT_EQ(InChild([](Display* d) {
                  XWindowAttributes attributes;
                  XGetWindowAttributes(d, kVanished, &attributes);
                  int x, y;
                  Window child;
                  XTranslateCoordinates(d, kVanished, DefaultRootWindow(d), 0, 0, &x, &y, &child);
              }),
              0);
    // A window of no size is a BadValue: Xlib's handler, as before, says so and exits with 1.
    EXPECT_EQ(InChild([](Display* d) {
                  XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 0, 0, 0, 0, 0);
              }),
              1);
}

}  // namespace
}  // namespace retrace::host
