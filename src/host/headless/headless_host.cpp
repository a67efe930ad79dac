#include "host/headless/headless_host.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "host/session/output_files.h"

namespace retrace::host {

HeadlessHost::HeadlessHost() {
    sigemptyset(&held_);
    sigaddset(&held_, SIGINT);
    sigaddset(&held_, SIGTERM);
    sigprocmask(SIG_BLOCK, &held_, &saved_);
    // A file that reaches the size limit (ulimit -f) fails its write, as on a full disk, and is
    // dropped with a message, where the signal would end the run with it half-written.
    saved_xfsz_ = std::signal(SIGXFSZ, SIG_IGN);
}

// A signal that came after the program had ended is taken now, its outputs complete.
HeadlessHost::~HeadlessHost() {
    std::signal(SIGXFSZ, saved_xfsz_);
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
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
    if (!std::cout.flush()) throw OutputError("cannot write the standard output");
    if (signal_ != 0) {
        std::cerr << "retrace: " << (signal_ == SIGINT ? "interrupted" : "terminated") << " at "
                  << static_cast<double>(end) / machine::kSecond
                  << " s of virtual time; every output is complete\n";
    }
}

}  // namespace retrace::host
