// The headless host: no window, no pacing, nobody at the keyboard. The session plays the key
// script in virtual time and writes the files the options name (see RunFiles); this host passes
// the program's DOS output to standard output and turns SIGINT and SIGTERM into a clean end of
// the run at the next frame, every output complete, with exit code 128 + the signal's number.
#pragma once

#include <signal.h>

#include "host/session/session.h"

namespace retrace::host {

class HeadlessHost : public RunSink {
  public:
    // Holds SIGINT and SIGTERM back for the life of the host; the run takes them at its frames.
    HeadlessHost();
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    void DosOutput(char c) override;
    int StopRequest() override;
    void Finish(int exit_code, machine::Time end) override;

  private:
    sigset_t held_{};
    sigset_t saved_{};
    void (*saved_xfsz_)(int) = SIG_DFL;
    int signal_ = 0;  // the signal that ended the run
};

// The run headless (see run.h).
int RunHeadless(const Options& options);

}  // namespace retrace::host
