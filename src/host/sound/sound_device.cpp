#include "host/sound/sound_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include "machine/opl2.h"

namespace retrace::host {
namespace {

// The device's buffer where SDL writes to it, or to a server other than PulseAudio: about 80 ms,
// a power of two of sample frames (4,096 at 44.1 and 48 kHz). Every buffer adds to the delay of a
// note, but the device wakes this program for each, and a sound server itself too: 10 ms cost the
// server three times what 40 ms did, and 80 ms half of that. Nothing on the screen follows the
// music closely enough for its delay to show.
constexpr int kDeviceBufferMs = 80;
// Through a PulseAudio server (or PipeWire's in its place), what wakes the server and this
// program is the stream SDL opens, not SDL's buffer: SDL asks for a stream one buffer long, and the
// server renders its sink in blocks of (stream - 40 ms) / 2 and asks for more after each, every
// 23 ms for a stream of 85 ms. So the buffer there is 40 ms and the stream 150 ms, set through
// libpulse's own setting of a stream's length, which a user's own value overrides and every other
// driver ignores: the server wakes for blocks of 55 ms, at less than half the cost, and a note
// reaches the sink as late as with one buffer of 80 ms, about 180 ms on average (the machine keeps
// a buffer and 20 ms queued for SDL, 63 ms where it kept 105).
constexpr int kServerBufferMs = 40;
constexpr const char* kServerStreamMs = "150";
constexpr const char* kPulseLatency = "PULSE_LATENCY_MSEC";
// The largest power of two SDL's 16-bit count of a buffer's frames holds.
constexpr int kMostBufferFrames = 32768;

constexpr std::int64_t kBytesPerFrame = 2 * sizeof(std::int16_t);  // stereo

}  // namespace

std::uint16_t DeviceBufferFrames(int hz, int ms) {
    const std::int64_t wanted = static_cast<std::int64_t>(hz) * ms / 1000;
    int frames = 256;
    while (frames < wanted && frames < kMostBufferFrames) frames *= 2;
    return static_cast<std::uint16_t>(frames);
}

std::unique_ptr<SoundDevice> SoundDevice::Open(std::string& why) {
    // The sound libraries under SDL print their own complaints about a missing device.
    const int saved_stderr = ::dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec have{};
    // Before SDL's sound starts the threads of its drivers, which may read the environment.
    setenv(kPulseLatency, kServerStreamMs, 0);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        // The device's own rate, where its driver tells it (a sound server's sink does); else the
        // chip's, and whatever rate the device then takes.
        SDL_AudioSpec own{};
        want.freq = SDL_GetDefaultAudioInfo(nullptr, &own, 0) == 0 && own.freq > 0
                        ? own.freq
                        : static_cast<int>(machine::kOplSampleRate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        const char* driver = SDL_GetCurrentAudioDriver();
        const bool server = driver && std::string_view(driver) == "pulseaudio";
        want.samples = DeviceBufferFrames(want.freq, server ? kServerBufferMs : kDeviceBufferMs);
        id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (saved_stderr >= 0) {
        ::dup2(saved_stderr, STDERR_FILENO);
        ::close(saved_stderr);
    }
    if (null_fd >= 0) ::close(null_fd);
    if (!id) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SoundDevice> device(new SoundDevice(id, have.freq, have.samples));
    SDL_PauseAudioDevice(id, 0);
    return device;
}

SoundDevice::SoundDevice(std::uint32_t id, int hz, int buffer)
    : id_(id),
      hz_(hz),
      buffer_(buffer),
      resampler_(static_cast<int>(machine::kOplSampleRate), hz) {}

SoundDevice::~SoundDevice() {
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundDevice::Play(std::span<const std::int16_t> samples) {
    played_.clear();
    resampler_.Convert(samples, played_);
    SDL_QueueAudio(id_, played_.data(), static_cast<Uint32>(played_.size() * sizeof(std::int16_t)));
}

std::optional<WallNanoseconds> SoundDevice::Queued() const {
    if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_PLAYING) return std::nullopt;
    const std::int64_t frames = SDL_GetQueuedAudioSize(id_) / kBytesPerFrame;
    return frames * 1'000'000'000 / hz_;
}

WallNanoseconds SoundDevice::buffer_time() const {
    return static_cast<WallNanoseconds>(buffer_) * 1'000'000'000 / hz_;
}

void SoundDevice::Hold(bool held) {
    SDL_PauseAudioDevice(id_, held ? 1 : 0);
}

std::unique_ptr<SoundDevice> OpenSound(const Options& options) {
    if (options.no_sound) return nullptr;
    std::string why;
    auto device = SoundDevice::Open(why);
    if (!device) std::cerr << "retrace: no audio device (" << why << "); running silently\n";
    return device;
}

WallNanoseconds SoundClock::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SoundClock::Sleep(WallNanoseconds duration) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(duration));
}

}  // namespace retrace::host
