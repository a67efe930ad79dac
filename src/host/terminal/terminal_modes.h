// The terminal the magazine runs in, taken over for the run and given back on every way out.
//
// TerminalModes puts the terminal into raw input (no echo, no line editing, no signals from
// Ctrl+C or Ctrl+Z: those arrive as bytes) and, for the screen, into the alternate screen with the
// cursor hidden; its destructor gives all of it back. HeldSignals holds back the signals that end
// or suspend a run, so that the run takes them at a frame and ends cleanly. A fatal signal (a
// crash, an abort) cannot wait for that: its handler restores the terminal with async-signal-safe
// calls alone and passes the signal on to whatever handled it before.
// HeldErrors keeps standard error off the screen while the run holds it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace retrace::host {

class TerminalModes {
  public:
    // screen: the alternate screen and the hidden cursor too, else raw input alone (plain lines,
    // which keep the terminal's line endings). Throws std::runtime_error when the input is no
    // terminal.
    TerminalModes(int in_fd, int out_fd, bool screen);
    ~TerminalModes();
    TerminalModes(const TerminalModes&) = delete;
    TerminalModes& operator=(const TerminalModes&) = delete;

    // Gives the terminal back for a while (a suspension) and takes it again.
    void Leave();
    void Enter();

  private:
    int in_fd_, out_fd_;
    bool screen_;
    bool entered_ = false;
    termios saved_{};
};

class HeldSignals {
  public:
    // SIGINT, SIGTERM and SIGHUP end the run; SIGTSTP suspends it, SIGCONT resumes it, SIGWINCH
    // says the terminal's size changed. Held before any thread starts, so that every thread holds
    // them too.
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // A held signal that has come, or 0; waits up to `wait_ns` for one.
    int Take(long wait_ns = 0);

  private:
    sigset_t held_{};
    sigset_t saved_{};
};

// What the program writes to standard error during the run, kept from the screen and written
// after the terminal is given back (by the fatal-signal handler too, before the signal goes on);
// where standard error is not a terminal, it goes there directly.
class HeldErrors {
  public:
    HeldErrors();
    ~HeldErrors();
    HeldErrors(const HeldErrors&) = delete;
    HeldErrors& operator=(const HeldErrors&) = delete;

  private:
    int held_ = -1;   // the file the errors are kept in
    int saved_ = -1;  // standard error as it was
};

// What a signal that ended the run is called in the message after it.
std::string SignalEnd(int signal);

}  // namespace retrace::host
