// The whole program as the hosts run it: a run session on a fresh machine plays a key script
// (keys, held keys, close) in virtual time and is stopped there, so that a test can look at the
// frames it gave and at the machine as the reader would see it then.
#pragma once

#include <memory>
#include <string>

#include "host/session/key_script.h"
#include "host/session/options.h"
#include "host/session/session.h"
#include "machine/machine.h"
#include "support/recording_host.h"

namespace retrace::testing {

// What a test's headless run composes and keeps; by default neither pixels nor sound, which most
// tests have no use for.
struct RunWith {
    bool pixels = false;   // frames are composed (and the recorder keeps their pixels)
    bool sound = false;    // the sound is kept
    bool opl_log = false;  // the OPL logs its writes
};

struct MagazineRun {
    std::unique_ptr<host::Options> options;  // the session holds on to them
    std::unique_ptr<host::RunSession> session;
    int exit_code = 0;

    const machine::Machine& pc() const { return *session->machine(); }
    // The cell at 1-based column and row of text memory: character and attribute.
    std::uint8_t Char(int column, int row) const {
        return pc().vga().text_memory()[((row - 1) * machine::kTextColumns + column - 1) * 2];
    }
    std::uint8_t Attr(int column, int row) const {
        return pc().vga().text_memory()[((row - 1) * machine::kTextColumns + column - 1) * 2 + 1];
    }
    std::string Text(int column, int row, int length) const {
        std::string s;
        for (int i = 0; i < length; ++i) s += static_cast<char>(Char(column + i, row));
        return s;
    }
};

// Plays the script through a headless run session feeding `sink`, until the program ends or
// `until_seconds` of virtual time (exit code 124 then).
inline MagazineRun PlayScript(const std::string& script, double until_seconds, host::RunSink& sink,
                              RunWith with = {}) {
    MagazineRun run;
    run.options = std::make_unique<host::Options>();
    run.options->headless = true;
    run.options->no_pixels = !with.pixels;
    run.options->until_seconds = until_seconds;
    machine::MachineConfig config = host::ConfigFrom(*run.options);
    config.log_opl_writes = with.opl_log;
    run.session =
        std::make_unique<host::RunSession>(*run.options, host::ParseKeyScript(script), config);
    run.session->Attach(sink);
    run.exit_code = run.session->Run();
    return run;
}

// A sink that hands what the session gives on to a RecordingHost: every frame, the sound when
// it is wanted, the DOS output.
class RecordingSink : public host::RunSink {
  public:
    explicit RecordingSink(RecordingHost& host) : host_(host) {}
    void Frame(const machine::Frame& frame) override { host_.FrameDone(frame); }
    void Audio(std::span<const std::int16_t> samples, machine::Time) override {
        host_.AudioSamples(samples);
    }
    void DosOutput(char c) override { host_.DosOutput(c); }
    bool WantsAudio() const override { return host_.WantsAudio(); }

  private:
    RecordingHost& host_;
};

struct RecordedRun : MagazineRun {
    std::unique_ptr<RecordingHost> host;
    std::unique_ptr<RecordingSink> sink;
};

// PlayScript with every frame, the sound (with.sound) and the DOS output recorded in run.host.
inline RecordedRun RunMagazine(const std::string& script, double until_seconds, RunWith with = {}) {
    RecordedRun run;
    run.host = std::make_unique<RecordingHost>(with.pixels, with.sound);
    run.sink = std::make_unique<RecordingSink>(*run.host);
    static_cast<MagazineRun&>(run) = PlayScript(script, until_seconds, *run.sink, with);
    return run;
}

}  // namespace retrace::testing
