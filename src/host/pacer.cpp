/*
 * Tells a host how long to sleep: by the sound device's queue while that is reported and moving,
 * by the wall clock otherwise. Frame makes the choice, and Wait's origin is resynced after each
 * frame paced by sound.
 */
#include "host/pacer.h"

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
    std::optional<WallNanoseconds> queued = clock_.QueuedSound();
    if (queued && device_stalled_ && *queued <= kSoundAhead) device_stalled_ = false;
    if (!queued || device_stalled_) {
        if (const WallNanoseconds wait = wall_.Wait(virtual_now, clock_.Now())) clock_.Sleep(wait);
        return;
    }
    WallNanoseconds unchanged_for = 0;
    while (*queued > kSoundAhead) {
        const WallNanoseconds before = *queued;
        clock_.Sleep(*queued - kSoundAhead);
        queued = clock_.QueuedSound();
        if (!queued) break;
        // A sleep that leaves the queue no shorter adds its requested length to the stall count;
        // any drop starts the count again.
        unchanged_for = *queued < before ? 0 : unchanged_for + (before - kSoundAhead);
        if (unchanged_for >= kDeviceStall) {
            device_stalled_ = true;
            break;
        }
    }
    // Wall time takes over from here, should the device stop.
    wall_.Resync(virtual_now, clock_.Now());
}

}  // namespace retrace::host
