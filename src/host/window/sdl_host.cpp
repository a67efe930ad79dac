// The window host: SDL2 video, audio and keyboard. The machine runs on a thread of its own, paced
// to wall time; this thread shows the newest complete frame at each refresh of the display and
// hands the keys over. A 70 Hz picture thus meets a 60 Hz (or any) display without stalling the
// virtual clock: a frame that has not changed is not presented again.
#include "host/window/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "host/session/key_script.h"
#include "host/session/keys.h"
#include "host/session/output_files.h"
#include "host/session/pacer.h"
#include "host/session/places.h"
#include "host/session/run.h"
#include "host/session/run_files.h"
#include "host/session/session.h"
#include "host/window/recording.h"
#include "host/window/sound_resampler.h"
#include "host/window/window_view.h"

namespace retrace::host {
namespace {

using Clock = std::chrono::steady_clock;

// What the machine thread and the window thread share.
struct Shared {
    std::mutex mutex;
    std::deque<machine::InputEvent> input;
    std::atomic<bool> finished{false};
    std::atomic<bool> record_toggle{false};  // Ctrl+F12, taken at the next frame
    std::deque<std::string> notes;           // for the window's title
    // Wakes the window's thread when a frame is drawn or the machine has finished.
    Uint32 wake_event = 0;
    void Wake() const {
        SDL_Event e{};
        e.type = wake_event;
        SDL_PushEvent(&e);
    }
    int exit_code = 0;
};

WallNanoseconds WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The window's side of the run, on the machine's thread: frames to the window's thread, sound
// to the device, the person's keys from the window's thread, virtual time paced to wall time.
// The window's clock for the pacing: the steady clock, and the sound device's queue.
class WindowClock : public PaceClock {
  public:
    WindowClock(SDL_AudioDeviceID audio, int device_hz) : audio_(audio), device_hz_(device_hz) {}
    WallNanoseconds Now() override { return WallNow(); }
    void Sleep(WallNanoseconds duration) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(duration));
    }
    std::optional<WallNanoseconds> QueuedSound() override {
        if (!audio_ || SDL_GetAudioDeviceStatus(audio_) != SDL_AUDIO_PLAYING) return std::nullopt;
        constexpr std::int64_t kBytesPerSample = 2 * sizeof(std::int16_t);  // stereo
        const std::int64_t samples = SDL_GetQueuedAudioSize(audio_) / kBytesPerSample;
        return samples * 1'000'000'000 / device_hz_;
    }

  private:
    SDL_AudioDeviceID audio_;
    int device_hz_;
};

// The sound device, opened at its own rate, and the chip's sound resampled to it.
struct SoundDevice {
    SDL_AudioDeviceID id = 0;
    int hz = static_cast<int>(machine::kOplSampleRate);
    int buffer = 0;  // sample frames the device takes at a time
    WallNanoseconds buffer_time() const {
        return static_cast<WallNanoseconds>(buffer) * 1'000'000'000 / hz;
    }
};

