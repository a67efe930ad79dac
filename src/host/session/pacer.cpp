/*
 * Turns virtual time into sleeps: each frame first adjusts the wall origin by the sound queue,
 * unless no device is taking sound, then waits until the frame is due.
 */
#include "host/session/pacer.h"

namespace retrace::host {

WallNanoseconds Pacer::Wait(machine::Time virtual_now, WallNanoseconds wall_now) {
    const WallNanoseconds due = origin_ + virtual_now / machine::kNanosecond;
    const WallNanoseconds lag = wall_now - due;
    if (lag > kMaxLag) {
        origin_ += lag;
        return 0;
    }
    return lag < 0 ? -lag : 0;
}

void FramePacing::Frame(machine::Time virtual_now) {
    const std::optional<WallNanoseconds> queued = clock_.QueuedSound();
    if (!queued) {
        device_stalled_ = false;
    } else if (device_stalled_) {
        device_stalled_ = *queued > queue_target_;
    } else if (*queued > queue_target_ + kDeviceStall) {
        // From here wall time paces, from where the machine is.
        device_stalled_ = true;
        wall_.Resync(virtual_now, clock_.Now());
    } else {
        // A queue 16 ms over target delays the origin by 1 ms; under target the delay is negative.
        wall_.Delay((*queued - queue_target_) / kCorrectionShare);
    }
    if (const WallNanoseconds wait = wall_.Wait(virtual_now, clock_.Now())) clock_.Sleep(wait);
}

}  // namespace retrace::host
