// The files a run writes besides what a host shows: the trace of every frame, the sound as WAV,
// the delivered input as a key script, the script's shots as PNG and its texts as UTF-8. Each is
// complete under its name only at the end of the run; when one fails, the session has every sink
// drop what it has not finished, so none is left half-written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/frame_checksum.h"
#include "host/session/key_recorder.h"
#include "host/session/key_script.h"
#include "host/session/options.h"
#include "host/session/output_files.h"
#include "host/session/session.h"
#include "host/session/shot.h"

namespace retrace::host {

// --trace: one JSON line per displayed frame (its time, mode, start address, row scan, DAC and
// OPL writes, the CRC-32 of its RGB bytes and, with --trace-text, the text rows it shows) and
// the exit at the end.
class TraceFile : public RunSink {
  public:
    TraceFile(const std::string& path, bool with_text)
        : file_(std::make_unique<AtomicFile>(path)), with_text_(with_text) {}
    void Frame(const machine::Frame& frame) override;
    void Finish(int exit_code, machine::Time end) override;
    void Abandon() override { file_.reset(); }

  private:
    std::unique_ptr<AtomicFile> file_;
    bool with_text_;
    std::string line_;
    FrameChecksum checksum_;
};

// --wav: the whole run's sound, 16-bit stereo at the chip's rate.
class WavFile : public RunSink {
  public:
    explicit WavFile(const std::string& path);
    void Audio(std::span<const std::int16_t> samples, machine::Time end) override;
    bool WantsAudio() const override { return true; }
    void Finish(int exit_code, machine::Time end) override;
    void Abandon() override { wav_.reset(); }

  private:
    std::unique_ptr<WavWriter> wav_;
};

// --record: the input as the machine took it, as a key script that replays the run.
class RecordFile : public RunSink {
  public:
    explicit RecordFile(const std::string& path) : record_(std::make_unique<KeyRecorder>(path)) {}
    void Delivered(machine::Time now, std::span<const machine::InputEvent> events) override;
    void Finish(int exit_code, machine::Time end) override;
    void Abandon() override { record_.reset(); }

  private:
    std::unique_ptr<KeyRecorder> record_;
};

// Every file the options name but the video (the headless host's, see VideoFile), created up
// front; the shots are checked to be writable. Throws OutputError when one cannot be created or a
// shot cannot be taken.
class RunFiles {
  public:
    RunFiles(const Options& options, const std::vector<ScriptAction>& script);
    // Feeds the files from the session and has it write its shots as PNG and its texts as
    // UTF-8 files.
    void AttachTo(RunSession& session);

  private:
    std::optional<TraceFile> trace_;
    std::optional<WavFile> wav_;
    std::optional<RecordFile> record_;
    ShotSettings shots_;
};

// What a host a person watches checks before it opens anything: the key script the options name
// and the run's files; nothing, with the reason on standard error, when either is refused.
struct CheckedRun {
    std::vector<ScriptAction> script;
    std::unique_ptr<RunFiles> files;
};
std::optional<CheckedRun> CheckRun(const Options& options);

}  // namespace retrace::host
