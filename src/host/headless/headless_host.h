// The headless host: no window, no pacing, nobody at the keyboard. The session plays the key
// script in virtual time and writes the files the options name (see RunFiles); this host passes
// the program's DOS output to standard output and turns every signal that would end the process
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE and the rest, but a fault of the program's own) into a
// clean end of the run at the next frame, every output complete, with exit code 128 + the
// signal's number.
#pragma once

#include <signal.h>

#include "host/session/session.h"

namespace retrace::host {

class HeadlessHost : public RunSink {
  public:
    // Holds those signals back from here to the program's exit (the run takes them at its
    // frames; one that comes once the run has ended changes nothing), but those the program was
    // started with ignored, such as nohup's SIGHUP.
    HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    void DosOutput(char c) override;
    int StopRequest() override;
    void Finish(int exit_code, machine::Time end) override;

  private:
    sigset_t held_{};
    int signal_ = 0;  // the signal that ended the run
};

// The run headless (see run.h).
int RunHeadless(const Options& options);

}  // namespace retrace::host
