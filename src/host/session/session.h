// One run of the magazine, the same under every host. The session builds the machine and the
// magazine from the options, plays the key script (keys, held keys, close, and shots of the frame
// shown at a given time, and the text screen shown), passes the delivered input on for recording,
// ends a run whose script has run out, and finishes the run: the exit code and every output
// completed. An output that fails is dropped alone (its sink abandoned, a shot or text not
// written), with the reason on standard error; the others go on and are completed, and the run
// ends with 2. A host is a sink the session feeds: frames and sound out, a person's input in,
// and, where it has one, a wall clock to pace against (see Pacer).
//
// The magazine is one synchronous call from its start to its end: like the DOS program it is, it
// waits in its own loops on ports and the BIOS. So the session cannot return between two frames;
// it steps the run a displayed frame at a time by calling every sink when a frame completes, at
// which moment virtual time has moved on by exactly one frame. A sink that paces blocks there
// (the window, on the machine's own thread) or yields to its event loop (the page); a sink that
// writes files writes there; none copies the frame unless it keeps it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/session/key_script.h"
#include "host/session/options.h"
#include "machine/host_link.h"
#include "machine/machine.h"
#include "output/output_file.h"

namespace retrace::host {

// A composed picture: 0x00RRGGBB, row-major, and how many of its rows each of the monitor's scan
// lines takes (see RowsPerScanLine).
struct Picture {
    int width = 0, height = 0;
    std::span<const std::uint32_t> pixels;
    int rows_per_line = 1;
};

// Mode 13h's frame holds each of its 200 lines twice, as the adapter scans them out to the
// monitor's 400; every other mode's row is a line of its own.
inline int RowsPerScanLine(const machine::Frame& frame) {
    return frame.mode == machine::kModeGraphics ? 2 : 1;
}

// One of the parties a run feeds: a window, a speaker, a keyboard, a file being written. All
// calls come from the thread that runs the session, in the order of virtual time.
class RunSink {
  public:
    virtual ~RunSink() = default;
    // A displayed frame is complete (its line 400 begins at frame.completed). The pixels are the
    // machine's own, valid during the call.
    virtual void Frame(const machine::Frame& frame) { (void)frame; }
    // The sound up to virtual time `end`: stereo interleaved at 49,716 Hz, in order, valid during
    // the call.
    virtual void Audio(std::span<const std::int16_t> samples, machine::Time end) {
        (void)samples, (void)end;
    }
    // Live input (a person's keys) given since the last call, appended to `out`; the machine
    // takes it at `now`.
    virtual void Input(machine::Time now, std::vector<machine::InputEvent>& out) {
        (void)now, (void)out;
    }
    // All the input handed to the machine at one poll at `now`, the script's and live input.
    virtual void Delivered(machine::Time now, std::span<const machine::InputEvent> events) {
        (void)now, (void)events;
    }
    // A character the program wrote to DOS's standard output.
    virtual void DosOutput(char c) { (void)c; }
    virtual bool WantsAudio() const { return false; }
    // A person may still give input, so a run whose script has run out waits on.
    virtual bool Attended() const { return false; }
    // Non-zero: end the run with this exit code. Asked at every frame until the program ends.
    virtual int StopRequest() { return 0; }
    // The run has ended: complete the outputs; throws OutputError when one cannot be written.
    virtual void Finish(int exit_code, machine::Time end) { (void)exit_code, (void)end; }
    // One of this sink's calls threw OutputError: drop what it has not completed. It gets no
    // further calls; the run goes on without it.
    virtual void Abandon() {}
};

// Writes a shot the script asks for (a PNG file natively, a download in the page); throws
// OutputError when it cannot.
using ShotWriter = std::function<void(const std::string& path, const Picture& picture)>;
// Writes the text screen a `text` action asks for, as UTF-8; throws OutputError when it cannot.
using TextWriter = std::function<void(const std::string& path, const std::string& utf8)>;

class RunSession : private machine::HostLink {
  public:
    RunSession(const Options& options, std::vector<ScriptAction> script);
    // The same run on the machine `config` describes rather than the one the options ask for,
    // for what no option asks for (the OPL's log of its writes).
    RunSession(const Options& options, std::vector<ScriptAction> script,
               const machine::MachineConfig& config);
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // Sinks are fed in the order attached; they outlive the run.
    void Attach(RunSink& sink) { sinks_.push_back(&sink); }
    // Without a writer, the script's shots are not taken.
    void SetShotWriter(ShotWriter writer) { write_shot_ = std::move(writer); }
    // Without a writer, the script's text actions are not taken.
    void SetTextWriter(TextWriter writer) { write_text_ = std::move(writer); }
    // A host with no files to keep (the page) has a failed output end the run at its next
    // frame, with 2, where the run would otherwise go on without that output.
    void EndAtAFailedOutput() { end_at_failure_ = true; }

