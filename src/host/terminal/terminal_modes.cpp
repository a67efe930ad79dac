#include "host/terminal/terminal_modes.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <stdexcept>

#include "host/terminal/cell_renderer.h"

namespace retrace::host {
namespace {

constexpr std::array<int, 7> kFatalSignals = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                              SIGABRT, SIGQUIT, SIGTRAP};

// What the fatal-signal handler needs to give the terminal back. A handler can reach nothing but
// static storage, so this is the one object of the program's state that lives there; it is set
// while a TerminalModes holds the terminal, and only read by the handler.
struct FatalRestore {
    std::atomic<bool> armed{false};
    int in_fd = -1, out_fd = -1;
    bool screen = false;
    termios saved{};
    std::array<struct sigaction, kFatalSignals.size()> previous{};
    // Standard error held in a file (see HeldErrors): the file, and standard error as it was.
    std::atomic<int> held_errors{-1};
    int saved_errors = -1;
};
FatalRestore g_fatal_restore;

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal has gone: nothing to give back
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Standard error back where it was, with what was written to it meanwhile.
void ReleaseErrors(int held, int saved) {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    char buffer[4096];
    ::lseek(held, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(held, buffer, sizeof buffer)) > 0;) {
        WriteAll(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
    }
    ::close(held);
}

void RestoreOnFatalSignal(int signal) {
    FatalRestore& f = g_fatal_restore;
    if (f.armed.exchange(false)) {
        if (f.screen) WriteAll(f.out_fd, kLeaveScreen.data(), kLeaveScreen.size());
        ::tcsetattr(f.in_fd, TCSANOW, &f.saved);
    }
    if (const int held = f.held_errors.exchange(-1); held >= 0) ReleaseErrors(held, f.saved_errors);
    // The signal goes on to the handler before ours, or ends the program as it would have; it is
    // taken when this handler returns (or, for a fault, when the instruction faults again).
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal) ::sigaction(signal, &f.previous[i], nullptr);
    }
    ::raise(signal);
}

}  // namespace

TerminalModes::TerminalModes(int in_fd, int out_fd, bool screen)
    : in_fd_(in_fd), out_fd_(out_fd), screen_(screen) {
    if (::tcgetattr(in_fd_, &saved_) != 0) {
        throw std::runtime_error("the standard input is not a terminal");
    }
    FatalRestore& f = g_fatal_restore;
    f.in_fd = in_fd_;
    f.out_fd = out_fd_;
    f.screen = screen_;
    f.saved = saved_;
    struct sigaction on_fatal {};
    on_fatal.sa_handler = RestoreOnFatalSignal;
    sigemptyset(&on_fatal.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        ::sigaction(kFatalSignals[i], &on_fatal, &f.previous[i]);
    }
    Enter();
}

TerminalModes::~TerminalModes() {
    Leave();
    FatalRestore& f = g_fatal_restore;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        ::sigaction(kFatalSignals[i], &f.previous[i], nullptr);
    }
}

void TerminalModes::Enter() {
    if (entered_) return;
    termios raw = saved_;
    // Bytes as they come, none echoed, Ctrl+C, Ctrl+Z and Ctrl+S as bytes, not signals or flow
    // control; a read returns at once with what there is.
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    // The screen places every character itself; plain lines keep the terminal's line endings.
    if (screen_) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(in_fd_, TCSANOW, &raw);
    if (screen_) WriteAll(out_fd_, kEnterScreen.data(), kEnterScreen.size());
    entered_ = true;
    g_fatal_restore.armed = true;
}

void TerminalModes::Leave() {
    if (!entered_) return;
    g_fatal_restore.armed = false;
    if (screen_) WriteAll(out_fd_, kLeaveScreen.data(), kLeaveScreen.size());
    ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
    entered_ = false;
}

HeldErrors::HeldErrors() {
    if (!::isatty(STDERR_FILENO)) return;
    char name[] = "/tmp/retrace-errors-XXXXXX";
    held_ = ::mkstemp(name);
    if (held_ < 0) return;
    ::unlink(name);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(held_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) ::close(saved_);
        ::close(held_);
        held_ = saved_ = -1;
        return;
    }
    g_fatal_restore.saved_errors = saved_;
    g_fatal_restore.held_errors = held_;
}

HeldErrors::~HeldErrors() {
    std::cerr.flush();
    std::fflush(stderr);
    if (const int held = g_fatal_restore.held_errors.exchange(-1); held >= 0) {
        ReleaseErrors(held, saved_);
    }
}

HeldSignals::HeldSignals() {
    sigemptyset(&held_);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&held_, s);
    ::pthread_sigmask(SIG_BLOCK, &held_, &saved_);
}

// A signal that came after the run ended is taken now, the terminal given back.
HeldSignals::~HeldSignals() {
    for (const int s : {SIGTSTP, SIGCONT, SIGWINCH}) {
        while (true) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, s);
            const timespec now{};
            if (::sigtimedwait(&one, nullptr, &now) <= 0) break;
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

int HeldSignals::Take(long wait_ns) {
    const timespec wait{wait_ns / 1'000'000'000, wait_ns % 1'000'000'000};
    const int taken = ::sigtimedwait(&held_, nullptr, &wait);
    return taken > 0 ? taken : 0;
}

std::string SignalEnd(int signal) {
    switch (signal) {
        case SIGINT:
            return "interrupted";
        case SIGTERM:
            return "terminated";
        case SIGHUP:
            return "hung up";
        default:
            return "ended by signal " + std::to_string(signal);
    }
}

}  // namespace retrace::host
