#include "host/headless/headless_host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "host/session/output_files.h"

namespace retrace::host {
namespace {

// The signals whose default is to end the process, but SIGXFSZ (see below) and those that
// report a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT), which must reach the sanitizers and the core dump as they come.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM,   SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU, SIGSTKFLT, SIGIO,   SIGPWR};

bool Ignored(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

HeadlessHost::HeadlessHost() {
    sigemptyset(&held_);
    for (const int s : kEndingSignals) {
        if (!Ignored(s)) sigaddset(&held_, s);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        if (!Ignored(s)) sigaddset(&held_, s);
    }
    sigprocmask(SIG_BLOCK, &held_, nullptr);
    // A file that reaches the size limit (ulimit -f) fails its write, as on a full disk, and is
    // dropped with a message, where the signal would end the run with it half-written.
    std::signal(SIGXFSZ, SIG_IGN);
}

void HeadlessHost::DosOutput(char c) {
    if (c != '\r') std::cout.put(c);
}

int HeadlessHost::StopRequest() {
    const timespec now{};
    const int taken = sigtimedwait(&held_, nullptr, &now);
    if (taken <= 0) return 0;
    signal_ = taken;
    return 128 + taken;
}

void HeadlessHost::Finish(int, machine::Time end) {
    errno = 0;
    if (!std::cout.flush() && signal_ != SIGPIPE) {
        // Where the standard output's reader went away (EPIPE) and SIGPIPE did not end the run
        // (started with it ignored), the session says so.
        const int error = errno;
        throw OutputError("cannot write the standard output" +
                              (error ? ": " + std::string(std::strerror(error)) : ""),
                          error);
    }
    if (signal_ != 0) {
        const char* name = sigabbrev_np(signal_);
        std::cerr << "retrace: ended by " << (name ? "SIG" + std::string(name) : "a signal")
                  << " at " << static_cast<double>(end) / machine::kSecond
                  << " s of virtual time; every output is complete\n";
    }
}

}  // namespace retrace::host