    // The whole run. Returns the exit status: the program's own code; 124 when --until stops it
    // or when its script has run out while the program waits for a key and no person is there;
    // a sink's stop code; 2 when an output failed (the others complete). Every end but the
    // program's own is explained on standard error.
    int Run();

    std::uint64_t frames() const { return frames_; }
    // The machine as the run left it, from the end of Run on: its memory, adapter, chips and
    // clock where the program ended or the run was stopped. Null before Run.
    const machine::Machine* machine() const { return machine_.get(); }

  private:
    // machine::HostLink: what the machine calls.
    void FrameDone(const machine::Frame& frame) override;
    void AudioSamples(std::span<const std::int16_t> samples) override;
    void PollInput(machine::Time now, machine::Time until,
                   std::vector<machine::InputEvent>& out) override;
    void DosOutput(char c) override;
    bool WantsAudio() const override;
    void KeyboardIdle(machine::Time now) override;
    void KeyboardPolled(machine::Time now) override;
    // Whether the run may end for want of keys: none left in the script, no --until, nobody at
    // the keyboard.
    bool OutOfKeys() const;

    void KeepPicture(const machine::Frame& frame);
    void TakeShots(machine::Time before);
    void TakeTexts(machine::Time before);
    void Finish(int exit_code, machine::Time end);
    void Stop(int code);
    // Runs a step of one sink's unless that sink has failed; on an OutputError the sink drops
    // what it has not completed and gets no further calls.
    template <typename Step>
    void Feed(RunSink& sink, Step&& step);
    // An output that could not be written: said at once, and the run ends with 2. One whose
    // reader went away (a pipe's) is said at the end only if no signal explains it.
    void Failed(const output::OutputError& error);

    const Options& options_;
    machine::MachineConfig config_;
    std::vector<ScriptAction> input_;  // the script's keys, held keys and close, in time order
    std::size_t next_input_ = 0;
    std::vector<ScriptAction> shots_;  // in time order
    std::size_t next_shot_ = 0;
    ShotWriter write_shot_;
    std::vector<ScriptAction> texts_;  // in time order
    std::size_t next_text_ = 0;
    TextWriter write_text_;
    std::vector<RunSink*> sinks_;
    std::vector<const RunSink*> failed_sinks_;
    bool output_failed_ = false;
    bool end_at_failure_ = false;
    std::string reader_gone_;  // the failure of an output whose reader went away
    std::unique_ptr<machine::Machine> machine_;
    machine::Machine* pc_ = nullptr;  // during Run

    // The newest frame, kept for shots still to take.
    machine::Time last_completed_ = -1;
    int last_width_ = 0, last_height_ = 0;
    std::vector<std::uint32_t> last_pixels_;
    int last_rows_per_line_ = 1;
    bool last_text_mode_ = false;
    std::vector<std::uint8_t> last_cells_;  // its visible text cells, while a text is to come

    std::uint64_t frames_ = 0;
    bool stopping_ = false;
    bool stopped_by_sink_ = false;   // a sink's stop request (a signal) ended the run
    machine::Time ran_out_at_ = -1;  // when the program waited on a script that had run out
    // An animation that looks for a key in every frame waits for one too: since when it has
    // found none in every displayed frame, and whether it has looked since the last frame.
    machine::Time polling_since_ = -1;
    bool polled_ = false;
};

}  // namespace retrace::host
