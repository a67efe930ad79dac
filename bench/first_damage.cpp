// Runs a program on the X display and prints, in milliseconds, how long after its exec the
// display first showed anything it drew: the first damage (the Damage extension's report of
// drawing) on the root window, which covers every window on it. On a display of its own, where
// nothing else draws, that is the program's first frame on the screen. The clock is the
// monotonic one, read when the event is taken; the figure has microsecond resolution and is
// late by the X server's and this process's reaction only (well under a millisecond when idle).
// The program is killed once its frame is seen.
//   first_damage SECONDS PROGRAM [ARGUMENT...]
// Exit code 0 with the figure on standard output; 1 when nothing was drawn within SECONDS or
// the program ended first.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: first_damage SECONDS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const double limit = std::atof(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_damage: no X display\n");
        return 2;
    }
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) {
        std::fprintf(stderr, "first_damage: the X server has no Damage extension\n");
        return 2;
    }
    const Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
    XSync(display, False);
    // Whatever the display had to report before the program starts is not the program's.
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
    }

    const double start = Now();
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[2], argv + 2);
        _exit(127);
    }

    int code = 1;
    double seen = 0;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    while (code != 0) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == event_base + XDamageNotify) {
                seen = Now();
                code = 0;
                break;
            }
        }
        if (code == 0) break;
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "first_damage: %s ended before it drew\n", argv[2]);
            return 1;
        }
        const double left = start + limit - Now();
        if (left <= 0) {
            std::fprintf(stderr, "first_damage: nothing drawn within %s s\n", argv[1]);
            break;
        }
        // Short waits: the program's end is seen between them.
        poll(&p, 1, left < 0.05 ? static_cast<int>(left * 1000) + 1 : 50);
    }
    if (code == 0) std::printf("%.3f\n", (seen - start) * 1000);
    std::fflush(stdout);
    // Not every program ends on SIGTERM (SDL 1.2 turns it into a quit event a program may
    // ignore); nothing of its state matters here.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return code;
}
