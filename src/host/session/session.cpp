/*
 * Runs the magazine and does the rest of its work inside the calls the machine makes back while
 * magazine.Run() is on the stack. PollInput hands out the script's input as its time comes, and
 * FrameDone serves the shots and texts that are due, keeps the new frame, feeds the sinks and then
 * decides whether the run should end. Ending early means throwing from such a call, so the state
 * that says why is set before the throw and read by Run afterwards. The script's lists are walked
 * by indexes that only move forward, which relies on their time order.
 */
#include "host/session/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "host/session/output_files.h"
#include "host/session/screen_text.h"
#include "machine/runtime.h"
#include "output/printable.h"
#include "shell/magazine.h"

namespace retrace::host {
namespace {

// How long a loop may look for a key in every displayed frame, after the script has run out,
// before the run counts as waiting for one: well past the reader's inertia coming to rest.
constexpr machine::Time kPollingWait = 2 * machine::kSecond;

// Three decimals: two and a half seconds give "2.500".
std::string Seconds(machine::Time t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(t) / machine::kSecond);
    return text;
}

}  // namespace

RunSession::RunSession(const Options& options, std::vector<ScriptAction> script)
    : RunSession(options, std::move(script), ConfigFrom(options)) {}

// The options are held by reference, so the caller's object must outlive the session; the config
// is copied.
RunSession::RunSession(const Options& options, std::vector<ScriptAction> script,
                       const machine::MachineConfig& config)
    : options_(options), config_(config) {
    // Splitting keeps the relative order of the actions, so each list is in time order if the
    // script is. The loops that consume them stop at the first action that is not yet due and
    // would hold back an earlier one placed after it.
    for (ScriptAction& a : script) {
        if (a.kind == ScriptAction::Kind::Shot)
            shots_.push_back(std::move(a));
        else if (a.kind == ScriptAction::Kind::Text)
            texts_.push_back(std::move(a));
        else
            input_.push_back(std::move(a));
    }
}

// Sinks are told apart by address. A failed one is noted before Abandon is called, and the
// exception ends here, so the loop over the sinks goes on to the next one.
template <typename Step>
void RunSession::Feed(RunSink& sink, Step&& step) {
    if (std::find(failed_sinks_.begin(), failed_sinks_.end(), &sink) != failed_sinks_.end()) {
        return;
    }
    try {
        step();
    } catch (const OutputError& e) {
        failed_sinks_.push_back(&sink);
        Failed(e);
        sink.Abandon();
    }
}

void RunSession::Failed(const OutputError& error) {
    // A broken pipe does not set output_failed_, so it does not end the run at the next frame even
    // when EndAtAFailedOutput was called. The first such message is kept, and Run decides at the
    // end whether to report it.
    if (error.error == EPIPE) {
        if (reader_gone_.empty()) reader_gone_ = error.what();
        return;
    }
    std::cerr << "retrace: " << error.what() << "\n";
    output_failed_ = true;
}

int RunSession::Run() {
    try {
        machine::HostLink* const link = this;  // a private base, out of make_unique's sight
        machine_ = std::make_unique<machine::Machine>(config_, link);
        machine::Machine& pc = *machine_;
        // Must be set before the magazine runs, because FrameDone uses it without a null check.
        pc_ = &pc;
        shell::Magazine magazine(pc, options_.program_args);
        const int code = magazine.Run();
        // Comes before Finish, so that the sinks get the remaining samples while their outputs are
        // still open.
        pc.FlushAudio();
        Finish(code, pc.now());
        // Ends the time in which callbacks may use the machine through pc_; machine_ still owns
        // it, so machine() can show its final state.
        pc_ = nullptr;
        // A pipe whose reader left ends the run by its signal, SIGPIPE, where that is taken.
        if (!reader_gone_.empty() && !stopped_by_sink_) {
            std::cerr << "retrace: " << reader_gone_ << "\n";
            output_failed_ = true;
        }
        // The reason was printed when the output failed, and this host ended the run early, so the
        // message below about the other outputs is not printed.
        if (output_failed_ && end_at_failure_) return 2;
        if (output_failed_) {
            std::cerr
                << "retrace: ended with 2 for the output that failed; the others are complete\n";
            return 2;
        }
        if (ran_out_at_ >= 0) {
            std::cerr << "retrace: "
                      << (options_.keys_file.empty()
                              ? std::string("no key script")
                              : "the key script " + options_.keys_file + " ran out" +
                                    (input_.empty()
                                         ? std::string()
                                         : (input_.back().line == 0
                                                ? std::string(" after the keys to the place")
                                                : " after line " +
                                                      std::to_string(input_.back().line)) +
                                               " (" + Seconds(input_.back().at) + " s)"))
                      << "; at " << Seconds(ran_out_at_)
                      << " s of virtual time the program waits for a key; ended with 124 (--until "
                         "lets a run go on without keys)\n";
        } else if (code == machine::kExitTimeLimit && options_.until_seconds > 0) {
            std::cerr << "retrace: stopped at the --until limit of " << options_.until_seconds
                      << " s of virtual time\n";
        } else if (code == machine::kExitTimeLimit) {
            std::cerr << "retrace: stopped at the longest run, " << kMaxRunSeconds
                      << " s of virtual time\n";
        }
        // Whatever was reported above, the code returned is the one magazine.Run() gave, including
        // a sink's stop code.
        return code;
    } catch (const OutputError& e) {
        pc_ = nullptr;
        std::cerr << "retrace: " << e.what() << "\n";
        return 2;
    }
}

