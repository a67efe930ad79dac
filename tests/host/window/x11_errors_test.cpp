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

// Xvfb on a display of its own for the tests' lifetime; skips where there is none.
class XServer : public ::testing::Test {
  protected:
    void SetUp() override {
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
        // The server writes its display number once it listens; a bound of 30 s for a busy
        // machine.
        pollfd p{fds[0], POLLIN, 0};
        char number[16] = {};
        if (poll(&p, 1, 30'000) > 0) {
            const ssize_t n = read(fds[0], number, sizeof number - 1);
            if (n > 0) display_ = ":" + std::string(number, static_cast<std::size_t>(n - 1));
        }
        close(fds[0]);
        if (display_.empty()) GTEST_SKIP() << "no Xvfb started";
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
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
