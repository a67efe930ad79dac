// --record: the input a host hands to the machine, written as a key script that replays it
// exactly. Each line carries the event's offset from the previous one to the picosecond
// ("+0.014268420948s down Right"), so that a replay delivers every event at the very time the
// machine took it; a held key is "down KEY" ... "up KEY", and the machine makes its typematic
// repeats in between, in the replay as in the recorded run.
#pragma once

#include <string>
#include <vector>

#include "host/session/output_files.h"
#include "machine/host_link.h"

namespace retrace::host {

// The script line of an event that comes `offset` after the previous one; empty for a key that
// has no name in key scripts.
std::string ScriptLineFor(const machine::InputEvent& event, machine::Time offset);

class KeyRecorder {
  public:
    explicit KeyRecorder(const std::string& path) : file_(path) {}

    // The events one poll handed over, polled at `now`. The machine takes an event no earlier
    // than the poll and, among events of the same time, in the order handed over: that is the
    // order and the time recorded.
    void Record(machine::Time now, const std::vector<machine::InputEvent>& events);
    // The script appears under its name only now.
    void Commit() { file_.Commit(); }

  private:
    AtomicFile file_;
    machine::Time last_ = 0;
};

}  // namespace retrace::host