// The flag is set first because the machine may call back again before the run is over: it makes
// FrameDone return early and OutOfKeys answer false, so neither throws a second time. Run has no
// handler for HostStop and counts on magazine.Run() to return an exit code.
void RunSession::Stop(int code) {
    stopping_ = true;
    throw machine::HostStop{code};
}

void RunSession::FrameDone(const machine::Frame& frame) {
    ++frames_;
    // Due shots and texts are served before the new frame is stored, since the previous frame was
    // showing until this one completed. With frames completed at times 100 and 200, a shot at 150
    // is taken on the call for 200 and gets the picture of 100; one at exactly 200 waits for the
    // next call.
    TakeShots(frame.completed);
    TakeTexts(frame.completed);
    last_completed_ = frame.completed;
    // Copying stops once the last shot is taken, so a run without shots never pays for it.
    if (next_shot_ < shots_.size() && !frame.pixels.empty()) KeepPicture(frame);
    last_text_mode_ = !frame.text.empty();
    if (next_text_ < texts_.size()) last_cells_ = VisibleCells(frame);
    for (RunSink* s : sinks_) Feed(*s, [&] { s->Frame(frame); });
    // Everything below may throw, so it is skipped once the run is ending; the sinks above have
    // still been given the frame.
    if (stopping_ || pc_->ending()) return;
    if (output_failed_ && end_at_failure_) Stop(2);
    for (RunSink* s : sinks_) {
        if (const int code = s->StopRequest()) {
            stopped_by_sink_ = true;
            Stop(code);
        }
    }
    // The reader at rest, the raster bars: loops that look for a key once a frame wait for one
    // as surely as a BIOS read does, once they have found none for longer than any of the
    // magazine's animations takes to come to rest after a key (the reader's inertia).
    if (!polled_ || !OutOfKeys()) {
        polling_since_ = -1;
    } else if (polling_since_ < 0) {
        polling_since_ = frame.completed;
    } else if (frame.completed - polling_since_ >= kPollingWait) {
        ran_out_at_ = frame.completed;
        Stop(machine::kExitTimeLimit);
    }
    // Cleared for each frame, so that the next one counts as polled only if KeyboardPolled is
    // called before it completes.
    polled_ = false;
}

// While shots are to come, the newest frame is kept: of a frame like the one before, only the
// rows that changed are copied.
void RunSession::KeepPicture(const machine::Frame& frame) {
    const std::size_t width = static_cast<std::size_t>(frame.width);
    last_rows_per_line_ = RowsPerScanLine(frame);
    // A new size moves the offset of every row, so the whole picture is copied whatever the frame
    // says has changed.
    if (frame.width != last_width_ || frame.height != last_height_) {
        last_width_ = frame.width;
        last_height_ = frame.height;
        last_pixels_.assign(frame.pixels.begin(), frame.pixels.end());
    } else if (frame.changes.any()) {
        // The changed rows run from first up to but not including end. At a width of 320, rows 10
        // to 12 copy the pixels from 3200 up to 3840.
        const auto first = static_cast<std::size_t>(frame.changes.first) * width;
        const auto end = static_cast<std::size_t>(frame.changes.end) * width;
        std::copy(frame.pixels.begin() + first, frame.pixels.begin() + end,
                  last_pixels_.begin() + first);
    }
}

void RunSession::AudioSamples(std::span<const std::int16_t> samples) {
    // No machine is set before Run has built it, and the time is then given as 0.
    const machine::Time end = pc_ ? pc_->now() : 0;
    for (RunSink* s : sinks_) Feed(*s, [&] { s->Audio(samples, end); });
}

