// The whole program on a fresh machine, fed a key script, stopped at a virtual time so that a test
// can look at the machine as the reader would see it then.
#pragma once

#include <memory>
#include <string>

#include "host/session/key_script.h"
#include "machine/machine.h"
#include "shell/magazine.h"
#include "shell/start_screen.h"
#include "support/recording_host.h"

namespace retrace::testing {

class ScriptHost : public RecordingHost {
  public:
    ScriptHost(const std::string& script, bool keep_pixels, bool audio = false)
        : RecordingHost(keep_pixels, audio), actions_(host::ParseKeyScript(script)) {}
    void PollInput(machine::Time, machine::Time until,
                   std::vector<machine::InputEvent>& out) override {
        while (next_ < actions_.size() && actions_[next_].at < until) {
            if (auto e = host::InputFor(actions_[next_++])) out.push_back(*e);
        }
    }

  private:
    std::vector<host::ScriptAction> actions_;
    std::size_t next_ = 0;
};

struct MagazineRun {
    std::unique_ptr<ScriptHost> host;
    std::unique_ptr<machine::Machine> pc;
    int exit_code = 0;

    // The cell at 1-based column and row of text memory: character and attribute.
    std::uint8_t Char(int column, int row) const {
        return pc->vga().text_memory()[((row - 1) * machine::kTextColumns + column - 1) * 2];
    }
    std::uint8_t Attr(int column, int row) const {
        return pc->vga().text_memory()[((row - 1) * machine::kTextColumns + column - 1) * 2 + 1];
    }
    std::string Text(int column, int row, int length) const {
        std::string s;
        for (int i = 0; i < length; ++i) s += static_cast<char>(Char(column + i, row));
        return s;
    }
};

// Runs the magazine with the script until it ends or until `until_seconds` of virtual time
// (exit code 124 then).
inline MagazineRun RunMagazine(const std::string& script, double until_seconds,
                               bool keep_pixels = false, machine::MachineConfig config = {},
                               bool audio = false) {
    MagazineRun run;
    run.host = std::make_unique<ScriptHost>(script, keep_pixels, audio);
    config.compose_pixels = keep_pixels;
    config.screen_at_start = shell::kDosScreenAtStart;
    config.time_limit = static_cast<machine::Time>(until_seconds * 1000) * machine::kMillisecond;
    run.pc = std::make_unique<machine::Machine>(config, run.host.get());
    shell::Magazine magazine(*run.pc, {});
    run.exit_code = magazine.Run();
    return run;
}

}  // namespace retrace::testing
