// The machine's one clock and its one queue of timed events.
//
// Time is an integer count of picoseconds (machine/time.h) that moves only by the cost of what
// the program does. Every device that acts at a moment of its own (the VGA completing a frame,
// the PIT's tick, a key arriving, a held key repeating, the run's time limit) keeps one entry in
// the queue, keyed by its kind. When two entries fall due at the same picosecond, the kind with
// the lower number goes first, the same way on every run. A timed device added to the machine
// is one more kind here, in the place of its priority; the CPU's switch over the kinds
// (machine/cpu.cpp, which the compiler checks covers every kind) then serves it.
//
// Calls:
//   now()              the clock
//   Advance(cost)      one machine operation of that cost
//   Skip(count, cost)  count operations of that cost at once, none reaching next_event()
//   Schedule(kind, t)  the kind's entry falls due at t (replaces its earlier time)
//   Cancel(kind)       the kind has nothing pending
//   next_event()       the earliest entry's time, as of the last Refresh
//   Due()              the kind whose entry is next_event(), by priority; None when none is
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "machine/time.h"

namespace retrace::machine {

// In order of priority: an earlier kind is served first when two fall due together.
enum class EventKind : std::uint8_t {
    TimeLimit,        // the run's configured end (only when one is set)
    FrameComplete,    // the VGA's line 400 begins: a displayed frame is finished
    TimerTick,        // the PIT's channel 0 reaches zero
    KeyInput,         // the next scheduled input from the host arrives
    TypematicRepeat,  // a held key repeats
    None,             // (the number of kinds; what Due() gives when nothing is due)
};
inline constexpr std::size_t kEventKinds = static_cast<std::size_t>(EventKind::None);
inline constexpr Time kNever = std::numeric_limits<Time>::max();

class Scheduler {
  public:
    Scheduler() { slots_.fill(kNever); }

    Time now() const { return now_; }
    // Machine operations performed so far: a poll that directly follows another poll (no other
    // operation between them) is a spin, which the BIOS's keyboard service recognises by this.
    std::uint64_t operations() const { return operations_; }

    // One operation: the clock moves by its cost. The caller serves the events then due.
    void Advance(Time cost) {
        ++operations_;
        now_ += cost;
    }
    // `count` operations of `cost` each whose end the caller has checked comes before the next
    // event: they move the clock without anything to serve.
    void Skip(std::uint64_t count, Time cost) {
        operations_ += count;
        now_ += static_cast<Time>(count) * cost;
    }
    // Operations that cost no time (accesses to ordinary memory, CLI, STI).
    void Count(std::uint64_t count = 1) { operations_ += count; }
    // A wait with nothing to do: the clock jumps to t (never backwards).
    void JumpTo(Time t) {
        if (t > now_) now_ = t;
    }

    // Sets the kind's entry. Refresh() makes it count for next_event().
    void Schedule(EventKind kind, Time at) { slots_[static_cast<std::size_t>(kind)] = at; }
    void Cancel(EventKind kind) { Schedule(kind, kNever); }
    Time when(EventKind kind) const { return slots_[static_cast<std::size_t>(kind)]; }
    // next_event() becomes the earliest entry.
    void Refresh() {
        Time next = kNever;
        for (Time t : slots_) next = t < next ? t : next;
        next_ = next;
    }
    Time next_event() const { return next_; }
    bool due() const { return now_ >= next_; }
    // The first kind, by priority, whose entry is at next_event().
    EventKind Due() const {
        if (next_ == kNever) return EventKind::None;
        for (std::size_t k = 0; k < kEventKinds; ++k) {
            if (slots_[k] == next_) return static_cast<EventKind>(k);
        }
        return EventKind::None;
    }

  private:
    Time now_ = 0;
    std::uint64_t operations_ = 0;
    std::array<Time, kEventKinds> slots_{};
    Time next_ = kNever;
};

}  // namespace retrace::machine