void RunSession::PollInput(machine::Time now, machine::Time until,
                           std::vector<machine::InputEvent>& out) {
    // `out` may already hold events, so this marks where the ones added here begin; Delivered gets
    // just those.
    const std::size_t first = out.size();
    // An action at exactly `until` is left for a later poll. One for which InputFor gives no event
    // is used up all the same.
    while (next_input_ < input_.size() && input_[next_input_].at < until) {
        if (auto e = InputFor(input_[next_input_++])) out.push_back(*e);
    }
    // Live input follows the script's in the same poll, and Delivered comes after all the sinks
    // have added theirs, so a recording sees the full list in the machine's order.
    for (RunSink* s : sinks_) s->Input(now, out);
    if (out.size() > first) {
        const std::span<const machine::InputEvent> delivered(out.data() + first,
                                                             out.size() - first);
        for (RunSink* s : sinks_) Feed(*s, [&] { s->Delivered(now, delivered); });
    }
}

void RunSession::DosOutput(char c) {
    for (RunSink* s : sinks_) s->DosOutput(c);
}

bool RunSession::WantsAudio() const {
    for (const RunSink* s : sinks_) {
        if (s->WantsAudio()) return true;
    }
    return false;
}

// Shots and texts still to come do not keep a run alive; Finish takes them from the last frame.
bool RunSession::OutOfKeys() const {
    if (stopping_ || options_.until_seconds > 0 || next_input_ < input_.size()) return false;
    for (const RunSink* s : sinks_) {
        if (s->Attended()) return false;
    }
    return true;
}

// A run nobody attends, whose script has nothing more to give, would wait for ever.
void RunSession::KeyboardIdle(machine::Time now) {
    if (!OutOfKeys()) return;
    // Set before the throw, so that Run can say the script ran out and when.
    ran_out_at_ = now;
    Stop(machine::kExitTimeLimit);
}

void RunSession::KeyboardPolled(machine::Time now) {
    (void)now;
    polled_ = true;
}

void RunSession::TakeShots(machine::Time before) {
    while (next_shot_ < shots_.size() && shots_[next_shot_].at < before) {
        // The index moves on before anything can fail, so a shot is tried once, and one without a
        // writer is passed over instead of blocking those after it.
        const ScriptAction& shot = shots_[next_shot_++];
        if (!write_shot_) continue;
        try {
            // No frame has completed yet, or none came with pixels. The throw is caught just
            // below, so this shot counts as a failed output and later ones are still tried.
            if (last_completed_ < 0 || last_pixels_.empty()) {
                throw OutputError(output::Printable(shot.path) +
                                  ": no frame to take (script line " + std::to_string(shot.line) +
                                  "; --no-pixels composes none)");
            }
            write_shot_(shot.path,
                        Picture{last_width_, last_height_, last_pixels_, last_rows_per_line_});
        } catch (const OutputError& e) {
            Failed(e);
        }
    }
}

void RunSession::TakeTexts(machine::Time before) {
    while (next_text_ < texts_.size() && texts_[next_text_].at < before) {
        const ScriptAction& text = texts_[next_text_++];
        if (!write_text_) continue;
        try {
            // The cells are those of the last completed frame, so that frame's mode decides, not
            // the mode at the moment of the call.
            if (last_completed_ < 0 || !last_text_mode_) {
                throw OutputError(output::Printable(text.path) +
                                  ": the screen is not in a text mode (script line " +
                                  std::to_string(text.line) + "); text takes only text screens");
            }
            write_text_(text.path, JoinRows(RowsOfCells(last_cells_)));
        } catch (const OutputError& e) {
            Failed(e);
        }
    }
}

void RunSession::Finish(int exit_code, machine::Time end) {
    // The comparison is strict, so the added 1 takes in an action at exactly the end time.
    TakeShots(end + 1);
    TakeTexts(end + 1);
    // Shots and texts asked for after the program ended show its last frame.
    if (next_shot_ < shots_.size() && last_completed_ >= 0) TakeShots(shots_.back().at + 1);
    if (next_text_ < texts_.size() && last_completed_ >= 0) TakeTexts(texts_.back().at + 1);
    // The sinks finish after the shots and texts, and through Feed, so one that cannot complete
    // its output does not keep the others from completing theirs.
    for (RunSink* s : sinks_) Feed(*s, [&] { s->Finish(exit_code, end); });
}

}  // namespace retrace::host
