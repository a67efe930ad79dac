// The bytes a terminal sends for its keys, as the keys of the PC's keyboard: arrows, Page Up and
// Down, Home, End (in the forms of xterm, VT220 and the Linux console, with or without modifiers),
// F1-F10, Enter, Space, Tab, Backspace, Esc, letters and digits; Ctrl+C as Ctrl+Break. Other keys
// and characters are dropped.
//
// A terminal sends the Esc key as the byte that also opens every escape sequence. An Esc followed
// by more of a sequence within kEscapeWait is that sequence; an Esc alone for that long is the
// key. The decoder keeps no clock: each call says when its bytes came.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host_link.h"

namespace retrace::host {

class KeyDecoder {
  public:
    // Nanoseconds, from any fixed origin.
    using Nanoseconds = std::int64_t;
    // A sequence arrives whole within a few milliseconds even over a slow link; a person's Esc is
    // taken after a tenth of a second.
    static constexpr Nanoseconds kEscapeWait = 100'000'000;

    // Bytes read at `now`: the keys they complete are appended to `out` (Press or CtrlBreak
    // events, their time left to the caller).
    void Feed(std::string_view bytes, Nanoseconds now, std::vector<machine::InputEvent>& out);
    // No bytes by `now`: an Esc waiting since kEscapeWait ago or longer is the key.
    void Idle(Nanoseconds now, std::vector<machine::InputEvent>& out);
    // Whether bytes wait to be told apart (Idle must be called on).
    bool waiting() const { return !pending_.empty(); }

  private:
    // Decodes what it can of pending_; `timed_out`: an unfinished sequence is given up.
    void Decode(bool timed_out, std::vector<machine::InputEvent>& out);

    std::string pending_;
    Nanoseconds escape_at_ = 0;  // when pending_'s Esc came
};

}  // namespace retrace::host
