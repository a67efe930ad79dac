// Pacing against wall time and against a sound device's clock, on a simulated clock: an hour of
// play in a fraction of a second.
#include "host/session/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/session/key_script.h"
#include "machine/opl2.h"

namespace retrace::host {
namespace {

constexpr WallNanoseconds kMs = 1'000'000;
constexpr WallNanoseconds kSecondNs = 1000 * kMs;

TEST(Pacer, WaitsUntilVirtualTimeIsDueAndResynchronisesAfterAStall) {
    Pacer pacer(1000 * kMs);
    EXPECT_EQ(pacer.Wait(10 * machine::kMillisecond, 1000 * kMs), 10 * kMs);
    EXPECT_EQ(pacer.Wait(10 * machine::kMillisecond, 1010 * kMs), 0);
    // Behind by less than the limit: no wait, and the time is made up.
    EXPECT_EQ(pacer.Wait(20 * machine::kMillisecond, 1200 * kMs), 0);
    EXPECT_EQ(pacer.origin(), 1000 * kMs);
    EXPECT_EQ(pacer.Wait(200 * machine::kMillisecond, 1200 * kMs), 0);
    // A stall of two seconds: virtual time goes on from where it was, not racing.
    EXPECT_EQ(pacer.Wait(220 * machine::kMillisecond, 3220 * kMs), 0);
    EXPECT_EQ(pacer.origin(), 3000 * kMs);
    EXPECT_EQ(pacer.Wait(240 * machine::kMillisecond, 3220 * kMs), 20 * kMs);
}

// A sound device with a crystal of its own: it takes a buffer of `buffer` samples (512 by
// default, 10 ms) from the queue each time the one it plays runs out, at its own rate, `ppm` off
// the chip's 49,716 Hz.
class SimulatedDevice : public PaceClock {
  public:
    // A sleep of the host wakes up to `late` after it was due.
    SimulatedDevice(double ppm, bool reports_queue, WallNanoseconds late = 0,
                    std::int64_t buffer = 512)
        : buffer_(buffer),
          period_ns_(static_cast<double>(buffer) * 1e9 /
                     (machine::kOplSampleRate * (1 + ppm * 1e-6))),
          reports_queue_(reports_queue),
          late_(late) {}
    WallNanoseconds buffer_time() const { return buffer_ * kSecondNs / machine::kOplSampleRate; }

    WallNanoseconds Now() override { return now_; }
    void Sleep(WallNanoseconds d) override {
        ++sleeps_;
        // A fixed sequence of wake-up delays spread over [0, late].
        lateness_ = (lateness_ * 1103515245 + 12345) & 0x7FFFFFFF;
        Advance(now_ + d + (late_ ? static_cast<WallNanoseconds>(lateness_) % (late_ + 1) : 0));
    }
    std::optional<WallNanoseconds> QueuedSound() override {
        if (!reports_queue_) return std::nullopt;
        return queued_ * kSecondNs / machine::kOplSampleRate;
    }

    // The machine hands over sound; returns the delay until its first sample is heard.
    double Queue(std::int64_t samples) {
        if (!started_) {
            started_ = true;
            next_pull_ = static_cast<double>(now_);
        }
        Advance(now_);
        const double buffer_left_ns = std::max(0.0, next_pull_ - static_cast<double>(now_));
        const double delay_ms =
            (static_cast<double>(queued_) * 1e9 / machine::kOplSampleRate + buffer_left_ns) /
            static_cast<double>(kMs);
        queued_ += samples;
        return delay_ms;
    }

    void Stop() { stopped_ = true; }
    void Resume() {
        stopped_ = false;
        next_pull_ = static_cast<double>(now_);
    }
    std::int64_t underruns() const { return underruns_; }
    std::int64_t played() const { return played_; }
    std::int64_t sleeps() const { return sleeps_; }

  private:
    void Advance(WallNanoseconds to) {
        while (started_ && !stopped_ && next_pull_ <= static_cast<double>(to)) {
            const std::int64_t take = std::min(buffer_, queued_);
            if (take < buffer_) ++underruns_;
            queued_ -= take;
            played_ += buffer_;
            next_pull_ += period_ns_;
        }
        now_ = to;
    }