// The device's buffer: about 40 ms, a power of two of sample frames (2,048 at 44.1 and 48 kHz).
// Every buffer adds to the delay of a note, but a sound server wakes for each, and for the short
// buffers of a game it costs the whole system more than the program does (10 ms cost the server
// three times a 40 ms one).
constexpr int kDeviceBufferMs = 40;
Uint16 DeviceBufferFrames(int hz) {
    Uint16 frames = 256;
    while (frames < hz * kDeviceBufferMs / 1000) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

class WindowSink : public RunSink {
  public:
    // Up to `unpaced_until` (the keys to --open's place) the run goes as fast as it can, silent.
    WindowSink(Shared& shared, WindowView& view, const SoundDevice& device,
               machine::Time unpaced_until)
        : unpaced_until_(unpaced_until),
          shared_(shared),
          view_(view),
          audio_(device.id),
          clock_(device.id, device.hz),
          pacing_(clock_, device.buffer_time()),
          resampler_(static_cast<int>(machine::kOplSampleRate), device.hz) {}

    void Frame(const machine::Frame& frame) override {
        if (shared_.record_toggle.exchange(false)) ToggleRecording(frame);
        if (recording_.active()) Record([&] { recording_.Frame(frame); });
        last_completed_ = frame.completed;
        if (view_.TakeFrame(frame)) shared_.Wake();
        if (frame.completed < unpaced_until_) return;
        if (unpaced_until_ > 0) {
            pacing_.Resync(frame.completed);
            unpaced_until_ = 0;
        }
        pacing_.Frame(frame.completed);
    }

    void Audio(std::span<const std::int16_t> samples, machine::Time end) override {
        if (audio_ && !pacing_.device_stalled() && end > unpaced_until_) {
            played_.clear();
            resampler_.Convert(samples, played_);
            SDL_QueueAudio(audio_, played_.data(),
                           static_cast<Uint32>(played_.size() * sizeof(std::int16_t)));
        }
        if (recording_.active()) Record([&] { recording_.Audio(samples); });
        sound_end_ = end;
    }

    void Finish(int, machine::Time end) override {
        if (recording_.active()) Record([&] { Said(recording_.Stop(end)); });
    }
    void Abandon() override { recording_.Abandon(); }

    void Input(machine::Time now, std::vector<machine::InputEvent>& out) override {
        std::lock_guard lock(shared_.mutex);
        while (!shared_.input.empty()) {
            machine::InputEvent e = shared_.input.front();
            shared_.input.pop_front();
            e.at = now;
            out.push_back(e);
        }
    }

    bool WantsAudio() const override { return audio_ != 0; }
    bool Attended() const override { return true; }
    void DosOutput(char c) override {
        if (c != '\r') std::cout.put(c);
    }

  private:
    // The recording's file starts with this frame, or ends before it.
    void ToggleRecording(const machine::Frame& frame) {
        if (recording_.active()) {
            Record([&] { Said(recording_.Stop(last_completed_)); });
            return;
        }
        const std::string name = Recording::NameNow();
        Record([&] {
            recording_.Start(name, frame, audio_ ? sound_end_ : frame.completed);
            Note("recording to " + name + " (Ctrl+F12 stops)");
        });
    }
    // A failed recording ends, and says why; the run goes on.
    template <typename Step>
    void Record(Step step) {
        try {
            step();
        } catch (const OutputError& e) {
            recording_.Abandon();
            std::cerr << "retrace: recording: " << e.what() << "\n";
            Note(std::string("recording failed: ") + e.what());
        }
    }
    void Said(const std::string& path) {
        std::error_code unknown;
        const auto where = std::filesystem::absolute(path, unknown);
        std::cerr << "retrace: recording written to " << (unknown ? path : where.string()) << "\n";
        Note("recording saved to " + path);
    }
    void Note(std::string text) {
        {
            std::lock_guard lock(shared_.mutex);
            shared_.notes.push_back(std::move(text));
        }
        shared_.Wake();
    }

    machine::Time unpaced_until_;  // 0 once reached
    Shared& shared_;
    WindowView& view_;
    SDL_AudioDeviceID audio_;
    WindowClock clock_;
    FramePacing pacing_;
    SoundResampler resampler_;
    std::vector<std::int16_t> played_;  // a frame's sound at the device's rate
    Recording recording_;
    machine::Time last_completed_ = 0, sound_end_ = 0;
};

std::optional<machine::KeyStroke> StrokeFor(const SDL_Keysym& sym) {
    const bool shift = (sym.mod & KMOD_SHIFT) != 0;
    switch (sym.sym) {
        case SDLK_ESCAPE:
            return KeyByName("Esc");
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return KeyByName("Enter");
        case SDLK_SPACE:
            return KeyByName("Space");
        case SDLK_BACKSPACE:
            return KeyByName("Backspace");
        case SDLK_TAB:
            return KeyByName("Tab");
        case SDLK_UP:
            return KeyByName("Up");
        case SDLK_DOWN:
            return KeyByName("Down");
        case SDLK_LEFT:
            return KeyByName("Left");
        case SDLK_RIGHT:
            return KeyByName("Right");
        case SDLK_HOME:
            return KeyByName("Home");
        case SDLK_END:
            return KeyByName("End");
        case SDLK_PAGEUP:
            return KeyByName("PgUp");
        case SDLK_PAGEDOWN:
            return KeyByName("PgDn");
        default:
            break;
    }
    if (sym.sym >= SDLK_F1 && sym.sym <= SDLK_F10) {
        return KeyByName(std::string("F").append(std::to_string(sym.sym - SDLK_F1 + 1)));
    }
    if (sym.sym >= SDLK_a && sym.sym <= SDLK_z) {
        const char c = static_cast<char>((shift ? 'A' : 'a') + (sym.sym - SDLK_a));
        return KeyByName(std::string(1, c));
    }
    if (sym.sym >= SDLK_0 && sym.sym <= SDLK_9 && !shift) {
        return KeyByName(std::string(1, static_cast<char>(sym.sym)));
    }
    return std::nullopt;
}

std::string ShotName() {
    const std::time_t t = std::time(nullptr);
    char name[64];
    std::strftime(name, sizeof name, "retrace-%Y%m%d-%H%M%S.png", std::localtime(&t));
    return name;
}

// A capture of the window's keys where it goes: the picture into a PNG in the current folder,
// text onto the clipboard; the window's title says so for a moment.
void Deliver(WindowView& view, const Capture& c) {
    if (c.kind == Capture::Kind::Picture) {
        const std::string name = ShotName();
        try {
            WritePng(name, c.width, c.height, c.pixels);
            std::error_code unknown;
            const auto where = std::filesystem::absolute(name, unknown);
            std::cerr << "retrace: screenshot written to " << (unknown ? name : where.string())
                      << "\n";
            view.ShowNote("screenshot " + name);
        } catch (const OutputError& err) {
            std::cerr << "retrace: " << err.what() << "\n";
            view.ShowNote("no screenshot: " + std::string(err.what()));
        }
        return;
    }
    if (c.text.empty()) {
        view.ShowNote("no text on this screen");
        return;
    }
    if (SDL_SetClipboardText(c.text.c_str()) != 0) {
        view.ShowNote(std::string("no clipboard: ") + SDL_GetError());
        return;
    }
    const auto lines = std::count(c.text.begin(), c.text.end(), '\n');
    view.ShowNote(c.kind == Capture::Kind::WholeText
                      ? "the whole text copied, " + std::to_string(lines) + " lines"
                      : "the screen's text copied");
}

}  // namespace

