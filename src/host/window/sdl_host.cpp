// The window host: SDL2 video, audio and keyboard. The machine runs on a thread of its own, paced
// to wall time; this thread hands the keys over and, on the graphics processor's path, shows the
// newest complete frame at each refresh of the display (the software path's frames are handed to
// the X server by the machine's thread as they are drawn). A 70 Hz picture thus meets a 60 Hz (or
// any) display without stalling the virtual clock: a frame that has not changed is not presented
// again.
#include "host/window/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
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
#include "host/sound/sound_device.h"
#include "host/window/capture_folder.h"
#include "host/window/gamepad.h"
#include "host/window/recording.h"
#include "host/window/window_place.h"
#include "host/window/window_view.h"

namespace retrace::host {
namespace {

// What the machine thread and the window thread share.
struct Shared {
    std::mutex mutex;
    std::deque<machine::InputEvent> input;
    std::atomic<bool> finished{false};
    std::atomic<bool> record_toggle{false};  // Ctrl+F12, taken at the next frame
    std::atomic<bool> muted{false};          // Ctrl+M
    bool paused = false;                     // the Pause key; under mutex
    // The window's thread has taken events: a held machine serves what they ask of a frame.
    std::condition_variable window_events;
    std::deque<std::string> notes;  // for the window's title
    // Wakes the window's thread when a frame is drawn or the machine has finished.
    Uint32 wake_event = 0;
    void Wake() const {
        SDL_Event e{};
        e.type = wake_event;
        SDL_PushEvent(&e);
    }
    int exit_code = 0;
};

// A file's full path where it can be told, else the path as it is.
std::string FullPath(const std::string& path) {
    std::error_code unknown;
    const auto where = std::filesystem::absolute(path, unknown);
    return unknown ? path : where.string();
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

constexpr int kFullVolume = 100;

class WindowSink : public RunSink {
  public:
    // Up to `unpaced_until` (the keys to --open's place) the run goes as fast as it can, silent.
    WindowSink(Shared& shared, WindowView& view, WindowPlace& place, SoundDevice* sound,
               machine::Time unpaced_until, const Options& options)
        : unpaced_until_(unpaced_until),
          shared_(shared),
          view_(view),
          place_(place),
          sound_(sound),
          volume_(options.volume),
          capture_dir_(options.capture_dir) {}

    void Frame(const machine::Frame& frame) override {
        if (shared_.record_toggle.exchange(false)) ToggleRecording(frame);
        if (recording_.active()) Record([&] { recording_.Frame(frame); });
        last_completed_ = frame.completed;
        view_.ShowRecordingMark(recording_.active());
        const bool drawn = view_.TakeFrame(frame);
        if (place_.Frame(frame) || drawn) shared_.Wake();
        HoldWhilePaused(frame);
        if (frame.completed < unpaced_until_) return;
        if (unpaced_until_ > 0) {
            sound_.Resync(frame.completed);
            unpaced_until_ = 0;
        }
        sound_.Frame(frame.completed);
    }

    void Audio(std::span<const std::int16_t> samples, machine::Time end) override {
        if (end > unpaced_until_) Play(samples);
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

    // The machine's sound, device or none: a recording may begin at any frame, and takes it.
    bool WantsAudio() const override { return true; }
    bool Attended() const override { return true; }
    void DosOutput(char c) override {
        if (c != '\r') std::cout.put(c);
    }

  private:
    // The sound to the device at the level asked for; the recording has the machine's own.
    void Play(std::span<const std::int16_t> samples) {
        const int level = shared_.muted ? 0 : volume_;
        if (level == kFullVolume) return sound_.Play(samples);
        scaled_.resize(samples.size());
        std::transform(samples.begin(), samples.end(), scaled_.begin(), [level](std::int16_t s) {
            return static_cast<std::int16_t>(s * level / kFullVolume);
        });
        sound_.Play(scaled_);
    }

    // The Pause key holds the machine at this frame, its sound with it, until it is pressed
    // again or the window is closed. Meanwhile this frame serves what the window's events ask of
    // one: a capture, a recording begun or ended, the picture drawn again after a resize.
    void HoldWhilePaused(const machine::Frame& frame) {
        std::unique_lock lock(shared_.mutex);
        if (!shared_.paused) return;
        sound_.Hold();
        while (shared_.paused) {
            shared_.window_events.wait(lock);
            lock.unlock();
            if (shared_.record_toggle.exchange(false)) ToggleRecording(frame);
            view_.ShowRecordingMark(recording_.active());
            if (view_.TakeFrame(frame)) shared_.Wake();
            lock.lock();
        }
        lock.unlock();
        sound_.GoOn(frame.completed);
    }

    // The recording's file starts with this frame, or ends before it.
    void ToggleRecording(const machine::Frame& frame) {
        if (recording_.active()) {
            Record([&] { Said(recording_.Stop(last_completed_)); });
            return;
        }
        Record([&] {
            const std::string path =
                NewCaptureFile(CaptureFolder(capture_dir_, CaptureKind::Recording), "mkv");
            recording_.Start(path, frame, sound_end_);
            std::cerr << "retrace: recording to " << FullPath(path) << " (Ctrl+F12 stops)\n";
            Note("recording to " + FileName(path) + " (Ctrl+F12 stops)");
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
        std::cerr << "retrace: recording written to " << FullPath(path) << "\n";
        Note("recording saved to " + FileName(path));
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
    WindowPlace& place_;
    PacedSound sound_;
    const int volume_;
    const std::string capture_dir_;
    std::vector<std::int16_t> scaled_;  // the sound at the level asked for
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

// The window's keys that act on the run, beside the view's own (WindowView::HandleEvent).
enum class RunKey { None, Record, Pause, Mute };

RunKey RunKeyOf(const SDL_Keysym& k) {
    const bool ctrl = (k.mod & KMOD_CTRL) != 0;
    if (k.sym == SDLK_F12 && ctrl) return RunKey::Record;
    // Ctrl+Pause is the machine's Ctrl+Break.
    if (k.sym == SDLK_PAUSE && !ctrl) return RunKey::Pause;
    // Ctrl, as the magazine reads M (in either case) as Right in a menu.
    if (k.sym == SDLK_m && ctrl) return RunKey::Mute;
    return RunKey::None;
}

// What the title says of the run, under shared.mutex.
std::string TitleState(const Shared& shared) {
    if (shared.paused) return shared.muted ? "Paused - muted" : "Paused";
    return shared.muted ? "muted" : "";
}

void Act(RunKey key, Shared& shared, WindowView& view) {
    std::lock_guard lock(shared.mutex);
    switch (key) {
        case RunKey::Record:
            shared.record_toggle = true;
            break;
        case RunKey::Pause:
            shared.paused = !shared.paused;
            break;
        case RunKey::Mute:
            shared.muted = !shared.muted;
            break;
        case RunKey::None:
            break;
    }
    view.SetTitleState(TitleState(shared));
}

// Input for the machine, under shared.mutex. A held machine takes no keys (the releases of keys
// held before, yes); the window's close and a break make it go on, to its end.
void QueueInput(Shared& shared, WindowView& view, const machine::InputEvent& e) {
    using Kind = machine::InputEvent::Kind;
    if (shared.paused) {
        if (e.kind == Kind::KeyDown || e.kind == Kind::Press) return;
        if (e.kind != Kind::KeyUp) {
            shared.paused = false;
            view.SetTitleState(TitleState(shared));
        }
    }
    shared.input.push_back(e);
}

// A capture of the window's keys where it goes: the picture into a PNG of the capture folder,
// text onto the clipboard; the window's title says so for a moment.
void Deliver(WindowView& view, const Capture& c, const std::string& capture_dir) {
    if (c.kind == Capture::Kind::Picture) {
        std::string path;
        try {
            path = NewCaptureFile(CaptureFolder(capture_dir, CaptureKind::Screenshot), "png");
            WriteShot(path, Picture{c.width, c.height, c.pixels, c.rows_per_line}, c.shot);
            std::cerr << "retrace: screenshot written to " << FullPath(path) << "\n";
            view.ShowNote("screenshot " + FileName(path));
        } catch (const OutputError& err) {
            if (!path.empty()) DropCaptureFile(path);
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
    // The record and the script's shots, checked before any window opens.
    auto run = CheckRun(o);
    if (!run) return 2;
    const PresentChoice choice(o.present);
    const PresentPath path = choice.path();
    std::string why;
    std::unique_ptr<WindowView> view;
    const std::string title = "Retrace - issue 1";
    if (OpenDisplay(why))
        view = WindowView::Open(title, {path, o.scale, o.fullscreen, ShotSettingsOf(o)}, why);
    if (!view) {
        std::cerr << "retrace: no display (" << why
                  << "); run it with --headless to write frames to files instead\n";
        SDL_Quit();
        return 2;
    }

    std::unique_ptr<SoundDevice> sound = OpenSound(o);

    Shared shared;
    shared.wake_event = SDL_RegisterEvents(1);
    // A key script in the window plays in virtual time, as headless.
    WindowPlace place(title);
    auto gamepads = std::make_unique<Gamepads>();
    WindowSink sink(shared, *view, place, sound.get(), PlaceReachedAt(o.open_place), o);
    RunSession session(o, std::move(run->script));
    session.Attach(sink);
    run->files->AttachTo(session);
    std::thread machine_thread([&] {
        shared.exit_code = session.Run();
        shared.finished = true;
        shared.Wake();
    });

    bool closing = false;
    SDL_Keycode taken_key = SDLK_UNKNOWN;  // a run key pressed: its release is not the machine's
    while (!shared.finished) {
        SDL_Event ev;
        bool window_events = false;
        while (SDL_PollEvent(&ev)) {
            window_events = window_events || ev.type != shared.wake_event;
            if (ev.type == SDL_KEYDOWN) {
                if (const RunKey key = RunKeyOf(ev.key.keysym); key != RunKey::None) {
                    if (!ev.key.repeat) Act(key, shared, *view);
                    taken_key = ev.key.keysym.sym;
                    continue;
                }
            } else if (ev.type == SDL_KEYUP && ev.key.keysym.sym == taken_key) {
                taken_key = SDLK_UNKNOWN;
                continue;
            }
            if (place.HandleEvent(ev, *view) || view->HandleEvent(ev)) continue;
            if (std::vector<machine::InputEvent> keys; gamepads->HandleEvent(ev, keys)) {
                std::lock_guard lock(shared.mutex);
                for (const machine::InputEvent& key : keys) QueueInput(shared, *view, key);
                continue;
            }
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
                QueueInput(shared, *view, e);
            }
        }
        if (window_events) shared.window_events.notify_all();
        view->Present();
        for (Capture c; view->TakeCapture(c);) Deliver(*view, c, o.capture_dir);
        {
            std::lock_guard lock(shared.mutex);
            for (; !shared.notes.empty(); shared.notes.pop_front()) {
                view->ShowNote(shared.notes.front());
            }
        }
        place.ShowIn(*view);
        view->RestoreTitle();
        // Sleep until input, a drawn frame or the end; nothing is polled in between.
        SDL_WaitEventTimeout(nullptr, 250);
    }
    machine_thread.join();
    place.Keep();
    gamepads.reset();
    sound.reset();
    view.reset();
    SDL_Quit();
    return shared.exit_code;
}

}  // namespace retrace::host
