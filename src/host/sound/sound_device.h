// The sound device of the machine the program runs on, through SDL's audio alone: opened at the
// device's own rate, with a buffer of about 80 ms (40 ms into a sound server's longer stream), the
// chip's sound resampled to it (see SoundResampler). The window and the terminal play the tunes
// through it; over SSH the device is the remote machine's, where the program runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/session/options.h"
#include "host/session/pacer.h"
#include "host/sound/sound_resampler.h"

namespace retrace::host {

// The sample frames of a device's buffer at `hz`: a power of two of about `ms` (4,096 at 44.1 and
// 48 kHz for 80 ms), at most the 32,768 SDL can count, whatever rate the device's driver reports.
std::uint16_t DeviceBufferFrames(int hz, int ms);

class SoundDevice {
  public:
    // The device, playing; nothing when there is none, `why` then saying why. The libraries under
    // SDL say nothing of a missing device: the host says it once.
    static std::unique_ptr<SoundDevice> Open(std::string& why);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Queues the chip's sound (stereo at 49,716 Hz), resampled to the device's rate.
    void Play(std::span<const std::int16_t> samples);
    // The sound queued and not yet taken by the device, as playing time; nothing while the
    // device does not play.
    std::optional<WallNanoseconds> Queued() const;
    // The sound the device takes at a time, as playing time.
    WallNanoseconds buffer_time() const;
    // Held, the device plays nothing and keeps what is queued for when it goes on.
    void Hold(bool held);
    int hz() const { return hz_; }

  private:
    SoundDevice(std::uint32_t id, int hz, int buffer);

    std::uint32_t id_;  // SDL's audio device
    int hz_;
    int buffer_;  // sample frames the device takes at a time
    SoundResampler resampler_;
    std::vector<std::int16_t> played_;  // a frame's sound at the device's rate
};

// The pacing clock of a host with a sound device or none: the steady clock, and the device's queue.
class SoundClock : public PaceClock {
  public:
    explicit SoundClock(const SoundDevice* device) : device_(device) {}
    WallNanoseconds Now() override;
    void Sleep(WallNanoseconds duration) override;
    std::optional<WallNanoseconds> QueuedSound() override {
        return device_ ? device_->Queued() : std::nullopt;
    }

  private:
    const SoundDevice* device_;
};

// The sound device the options ask for: none under --no-sound, or where there is none (which is
// said on standard error: the run goes on silently).
std::unique_ptr<SoundDevice> OpenSound(const Options& options);

// A host's sound and its pacing: the machine paced to wall time, and to the device's clock while
// it plays (see FramePacing); the sound queued unless the device has stopped taking it.
class PacedSound {
  public:
    explicit PacedSound(SoundDevice* device)
        : device_(device), clock_(device), pacing_(clock_, device ? device->buffer_time() : 0) {}
    // After the frame that completed at `completed`: waits as long as the machine is ahead.
    void Frame(machine::Time completed) { pacing_.Frame(completed); }
    // From now on `completed` is due now (after a run that went unpaced).
    void Resync(machine::Time completed) { pacing_.Resync(completed); }
    void Play(std::span<const std::int16_t> samples) {
        if (device_ && !pacing_.device_stalled()) device_->Play(samples);
    }
    bool plays() const { return device_ != nullptr; }
    // The machine held: the sound queued stays where it is, to play on when the machine goes on,
    // from the frame that completed at `completed`, due then at once.
    void Hold() {
        if (device_) device_->Hold(true);
    }
    void GoOn(machine::Time completed) {
        if (device_) device_->Hold(false);
        pacing_.Resync(completed);
    }

  private:
    SoundDevice* device_;
    SoundClock clock_;
    FramePacing pacing_;
};

}  // namespace retrace::host
