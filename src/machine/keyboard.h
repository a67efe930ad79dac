// The keyboard: the controller that takes the host's key events at their virtual times (a held
// key repeating at the typematic rate), raises IRQ 1 for each stroke, and the BIOS's int 09h
// handler that stores the stroke in the BIOS's buffer at 0040:001Eh (16 words, one always free,
// head and tail at 0040:001Ah and 001Ch). Ctrl+Break stores 0000h, sets the break flag and calls
// int 1Bh. A full buffer drops the stroke, as the real BIOS does (it beeps).
//
// Calls:
//   Schedule(event)   host input, falling due at event.at (at the earliest now)
//   Arrive()          the scheduler's KeyInput: the next input is taken; true for a close
//   Repeat()          the scheduler's TypematicRepeat: the held key strikes again
//   irq_pending()     a stroke waits in the controller for int 09h
//   nothing_coming()  no stroke waits, none is scheduled, no key is held
//   buffer_empty(), PeekKey(), TakeKey(), shift_flags()   the BIOS's buffer, for int 16h
#pragma once

#include <cstdint>
#include <deque>

#include "machine/bios_data.h"
#include "machine/host_link.h"
#include "machine/scheduler.h"
#include "machine/time.h"
#include "machine/vectors.h"

namespace retrace::machine {

// Typematic defaults of the keyboard: first repeat after 500 ms, then 10.9 per second.
inline constexpr Time kTypematicDelay = 500 * kMillisecond;
inline constexpr Time kTypematicPeriod = kSecond * 10 / 109;
// What int 09h stores for Ctrl+Break.
inline constexpr std::uint16_t kBreakKeyWord = 0x0000;

class Keyboard {
  public:
    // Empties the buffer and points vector 09h at the BIOS's handler.
    Keyboard(Scheduler& scheduler, BiosDataArea& bios_data, VectorTable& vectors);
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void Schedule(const InputEvent& event);
    bool Arrive();
    void Repeat();
    bool irq_pending() const { return !controller_.empty(); }
    // No stroke in the controller, none scheduled, no key held.
    bool nothing_coming() const { return controller_.empty() && input_.empty() && !held_; }

    bool buffer_empty() const;
    std::uint16_t PeekKey() const;
    std::uint16_t TakeKey();
    std::uint8_t shift_flags() const { return bios_data_.byte(kBdaKeyboardFlags); }
    // Strokes in the BIOS's buffer.
    int buffered() const;

  private:
    struct Stroke {
        KeyStroke key;
        bool is_break = false;
    };
    void Interrupt();  // int 09h
    bool StoreKey(std::uint16_t word);

    Scheduler& scheduler_;
    BiosDataArea& bios_data_;
    VectorTable& vectors_;
    std::deque<InputEvent> input_;   // scheduled, in time order
    std::deque<Stroke> controller_;  // strokes waiting for int 09h
    bool held_ = false;
    KeyStroke held_key_;
};

}  // namespace retrace::machine
