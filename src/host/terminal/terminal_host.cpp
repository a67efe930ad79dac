// The terminal host. The machine runs on this thread, paced to wall time as in the window; at each
// displayed frame the host takes the signals and keys that came, and draws the frame when the
// screen's writer has written the last one (see ScreenWriter). A terminal too small for the text
// screen holds the run there, asking for room, until it is resized.
#include "host/terminal/terminal_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "host/session/key_script.h"
#include "host/session/output_files.h"
#include "host/session/pacer.h"
#include "host/session/run.h"
#include "host/session/run_files.h"
#include "host/session/session.h"
#include "host/session/text_feed.h"
#include "host/sound/sound_device.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_writer.h"
#include "host/terminal/terminal_modes.h"
#include "host/terminal/terminal_view.h"

namespace retrace::host {
namespace {

WallNanoseconds WallNow() {
    return SoundClock(nullptr).Now();
}

constexpr char kCtrlZ = '\x1a';
// How long a terminal too small waits between looks at its signals and keys.
constexpr long kRoomWaitNs = 50'000'000;

// The terminal's side of the run, shared by the screen and the plain lines: signals, keys,
// pacing.
class TerminalSink : public RunSink {
  public:
    TerminalSink(HeldSignals& signals, TerminalModes& modes, SoundDevice* sound)
        : signals_(signals), modes_(modes), sound_(sound) {}

    void Frame(const machine::Frame& frame) override {
        TakeSignals(0);
        ReadKeys();
        Show(frame);
        sound_.Frame(frame.completed);
    }

    void Input(machine::Time now, std::vector<machine::InputEvent>& out) override {
        for (machine::InputEvent e : keys_) {
            e.at = now;
            out.push_back(e);
            if (e.kind == machine::InputEvent::Kind::CtrlBreak) broke_ = true;
        }
        keys_.clear();
    }

    void Audio(std::span<const std::int16_t> samples, machine::Time) override {
        sound_.Play(samples);
    }
    bool WantsAudio() const override { return sound_.plays(); }
    bool Attended() const override { return true; }
    int StopRequest() override { return signal_ ? 128 + signal_ : 0; }
    void DosOutput(char c) override {
        if (c != '\r') dos_output_ += c;
    }

    int signal() const { return signal_; }
    const std::string& dos_output() const { return dos_output_; }

  protected:
    // Shows the frame; may hold the run (see TakeSignals and ReadKeys for what ends the hold).
    virtual void Show(const machine::Frame& frame) = 0;
    // The terminal's size changed, or it was given back and taken again: draw it all afresh.
    virtual void Redraw() {}
    // The terminal is about to be given back for a while: nothing of the screen may be written
    // after the modes' own bytes.
    virtual void BeforeLeaving() {}

    // Takes the signals that came, waiting up to wait_ns for the first.
    void TakeSignals(long wait_ns) {
        for (int s; (s = signals_.Take(wait_ns)) != 0; wait_ns = 0) {
            switch (s) {
                case SIGWINCH:
                    Redraw();
                    break;
                case SIGTSTP:
                    Suspend();
                    break;
                case SIGCONT:
                    // Stopped by a signal no program can catch: the shell may have changed the
                    // terminal in between.
                    BeforeLeaving();
                    modes_.Leave();
                    modes_.Enter();
                    Redraw();
                    break;
                default:
                    if (!signal_) signal_ = s;
                    break;
            }
        }
    }

    void ReadKeys() {
        char buffer[256];
        for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
            std::string_view bytes(buffer, static_cast<std::size_t>(n));
            // Ctrl+Z suspends, as in the terminal's own line discipline.
            const bool suspend = bytes.find(kCtrlZ) != std::string_view::npos;
            decoder_.Feed(bytes, WallNow(), keys_);
            if (suspend) Suspend();
        }
        decoder_.Idle(WallNow(), keys_);
        // A Ctrl+Break is taken where the program looks for one, and a wait for a key takes it as
        // a key; Ctrl+C again after it ends the run at once, as SIGINT does.
        if (broke_ && leaving() && !signal_) signal_ = SIGINT;
    }

    bool stopping() const { return signal_ != 0; }
    // Whether Ctrl+C has been pressed: the run is on its way out.
    bool leaving() const {
        for (const auto& k : keys_) {
            if (k.kind == machine::InputEvent::Kind::CtrlBreak) return true;
        }
        return false;
    }

  private:
    void Suspend() {
        BeforeLeaving();
        modes_.Leave();
        ::kill(::getpid(), SIGSTOP);
        modes_.Enter();
        Redraw();
    }

    HeldSignals& signals_;
    TerminalModes& modes_;
    PacedSound sound_;
    KeyDecoder decoder_;
    std::vector<machine::InputEvent> keys_;
    bool broke_ = false;  // a Ctrl+Break has been handed to the machine
    int signal_ = 0;
    std::string dos_output_;
};

// The screen: every frame's cells, drawn where they changed.
class ScreenSink : public TerminalSink {
  public:
    ScreenSink(HeldSignals& signals, TerminalModes& modes, SoundDevice* sound, ScreenWriter& writer,
               ColourDepth depth)
        : TerminalSink(signals, modes, sound), writer_(writer), view_(depth) {
        Redraw();
    }