int RunWindow(const Options& o) {
    auto script = ScriptFromOptions(o);
    if (!script) return 2;
    // The record and the script's shots, checked before any window opens.
    std::optional<RunFiles> files;
    try {
        files.emplace(o, *script);
    } catch (const OutputError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return 2;
    }
    const PresentChoice choice(o.present);
    const PresentPath path = choice.path();
    std::string why;
    std::unique_ptr<WindowView> view;
    if (OpenDisplay(why)) view = WindowView::Open("Retrace - issue 1", {path, o.scale}, why);
    if (!view) {
        std::cerr << "retrace: no display (" << why
                  << "); run it with --headless to write frames to files instead\n";
        SDL_Quit();
        return 2;
    }

    SoundDevice sound;
    SDL_AudioDeviceID& audio = sound.id;
    if (!o.no_sound) {
        // The sound libraries under SDL print their own complaints about a missing device; the
        // host says it once, below.
        const int saved_stderr = dup(STDERR_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{}, have{};
            // The device's own rate, where its driver tells it (a sound server's sink does);
            // else the chip's, and whatever rate the device then takes.
            SDL_AudioSpec own{};
            want.freq = SDL_GetDefaultAudioInfo(nullptr, &own, 0) == 0 && own.freq > 0
                            ? own.freq
                            : static_cast<int>(machine::kOplSampleRate);
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = DeviceBufferFrames(want.freq);
            audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            if (audio) {
                sound.hz = have.freq;
                sound.buffer = have.samples;
            }
        }
        if (saved_stderr >= 0) {
            dup2(saved_stderr, STDERR_FILENO);
            close(saved_stderr);
        }
        if (null_fd >= 0) close(null_fd);
        if (audio)
            SDL_PauseAudioDevice(audio, 0);
        else
            std::cerr << "retrace: no audio device (" << SDL_GetError() << "); running silently\n";
    }

    Shared shared;
    shared.wake_event = SDL_RegisterEvents(1);
    // A key script in the window plays in virtual time, as headless.
    WindowSink sink(shared, *view, sound, PlaceReachedAt(o.open_place));
    RunSession session(o, std::move(*script));
    session.Attach(sink);
    files->AttachTo(session);
    std::thread machine_thread([&] {
        shared.exit_code = session.Run();
        shared.finished = true;
        shared.Wake();
    });

    bool closing = false;
    while (!shared.finished) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F12 &&
                (ev.key.keysym.mod & KMOD_CTRL)) {
                if (!ev.key.repeat) shared.record_toggle = true;
                continue;
            }
            if (view->HandleEvent(ev)) continue;
            machine::InputEvent e;
            bool send = false;
            if (ev.type == SDL_QUIT && !closing) {
                e.kind = machine::InputEvent::Kind::Close;
                send = closing = true;
            } else if (ev.type == SDL_KEYDOWN) {
                const auto& k = ev.key.keysym;
                if ((k.sym == SDLK_PAUSE || k.sym == SDLK_CANCEL) && (k.mod & KMOD_CTRL)) {
                    e.kind = machine::InputEvent::Kind::CtrlBreak;
                    send = true;
                } else if (!ev.key.repeat) {
                    if (auto stroke = StrokeFor(k)) {
                        e.kind = machine::InputEvent::Kind::KeyDown;
                        e.key = *stroke;
                        send = true;
                    }
                }
            } else if (ev.type == SDL_KEYUP) {
                if (auto stroke = StrokeFor(ev.key.keysym)) {
                    e.kind = machine::InputEvent::Kind::KeyUp;
                    e.key = *stroke;
                    send = true;
                }
            }
            if (send) {
                std::lock_guard lock(shared.mutex);
                shared.input.push_back(e);
            }
        }
        view->Present();
        if (Capture c; view->TakeCapture(c)) Deliver(*view, c);
        {
            std::lock_guard lock(shared.mutex);
            for (; !shared.notes.empty(); shared.notes.pop_front()) {
                view->ShowNote(shared.notes.front());
            }
        }
        view->RestoreTitle();
        // Sleep until input, a drawn frame or the end; nothing is polled in between.
        SDL_WaitEventTimeout(nullptr, 250);
    }
    machine_thread.join();
    if (audio) {
        SDL_CloseAudioDevice(audio);
    }
    view.reset();
    SDL_Quit();
    return shared.exit_code;
}

}  // namespace retrace::host
