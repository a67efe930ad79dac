// Pacing virtual time against a wall clock, for the hosts a person watches: the machine runs no
// further ahead of wall time than one frame, and never races to catch up after a stall.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/time.h"

namespace retrace::host {

// Wall time in nanoseconds, from any fixed origin (the host's steady clock).
using WallNanoseconds = std::int64_t;

class Pacer {
  public:
    // Behind wall time by more than this (a debugger, a suspended laptop, a browser tab in the
    // background), the pacer resynchronises instead of racing to catch up.
    static constexpr WallNanoseconds kMaxLag = 250'000'000;

    explicit Pacer(WallNanoseconds wall_start) : origin_(wall_start) {}

    // How long to wait from wall_now until virtual time `virtual_now` is due; 0 when it is due
    // already. A lag beyond kMaxLag moves the origin so that virtual_now is due at wall_now.
    WallNanoseconds Wait(machine::Time virtual_now, WallNanoseconds wall_now);

    // From now on virtual_now is due at wall_now.
    void Resync(machine::Time virtual_now, WallNanoseconds wall_now) {
        origin_ = wall_now - virtual_now / machine::kNanosecond;
    }

    // Virtual time falls due `later` nanoseconds later (earlier, when negative) than it did.
    void Delay(WallNanoseconds later) { origin_ += later; }

    // The wall time at which virtual time 0 is due.
    WallNanoseconds origin() const { return origin_; }

  private:
    WallNanoseconds origin_;
};

// What a host that sleeps between frames gives the pacing: its clock, its sleep, and how much
// sound waits in its device's queue.
class PaceClock {
  public:
    virtual ~PaceClock() = default;
    virtual WallNanoseconds Now() = 0;
    virtual void Sleep(WallNanoseconds duration) = 0;
    // The sound queued for the device and not yet taken by it, as playing time; nothing when no
    // device plays.
    virtual std::optional<WallNanoseconds> QueuedSound() = 0;
};

// The window's pacing. While a sound device plays, the machine follows the device's clock, not
// the wall's: a device whose crystal runs a little slow or fast (50 ppm is 0.18 s an hour) would
// otherwise see its queue grow without end, or run dry, and the delay from an OPL write to the
// speaker with it. So the machine is paced by wall time, and after each frame the wall clock's
// origin moves by a share of how far the device's queue is from its target, the device's buffer
// and kQueueMargin: the queue stays there on average, which bounds the delay by the target and
// the device's own buffer. The device takes a whole buffer at a time, so the queue, read just
// after a frame's sound joined it, must hold that buffer and some to spare. The machine sleeps
// once a frame at most: the queue, watched in short naps until it shrinks, would cost a wake-up
// per nap.
// Without a device, or with one that has stopped taking sound, wall time alone paces (see Pacer).
class FramePacing {
  public:
    // The sound the machine keeps queued for the device beyond one buffer of the device, read
    // just after a frame's sound joined the queue: more than a frame's sound (14.3 ms), and the
    // sleeps of a loaded system that wake a few milliseconds late.
    static constexpr WallNanoseconds kQueueMargin = 20'000'000;
    // Each frame corrects the pacing by 1/kCorrectionShare of the queue's distance from
    // kSoundQueued. A device taking its buffer (10 ms) at once moves the reading by that much from
    // one frame to the next; the share averages that out over some 16 frames, while a crystal 500
    // ppm off needs a correction of only 7 us a frame.
    static constexpr WallNanoseconds kCorrectionShare = 16;
    // Queued beyond the target by this much, the device has stopped taking sound.
    static constexpr WallNanoseconds kDeviceStall = 250'000'000;

    // device_buffer: the sound the device takes at a time, as playing time.
    FramePacing(PaceClock& clock, WallNanoseconds device_buffer)
        : clock_(clock), wall_(clock.Now()), queue_target_(device_buffer + kQueueMargin) {}

    // After the frame that completed at virtual time `virtual_now`: waits as long as it is ahead.
    void Frame(machine::Time virtual_now);
    // From now on `virtual_now` is due at once: after a stretch run unpaced.
    void Resync(machine::Time virtual_now) { wall_.Resync(virtual_now, clock_.Now()); }

    // The device has stopped taking sound: the host queues none until it takes what it has, else
    // the queue would grow without end, and play late should the device start again.
    bool device_stalled() const { return device_stalled_; }
    // The sound kept queued for the device, read just after a frame's sound joined the queue.
    WallNanoseconds queue_target() const { return queue_target_; }

  private:
    PaceClock& clock_;
    Pacer wall_;
    WallNanoseconds queue_target_;
    bool device_stalled_ = false;
};

}  // namespace retrace::host