  protected:
    void Show(const machine::Frame& frame) override {
        // Too small: the request for room, and the run waits, until the terminal is resized or
        // the run is ended.
        while (!view_.fits() && !stopping() && !leaving() && !writer_.gone()) {
            writer_.Drain();
            Draw(frame);
            TakeSignals(kRoomWaitNs);
            ReadKeys();
        }
        if (writer_.idle()) Draw(frame);
    }

    void Redraw() override {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return;
        // The cells' shape where the terminal tells its size in pixels, else the usual 1:2.
        const double aspect = size.ws_xpixel && size.ws_ypixel && size.ws_col && size.ws_row
                                  ? (static_cast<double>(size.ws_ypixel) / size.ws_row) /
                                        (static_cast<double>(size.ws_xpixel) / size.ws_col)
                                  : 2.0;
        view_.Resize(size.ws_col, size.ws_row, aspect);
    }

    void BeforeLeaving() override { writer_.Drain(); }

  private:
    void Draw(const machine::Frame& frame) {
        view_.Draw(frame, bytes_);
        writer_.Send(bytes_);
    }

    ScreenWriter& writer_;
    TerminalView view_;
    std::string bytes_;
};

// Plain lines: each new page once it stands still, and each menu entry the highlight moves to, as
// the page's live region announces them (see TextFeed), and a line for a picture and for a blank
// screen; no colours, no cursor movement, for a screen reader or a braille display.
class PlainSink : public TerminalSink {
  public:
    using TerminalSink::TerminalSink;

  protected:
    void Show(const machine::Frame& frame) override {
        const TextFeed::Change c = feed_.Next(frame);
        std::string lines;
        if (frame.text.empty()) {
            if (!picture_) lines = "\n(a picture)\n";
            picture_ = true;
        } else {
            picture_ = false;
        }
        if (c.page && c.announcement.empty()) {
            lines += "\n(a blank screen)\n";  // the magazine waits for a key there too
        } else if (!c.announcement.empty()) {
            // A page stands apart from what came before; an entry is one line of its own.
            if (c.page) lines += '\n';
            lines += c.announcement;
            if (lines.back() != '\n') lines += '\n';
        }
        if (!lines.empty()) {
            std::fwrite(lines.data(), 1, lines.size(), stdout);
            std::fflush(stdout);
        }
    }

  private:
    TextFeed feed_;
    bool picture_ = false;
};

ColourDepth DepthFor(const Options& o) {
    switch (o.terminal_colours) {
        case TerminalColours::Direct:
            return ColourDepth::Direct;
        case TerminalColours::Table256:
            return ColourDepth::Table256;
        case TerminalColours::Basic16:
            return ColourDepth::Basic16;
        case TerminalColours::FromEnvironment:
            break;
    }
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    return DepthFromEnvironment(colorterm ? colorterm : "", term ? term : "");
}

}  // namespace

int RunTerminal(const Options& o) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::cerr << "retrace: --terminal needs a terminal on standard input and output\n";
        return 2;
    }
    const char* term = std::getenv("TERM");
    if (o.terminal == TerminalMode::Screen && term && std::string_view(term) == "dumb") {
        std::cerr << "retrace: a dumb terminal cannot place characters; --terminal=plain writes "
                     "plain lines\n";
        return 2;
    }
    auto run = CheckRun(o);
    if (!run) return 2;
    int code = 0, signal = 0;
    std::string dos_output;
    {
        const bool screen = o.terminal == TerminalMode::Screen;
        HeldSignals signals;  // before the writer's thread starts, so that it holds them too
        // The screen's messages wait for the terminal to be back; plain lines take them as they
        // come.
        std::optional<HeldErrors> errors;
        if (screen) errors.emplace();
        std::unique_ptr<SoundDevice> sound = OpenSound(o);
        TerminalModes modes(STDIN_FILENO, STDOUT_FILENO, screen);
        std::optional<ScreenWriter> writer;
        std::unique_ptr<TerminalSink> sink;
        if (screen) {
            writer.emplace(STDOUT_FILENO);
            sink = std::make_unique<ScreenSink>(signals, modes, sound.get(), *writer, DepthFor(o));
        } else {
            sink = std::make_unique<PlainSink>(signals, modes, sound.get());
        }
        RunSession session(o, std::move(run->script));
        session.Attach(*sink);
        run->files->AttachTo(session);
        code = session.Run();
        if (writer) writer->Drain();
        signal = sink->signal();
        dos_output = sink->dos_output();
    }
    std::fwrite(dos_output.data(), 1, dos_output.size(), stdout);
    std::fflush(stdout);
    if (signal) std::cerr << "retrace: " << SignalEnd(signal) << "; the terminal is restored\n";
    return code;
}

}  // namespace retrace::host