    std::int64_t buffer_;
    double period_ns_;
    bool reports_queue_;
    WallNanoseconds late_;
    std::int64_t lateness_ = 1;
    WallNanoseconds now_ = 0;
    bool started_ = false, stopped_ = false;
    double next_pull_ = 0;
    std::int64_t queued_ = 0, underruns_ = 0, played_ = 0, sleeps_ = 0;
};

struct Play {
    double worst_delay_ms = 0;  // after the first second, and after the device resumed
    machine::Time virtual_end = 0;
    std::int64_t frames = 0;
    WallNanoseconds most_queued = 0;
};

// The machine's side: a frame's worth of sound at each displayed frame (none while the pacing
// says the device has stalled), then the pacing.
Play PlayFor(SimulatedDevice& device, double seconds, double stop_device_at = -1,
             double resume_device_at = -1) {
    FramePacing pacing(device, device.buffer_time());
    const machine::Time period = ScriptFramePeriod();
    Play play;
    std::int64_t rendered = 0;
    for (machine::Time v = period; v < static_cast<machine::Time>(seconds * machine::kSecond);
         v += period) {
        if (stop_device_at >= 0 &&
            v >= static_cast<machine::Time>(stop_device_at * machine::kSecond))
            device.Stop();
        const bool resumed = resume_device_at >= 0 &&
                             v >= static_cast<machine::Time>(resume_device_at * machine::kSecond);
        if (resumed && v - period < static_cast<machine::Time>(resume_device_at * machine::kSecond))
            device.Resume();
        const std::int64_t due = static_cast<std::int64_t>(
            static_cast<machine::Wide>(v) * machine::kOplSampleRate / machine::kSecond);
        if (!pacing.device_stalled()) {
            const double delay = device.Queue(due - rendered);
            const bool settled =
                v > (resumed ? static_cast<machine::Time>((resume_device_at + 2) * machine::kSecond)
                             : machine::kSecond);
            if (settled && (stop_device_at < 0 || resumed))
                play.worst_delay_ms = std::max(play.worst_delay_ms, delay);
        }
        rendered = due;
        pacing.Frame(v);
        play.most_queued = std::max(play.most_queued, device.QueuedSound().value_or(0));
        play.virtual_end = v;
        ++play.frames;
    }
    return play;
}

constexpr double kHour = 3600;
// The delay to the speaker of a device of 512-sample buffers: the queue's target of 30 ms and
// the buffer being played.
constexpr double kMaxDelayMs = 40;

struct Crystal {
    double ppm;
    std::int64_t buffer;
};
class SoundClock : public ::testing::TestWithParam<Crystal> {};

TEST_P(SoundClock, TheDelayToTheSpeakerStaysWithinTheQueueAndOneBufferOverAnHour) {
    // Sleeps that wake up to 3 ms late, as a loaded system's do.
    SimulatedDevice device(GetParam().ppm, true, 3 * kMs, GetParam().buffer);
    const Play play = PlayFor(device, kHour);
    const double buffer_ms = static_cast<double>(device.buffer_time()) / kMs;
    EXPECT_LE(play.worst_delay_ms, kMaxDelayMs - 2 * 10.3 + 2 * buffer_ms);
    // The queue never runs dry once playing: no gaps in the sound.
    EXPECT_LE(device.underruns(), 1);
    // Virtual time has followed the device's clock, not the wall's.
    const double played_s =
        static_cast<double>(device.played()) / static_cast<double>(machine::kOplSampleRate);
    EXPECT_NEAR(static_cast<double>(play.virtual_end) / machine::kSecond, played_s, 0.05);
    // One wake-up a frame at most, however the device takes its sound.
    EXPECT_LE(device.sleeps(), play.frames);
}

// Buffers of 10 ms, 41 ms, and 82 ms as the window asks a sound server for.
INSTANTIATE_TEST_SUITE_P(SlowAndFast, SoundClock,
                         ::testing::Values(Crystal{-50, 512}, Crystal{0, 512}, Crystal{50, 512},
                                           Crystal{-500, 512}, Crystal{500, 512},
                                           Crystal{-500, 2048}, Crystal{500, 2048},
                                           Crystal{-500, 4096}, Crystal{500, 4096}),
                         [](const auto& info) {
                             const double ppm = info.param.ppm;
                             return (ppm < 0   ? "slow"
                                     : ppm > 0 ? "fast"
                                               : "exact") +
                                    std::to_string(static_cast<int>(std::abs(ppm))) + "ppm" +
                                    std::to_string(info.param.buffer);
                         });

// What the window did before: wall time alone paces, the device's queue unread. A device 50 ppm
// slow gathers 0.18 s of delay in the hour.
TEST(SoundClock, WallTimeAlonePacingLetsTheDelayGrow) {
    SimulatedDevice device(-50, false);
    EXPECT_GT(PlayFor(device, kHour).worst_delay_ms, 150);
}

// A device that stops taking sound does not stop the machine: wall time paces it on.
TEST(SoundClock, ADeviceThatStopsHandsThePacingToWallTime) {
    SimulatedDevice device(0, true);
    const Play play = PlayFor(device, 20, 5);
    EXPECT_GT(play.virtual_end, 19 * machine::kSecond);
    const double wall_s = static_cast<double>(device.Now()) / kSecondNs;
    EXPECT_NEAR(wall_s, 20, 1.0);
    // Its queue stops growing once it has stopped.
    EXPECT_LE(play.most_queued, device.buffer_time() + FramePacing::kQueueMargin +
                                    FramePacing::kDeviceStall + 20 * kMs);
}

// A device that starts again plays what was queued for it, and then the delay is as before.
TEST(SoundClock, ADeviceThatStartsAgainIsFollowedAsBefore) {
    SimulatedDevice device(0, true);
    const Play play = PlayFor(device, 30, 5, 15);
    EXPECT_GT(play.virtual_end, 29 * machine::kSecond);
    EXPECT_LE(play.worst_delay_ms, kMaxDelayMs);
}

}  // namespace
}  // namespace retrace::host
