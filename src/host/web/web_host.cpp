// The browser host. The page's script owns the canvas, the keyboard and WebAudio; this side runs
// the machine and trades frames, samples and keys with the page through the calls below. The
// machine is synchronous and the browser's main thread must not block, so at each frame the host
// yields: the stack unwinds to the browser's event loop and is rewound when the awaited promise
// settles (ASYNCIFY). While virtual time is ahead of wall time the host waits for the next
// animation frame, so the virtual clock follows wall time as it does in the window.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "host/keys.h"
#include "host/options.h"
#include "machine/host_link.h"
#include "machine/pc.h"
#include "shell/magazine.h"

// The page's side (page.js installs Module.retraceHost before the program starts). The bodies are
// JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(void, JsFrame, (const std::uint32_t* rgba, int width, int height), {
    Module.retraceHost.frame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, JsAudio, (const std::int16_t* samples, int count), {
    Module.retraceHost.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(void, JsShot, (const char* name, const std::uint32_t* rgba, int width, int height), {
    Module.retraceHost.shot(UTF8ToString(name), HEAPU8.subarray(rgba, rgba + width * height * 4),
                            width, height);
});
// The next key the person gave: its kind (see InputKind), its name written into `name`; -1 when
// none waits.
EM_JS(int, JsNextInput, (char* name, int capacity), {
    const e = Module.retraceHost.nextInput();
    if (!e) return -1;
    stringToUTF8(e.name || "", name, capacity);
    return e.kind;
});
EM_JS(void, JsOutput, (int c), { Module.retraceHost.output(c); });
EM_JS(void, JsExit, (int code), { Module.retraceHost.exit(code); });
EM_JS(void, JsFail, (const char* message), { Module.retraceHost.fail(UTF8ToString(message)); });
// The key script the page was given (URL parameter or file); the caller frees the copy.
EM_JS(char*, JsKeyScript, (), {
    const text = Module.retraceHost.keyScript || "";
    const size = lengthBytesUTF8(text) + 1;
    const ptr = _malloc(size);
    stringToUTF8(text, ptr, size);
    return ptr;
});
// Resolves at the browser's next animation frame.
EM_ASYNC_JS(void, JsAnimationFrame, (), {
    await new Promise(resolve => requestAnimationFrame(resolve));
});
// Resolves as soon as the event loop has run once (a message, not a timer: no 4 ms clamp).
EM_ASYNC_JS(void, JsYield, (), {
    await new Promise(resolve => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
    });
});
// clang-format on

namespace retrace::host {
namespace {

// The kinds JsNextInput returns, as page.js numbers them.
enum InputKind : int { kKeyDown = 0, kKeyUp = 1, kCtrlBreak = 2 };

constexpr int kKeyNameCapacity = 16;
// Behind wall time by more than this (a tab in the background gets no animation frames), the
// clock resynchronises instead of racing to catch up.
constexpr double kMaxLagMs = 250;
// The longest stretch the machine runs without giving the page its turn: input and painting
// stay responsive when the machine is behind wall time or runs unpaced.
constexpr double kMaxSliceMs = 25;

class WebLink : public machine::HostLink {
  public:
    WebLink(std::vector<ScriptAction> script, bool paced, bool sound)
        : paced_(paced), sound_(sound) {
        for (const ScriptAction& a : script) {
            if (a.kind == ScriptAction::Kind::Shot)
                shots_.push_back(a);
            else if (const auto e = InputFor(a))
                scripted_.push_back(*e);
        }
        start_ms_ = last_yield_ms_ = emscripten_get_now();
    }

    void FrameDone(const machine::Frame& frame) override {
        TakeShots(frame.completed);
        if (!frame.pixels.empty() && (frame.changed || rgba_.size() != frame.pixels.size())) {
            ToRgba(frame.pixels);
            width_ = frame.width;
            height_ = frame.height;
            JsFrame(rgba_.data(), width_, height_);
        }
        have_frame_ = have_frame_ || !frame.pixels.empty();
        Pace(frame.completed);
    }

    void AudioSamples(std::span<const std::int16_t> samples) override {
        JsAudio(samples.data(), static_cast<int>(samples.size()));
    }

