// What the machine needs from a host: somewhere to put finished frames and sound, and the input
// that the person (or a key script) gives. A host never touches the machine's state directly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/time.h"
#include "machine/vga.h"

namespace retrace::machine {

// One keystroke as the BIOS stores it: scan code in the high byte, character in the low.
struct KeyStroke {
    std::uint8_t scan = 0;
    std::uint8_t ascii = 0;
    std::uint16_t word() const { return static_cast<std::uint16_t>(scan << 8 | ascii); }
    bool operator==(const KeyStroke&) const = default;
};

struct InputEvent {
    enum class Kind : std::uint8_t {
        Press,    // make and break at once: one stroke, no typematic repeat
        KeyDown,  // held: repeats at the typematic rate until KeyUp
        KeyUp,
        CtrlBreak,  // the keyboard handler stores 0000h and calls interrupt 1Bh
        Close,      // the window's close: the program ends as on a break, at once
    };
    Time at = 0;
    Kind kind = Kind::Press;
    KeyStroke key;
};

class HostLink {
  public:
    virtual ~HostLink() = default;
    // A displayed frame is complete; called at the moment its line 400 begins.
    virtual void FrameDone(const Frame& frame) = 0;
    // Stereo interleaved samples at 49,716 Hz, in order, as virtual time reaches them.
    virtual void AudioSamples(std::span<const std::int16_t> samples) { (void)samples; }
    // Appends the input that falls due before `until`, in time order, none earlier than `now`.
    virtual void PollInput(Time now, Time until, std::vector<InputEvent>& out) {
        (void)now, (void)until, (void)out;
    }
    // A character the program wrote to DOS's standard output.
    virtual void DosOutput(char c) { (void)c; }
    // Whether the host takes audio samples at all (if not, the chip is not rendered).
    virtual bool WantsAudio() const { return false; }
    // The program waits for a key (a BIOS read with an empty buffer, or a poll spinning on one)
    // and none is on its way: none in the controller, none scheduled, none held. A host that
    // will give no more input may end the run here by throwing HostStop.
    virtual void KeyboardIdle(Time now) { (void)now; }
    // The program looked for a key between other work (an animation that checks the keyboard
    // once a frame) and found none, and none is on its way.
    virtual void KeyboardPolled(Time now) { (void)now; }
};

}  // namespace retrace::machine
