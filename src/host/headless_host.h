// The headless host: no window and no pacing. It plays a key script in virtual time, writes the
// frames the script asks for as PNG and their text screens as UTF-8, the sound as WAV, a trace of
// every frame (with its visible text rows, if asked) and, if asked, the input it delivered as a
// key script. When one output fails, the host drops every output it
// has not finished (none is left half-written) and the OutputError goes on to end the run.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/key_recorder.h"
#include "host/key_script.h"
#include "host/output_files.h"
#include "machine/host_link.h"

namespace retrace::host {

class HeadlessHost : public machine::HostLink {
  public:
    HeadlessHost(std::vector<ScriptAction> script, const std::string& wav_path,
                 const std::string& trace_path, const std::string& record_path = {},
                 bool trace_text = false);

    void FrameDone(const machine::Frame& frame) override;
    void AudioSamples(std::span<const std::int16_t> samples) override;
    void PollInput(machine::Time now, machine::Time until,
                   std::vector<machine::InputEvent>& out) override;
    void DosOutput(char c) override;
    bool WantsAudio() const override { return wav_ != nullptr; }

    // After the program has ended: the remaining shots, the trace's exit line, the WAV, the
    // recorded script; throws OutputError when one cannot be written (or standard output fails).
    void Finish(int exit_code, machine::Time end);

    std::uint64_t frames() const { return frames_; }

  private:
    struct LastFrame {
        machine::Time completed = -1;
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        std::optional<std::uint32_t> crc;
        // The visible text cells, kept while a text action is to come.
        bool text_mode = false;
        std::vector<std::uint8_t> cells;
    };
    void TakeShots(machine::Time before);
    void TakeTexts(machine::Time before);
    void TraceFrame(const machine::Frame& frame);
    // Runs one step of output; on a failure drops every unfinished output and rethrows.
    template <typename Step>
    void Output(Step&& step);
    void Abandon();

    std::vector<ScriptAction> script_;
    std::size_t next_input_ = 0;
    std::vector<ScriptAction> shots_;  // in time order
    std::size_t next_shot_ = 0;
    std::vector<ScriptAction> texts_;  // in time order
    std::size_t next_text_ = 0;
    bool trace_text_ = false;
    std::unique_ptr<WavWriter> wav_;
    std::unique_ptr<AtomicFile> trace_;
    std::unique_ptr<KeyRecorder> record_;
    LastFrame last_;
    std::uint64_t frames_ = 0;
};

}  // namespace retrace::host