    void PollInput(machine::Time now, machine::Time until,
                   std::vector<machine::InputEvent>& out) override {
        while (next_scripted_ < scripted_.size() && scripted_[next_scripted_].at < until) {
            out.push_back(scripted_[next_scripted_++]);
        }
        char name[kKeyNameCapacity];
        for (int kind; (kind = JsNextInput(name, sizeof name)) >= 0;) {
            machine::InputEvent e;
            e.at = now;
            if (kind == kCtrlBreak) {
                e.kind = machine::InputEvent::Kind::CtrlBreak;
            } else if (const auto stroke = KeyByName(name)) {
                e.kind = kind == kKeyUp ? machine::InputEvent::Kind::KeyUp
                                        : machine::InputEvent::Kind::KeyDown;
                e.key = *stroke;
            } else {
                continue;
            }
            out.push_back(e);
        }
    }

    void DosOutput(char c) override {
        if (c != '\r') JsOutput(static_cast<unsigned char>(c));
    }
    bool WantsAudio() const override { return sound_; }

    // After the program has ended: shots due by then and those asked for later show the last
    // frame, as headless.
    void Finish(machine::Time end) {
        TakeShots(end + 1);
        if (!shots_.empty()) TakeShots(shots_.back().at + 1);
    }

  private:
    void ToRgba(std::span<const std::uint32_t> pixels) {
        // 0x00RRGGBB to the canvas's bytes R, G, B, A (a little-endian word 0xAABBGGRR).
        constexpr std::uint32_t kOpaque = 0xFF000000u;
        rgba_.resize(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::uint32_t p = pixels[i];
            rgba_[i] = kOpaque | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
        }
    }

    void TakeShots(machine::Time before) {
        while (next_shot_ < shots_.size() && shots_[next_shot_].at < before) {
            const ScriptAction& shot = shots_[next_shot_++];
            if (!have_frame_) continue;
            JsShot(shot.path.c_str(), rgba_.data(), width_, height_);
        }
    }

    void Pace(machine::Time virtual_now) {
        const double virtual_ms = static_cast<double>(virtual_now) / machine::kMillisecond;
        if (paced_) {
            const double lag = emscripten_get_now() - (start_ms_ + virtual_ms);
            if (lag > kMaxLagMs) start_ms_ += lag;
            bool waited = false;
            while (emscripten_get_now() < start_ms_ + virtual_ms) {
                JsAnimationFrame();
                waited = true;
            }
            if (waited) {
                last_yield_ms_ = emscripten_get_now();
                return;
            }
        }
        if (emscripten_get_now() - last_yield_ms_ > kMaxSliceMs) {
            JsYield();
            last_yield_ms_ = emscripten_get_now();
        }
    }

    bool paced_;
    bool sound_;
    double start_ms_ = 0;
    double last_yield_ms_ = 0;
    std::vector<machine::InputEvent> scripted_;
    std::size_t next_scripted_ = 0;
    std::vector<ScriptAction> shots_;  // in time order
    std::size_t next_shot_ = 0;
    std::vector<std::uint32_t> rgba_;
    int width_ = 0, height_ = 0;
    bool have_frame_ = false;
};

int Fail(const std::string& message) {
    JsFail(message.c_str());
    return 2;
}

// The page's arguments are the window's command line; --headless stands for "unpaced".
int Run(const std::vector<std::string>& args) {
    Options o;
    try {
        o = ParseOptions(args);
    } catch (const UsageError& e) {
        return Fail(e.what());
    }
    std::vector<ScriptAction> script;
    {
        char* text = JsKeyScript();
        const std::string copy = text;
        std::free(text);
        try {
            script = ParseKeyScript(copy);
        } catch (const ScriptError& e) {
            return Fail("key script line " + std::to_string(e.line) + ": " + e.what());
        }
    }
    WebLink link(std::move(script), !o.headless, !o.no_sound);
    machine::Pc pc(ConfigFrom(o), &link);
    shell::Magazine magazine(pc, o.program_args);
    const int code = magazine.Run();
    pc.FlushAudio();
    link.Finish(pc.now());
    return code;
}

}  // namespace
}  // namespace retrace::host

int main(int argc, char** argv) {
    const int code = retrace::host::Run(std::vector<std::string>(argv + 1, argv + argc));
    JsExit(code);
    return code;
}
