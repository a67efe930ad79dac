/*
 * Turns the input events of each poll into key-script lines, each offset counted from the last
 * line written.
 */
#include "host/session/key_recorder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "host/session/keys.h"

namespace retrace::host {

std::string ScriptLineFor(const machine::InputEvent& e, machine::Time offset) {
    using Kind = machine::InputEvent::Kind;
    std::string action;
    if (e.kind == Kind::CtrlBreak) {
        action = "Ctrl+Break";
    } else if (e.kind == Kind::Close) {
        action = "close";
    } else if (const auto name = KeyName(e.key)) {
        action = e.kind == Kind::KeyDown ? "down " + *name
                 : e.kind == Kind::KeyUp ? "up " + *name
                                         : *name;
    } else {
        return {};
    }
    // Twelve decimals of a second: the clock's picoseconds, exactly.
    char line[96];
    // The fraction is padded to twelve digits, or 5 ps would read as half a second; an offset of
    // 1.5 s gives "+1.500000000000s".
    std::snprintf(line, sizeof line, "+%" PRId64 ".%012" PRId64 "s %s\n",
                  static_cast<std::int64_t>(offset / machine::kSecond),
                  static_cast<std::int64_t>(offset % machine::kSecond), action.c_str());
    return line;
}

void KeyRecorder::Record(machine::Time now, const std::vector<machine::InputEvent>& events) {
    std::vector<machine::InputEvent> taken = events;
    // Clamping comes before sorting, so events older than the poll tie at `now` and keep their
    // given order.
    for (auto& e : taken) e.at = std::max(e.at, now);
    std::stable_sort(taken.begin(), taken.end(),
                     [](const auto& a, const auto& b) { return a.at < b.at; });
    for (const auto& e : taken) {
        const std::string line = ScriptLineFor(e, e.at - last_);
        if (line.empty()) continue;
        // Not reached for a skipped key: its time goes into the next line's offset.
        last_ = e.at;
        file_.Write(line.data(), line.size());
    }
}

}  // namespace retrace::host
