// The browser host. The page's script owns the canvas, the keyboard and WebAudio; this side runs
// the run session and trades frames, samples and keys with the page through the calls below. The
// machine is synchronous and the browser's main thread must not block, so at each frame the host
// yields: the stack unwinds to the browser's event loop and is rewound when the awaited promise
// settles (ASYNCIFY). While virtual time is ahead of wall time the host sleeps on a timer until it
// is due, so the virtual clock follows wall time as it does in the window (while the picture
// stands still, once every few frames; a key wakes it); the page paints the
// picture at the browser's animation frames, and asks for one only when the picture changed, so
// a picture that stands still costs the browser no frames at all.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/session/key_script.h"
#include "host/session/keys.h"
#include "host/session/options.h"
#include "host/session/pacer.h"
#include "host/session/place_watch.h"
#include "host/session/places.h"
#include "host/session/screen_text.h"
#include "host/session/session.h"
#include "host/session/text_feed.h"
#include "host/web/page_facts.h"
#include "output/monitor_look.h"

// The page's side (page.js installs Module.retraceHost before the program starts). The bodies are
// JavaScript, which clang-format would take for C++.
// clang-format off
// The picture's rows [first, end) changed in `rgba`, the whole picture as RGBA in the program's
// memory, which the page reads in place when it paints; host.heap() gives it the memory as it is
// then (growing the memory gives it a new buffer).
EM_JS(void, JsFrame, (const std::uint32_t* rgba, int width, int height, int first, int end), {
    const host = Module.retraceHost;
    if (!host.heap) host.heap = function() { return HEAPU8; };
    host.frame(rgba, width, height, first, end);
});
// The size the page shows the picture at in the monitor's look, in device pixels, as
// width << 16 | height; 0 for sharp pixels (the machine's own, which the browser scales).
EM_JS(int, JsLookSize, (), { return Module.retraceHost.lookSize(); });
// The look the run was started with (--look), which the page shows until the person switches.
EM_JS(void, JsLookAsked, (int on), { Module.retraceHost.lookAsked(on !== 0); });
EM_JS(void, JsAudio, (const std::int16_t* samples, int count), {
    Module.retraceHost.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(void, JsShot, (const char* name, const std::uint32_t* rgba, int width, int height), {
    Module.retraceHost.shot(UTF8ToString(name), HEAPU8.subarray(rgba, rgba + width * height * 4),
                            width, height);
});
// The text layer over the canvas: its rows (nullptr: as they were), the scan line of text memory
// at the picture's top (see TextFeed::top), what to announce, and the whole text when a new page
// stands.
EM_JS(void, JsText, (const char* rows, int top, const char* announcement, const char* whole), {
    Module.retraceHost.text(rows ? UTF8ToString(rows) : null, top, UTF8ToString(announcement),
                            whole ? UTF8ToString(whole) : null);
});
// A text action of the key script: the rows shown.
EM_JS(void, JsScriptText, (const char* name, const char* rows), {
    Module.retraceHost.scriptText(UTF8ToString(name), UTF8ToString(rows));
});
// The next key the person gave: its kind (see InputKind), its name written into `name`; -1 when
// none waits.
EM_JS(int, JsNextInput, (char* name, int capacity), {
    const e = Module.retraceHost.nextInput();
    if (!e) return -1;
    stringToUTF8(e.name || "", name, capacity);
    return e.kind;
});
// The menu bar on the screen (no name: none), and the reader's physics once a run.
EM_JS(void, JsMenu, (const char* name, int column, int first_row, int count, int width,
                     int highlighted), {
    Module.retraceHost.menu(name ? { name: UTF8ToString(name), column, firstRow: first_row,
                                       count, width, highlighted } : null);
});
EM_JS(void, JsReaderFacts, (const char* json), {
    Module.retraceHost.readerFacts(JSON.parse(UTF8ToString(json)));
});
// The place the reader has come to rest at: its address, its name for a person, and the text of
// the article or interview being read (nullptr at the other places).
EM_JS(void, JsPlace, (const char* address, const char* title, const char* text), {
    Module.retraceHost.place(UTF8ToString(address), UTF8ToString(title),
                             text ? UTF8ToString(text) : null);
});
// Whether the person has paused the run, and a wait until they resume it or the held picture is
// wanted again (another look, or the look at another size).
EM_JS(int, JsPaused, (), { return Module.retraceHost.paused() ? 1 : 0; });
EM_ASYNC_JS(void, JsUntilWoken, (), { await Module.retraceHost.woken(); });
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
// Resolves once `ms` milliseconds have passed (a timer's whole milliseconds, never fewer) with 0,
// or with 1 as soon as the person gives a key meanwhile; `frames`: those run since the last sleep.
EM_ASYNC_JS(int, JsSleep, (double ms, int frames), {
    return await Module.retraceHost.sleep(Math.ceil(ms), frames);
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
// The longest stretch the machine runs without giving the page its turn: input and painting
// stay responsive when the machine is behind wall time or runs unpaced.
constexpr double kMaxSliceMs = 25;
// While the picture stands still, the machine runs on until it is this far ahead of wall time
// and then sleeps until its frame is due: one wake-up of the browser every four frames instead
// of every frame. A key wakes it at once, so the person waits no longer for an answer, and the
// sound's reserve in the worklet (80 ms) holds the burst.
constexpr WallNanoseconds kStillLead = 50'000'000;

WallNanoseconds WallNow() {
    return static_cast<WallNanoseconds>(emscripten_get_now() * 1e6);
}

// The place the reader has come to rest at, for the page to keep and link to: a place once its
// screen has stood for a moment, and only when it differs from the last one given, so that
// scrolling and the unread screens on the way are none.
class RestingPlace {
  public:
    static constexpr int kSettleFrames = 20;  // about 0.3 s

    struct Shown {
        Place place;
        bool reading = false;
        auto operator<=>(const Shown&) const = default;
    };

    std::optional<Shown> Next(const machine::Frame& frame) {
        watch_.Frame(frame);
        std::optional<Shown> now;
        if (watch_.place()) now = Shown{*watch_.place(), watch_.reading()};
        if (now != seen_) {
            seen_ = now;
            still_frames_ = 0;
            return std::nullopt;
        }
        if (!now || ++still_frames_ != kSettleFrames || now == given_) return std::nullopt;
        given_ = now;
        return now;
    }

  private:
    PlaceWatch watch_;
    std::optional<Shown> seen_, given_;
    int still_frames_ = 0;
};

// 0x00RRGGBB to the canvas's bytes R, G, B, A (a little-endian word 0xAABBGGRR); `rgba` is as
// long as `pixels`. Two pixels a step, in the 64-bit words WebAssembly has.
void ToRgba(std::span<const std::uint32_t> pixels, std::span<std::uint32_t> rgba) {
    constexpr std::uint64_t kOpaque = 0xFF000000'FF000000u;
    constexpr std::uint64_t kBlue = 0x000000FF'000000FFu;
    constexpr std::uint64_t kGreen = 0x0000FF00'0000FF00u;
    std::size_t i = 0;
    for (; i + 2 <= pixels.size(); i += 2) {
        std::uint64_t p;
        std::memcpy(&p, &pixels[i], sizeof p);
        const std::uint64_t q = kOpaque | (p & kBlue) << 16 | (p & kGreen) | (p >> 16 & kBlue);
        std::memcpy(&rgba[i], &q, sizeof q);
    }
    for (; i < pixels.size(); ++i) {
        const std::uint32_t p = pixels[i];
        rgba[i] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
}

// The page's side of the run: frames to the canvas, sound to WebAudio, the person's keys in,
// and the browser's turn whenever the machine is ahead of wall time.
class PageSink : public RunSink {
  public:
    // Up to `unpaced_until` (the keys to the address's place) the run goes as fast as it can,
    // silent and unseen: the page shows the place, not the way to it.
    PageSink(bool paced, bool sound, machine::Time unpaced_until)
        : paced_(paced),
          sound_(sound),
          unpaced_until_(unpaced_until),
          pacer_(WallNow()),
          last_yield_ms_(emscripten_get_now()) {}

    void Frame(const machine::Frame& frame) override {
        if (frame.completed < unpaced_until_) {
            width_ = 0;  // the first frame at the place goes whole
            Yield();
            return;
        }
        if (unpaced_until_ > 0) {
            pacer_.Resync(frame.completed, WallNow());
            unpaced_until_ = 0;
        }
        const bool moved = !frame.pixels.empty() && SendPicture(frame);
        FollowText(frame);
        FollowMenu(frame);
        FollowPlace(frame);
        Pace(frame, moved);
        previous_completed_ = frame.completed;
    }

    void Audio(std::span<const std::int16_t> samples, machine::Time end) override {
        if (end <= unpaced_until_) return;
        JsAudio(samples.data(), static_cast<int>(samples.size()));
    }

    void Input(machine::Time now, std::vector<machine::InputEvent>& out) override {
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
    bool Attended() const override { return true; }

  private:
    // Only the rows whose content changed since the page had them are converted, and the page
    // hears of the band that holds them (rows inside it that did not change are as it has them);
    // a frame of a new size goes whole, and an unchanged frame not at all. In the monitor's look
    // the band of source rows is drawn at the page's size, and the page hears of the output rows
    // it reached; a new size, on either side, draws it whole. Whether the page heard of any.
    bool SendPicture(const machine::Frame& frame) {
        const int look = JsLookSize();
        const int look_w = look >> 16, look_h = look & 0xFFFF;
        const int per_line = RowsPerScanLine(frame);
        int first = std::clamp(frame.changes.first, 0, frame.height);
        int end = std::clamp(frame.changes.end, first, frame.height);
        if (frame.width != width_ || frame.height != height_ || look != look_ ||
            (look && !monitor_.Matches(frame.width, frame.height, per_line, look_w, look_h))) {
            width_ = frame.width;
            height_ = frame.height;
            look_ = look;
            if (look) {
                monitor_.Configure(frame.width, frame.height, per_line, look_w, look_h);
                rgba_.resize(static_cast<std::size_t>(look_w) * look_h);
            } else {
                rgba_.resize(frame.pixels.size());
            }
            sent_ids_.assign(static_cast<std::size_t>(height_), machine::RowChanges::kUnnamed);
            first = 0;
            end = height_;
        }
        const auto width = static_cast<std::size_t>(width_);
        int changed_first = end, changed_end = first;
        for (int y = first; y < end; ++y) {
            const std::uint64_t id = frame.changes.Id(y);
            std::uint64_t& sent = sent_ids_[static_cast<std::size_t>(y)];
            if (id != machine::RowChanges::kUnnamed && id == sent) continue;
            sent = id;
            if (!look) {
                const std::size_t offset = static_cast<std::size_t>(y) * width;
                ToRgba(frame.pixels.subspan(offset, width),
                       std::span(rgba_).subspan(offset, width));
            }
            changed_first = std::min(changed_first, y);
            changed_end = y + 1;
        }
        if (changed_end <= changed_first) return false;
        if (!look) {
            HoldUntilShown();
            JsFrame(rgba_.data(), width_, height_, changed_first, changed_end);
            return true;
        }
        // The look's rows are converted in place: it only writes its output.
        const output::MonitorLook::Rows rows =
            monitor_.Draw(frame.pixels, changed_first, changed_end, rgba_.data(), look_w);
        if (rows.last <= rows.first) return false;
        const auto out_w = static_cast<std::size_t>(look_w);
        const auto band =
            std::span(rgba_).subspan(static_cast<std::size_t>(rows.first) * out_w,
                                     static_cast<std::size_t>(rows.last - rows.first) * out_w);
        ToRgba(band, band);
        HoldUntilShown();
        JsFrame(rgba_.data(), look_w, look_h, rows.first, rows.last);
        return true;
    }

    // The page's text layer follows the frames; the JavaScript side hears only of changes.
    void FollowText(const machine::Frame& frame) {
        const TextFeed::Change c = feed_.Next(frame);
        if (!c.rows && !c.moved && c.announcement.empty()) return;
        const std::string rows = c.rows ? JoinRows(feed_.rows()) : std::string();
        const std::string whole = c.page ? feed_.whole_text() : std::string();
        JsText(c.rows ? rows.c_str() : nullptr, feed_.top(), c.announcement.c_str(),
               c.page ? whole.c_str() : nullptr);
    }

    // The page hears of the menu bar when it comes, goes or moves its highlight.
    void FollowMenu(const machine::Frame& frame) {
        std::optional<MenuBarOnScreen> menu;
        if (frame.start == 0 && frame.rowscan == 0) menu = FindMenu(frame.text);
        if (menu == menu_) return;
        menu_ = menu;
        if (!menu) {
            JsMenu(nullptr, 0, 0, 0, 0, 0);
            return;
        }
        const std::string name(menu->name);
        JsMenu(name.c_str(), menu->column, menu->first_row, menu->count, menu->width,
               menu->highlighted);
    }

    void FollowPlace(const machine::Frame& frame) {
        const auto shown = places_.Next(frame);
        if (!shown) return;
        const std::string text = shown->reading ? PlaceText(shown->place) : std::string();
        JsPlace(PlaceAddress(shown->place).c_str(), PlaceTitle(shown->place).c_str(),
                shown->reading ? text.c_str() : nullptr);
    }

    // The first frame to move the picture after a still stretch, which the machine ran ahead of
    // wall time, is shown when it would have been had the machine slept every frame: once the
    // frame before it is due (a key shows it at once). Otherwise that frame is due already.
    void HoldUntilShown() {
        if (!paced_) return;
        for (WallNanoseconds wait; (wait = pacer_.Wait(previous_completed_, WallNow())) > 0;) {
            const bool keyed = JsSleep(static_cast<double>(wait) / 1e6, frames_awake_) != 0;
            frames_awake_ = 0;
            if (keyed) break;
        }
    }

    // After each frame: a frame that moved the picture waits until it is due, one that did not
    // until the machine is kStillLead ahead. A key given while it sleeps wakes it once no more
    // than kStillLead is left, which bounds how far ahead it runs.
    void Pace(const machine::Frame& frame, bool moved) {
        const machine::Time virtual_now = frame.completed;
        // Paused, the machine and its clock stand: the time paused is no time of the run's. Its
        // frame stands on the page, drawn again for a look or a size that changes meanwhile.
        if (JsPaused()) {
            do {
                JsUntilWoken();
                if (!frame.pixels.empty()) SendPicture(frame);
            } while (JsPaused());
            pacer_.Resync(virtual_now, WallNow());
            last_yield_ms_ = emscripten_get_now();
        }
        if (paced_) {
            WallNanoseconds wait = pacer_.Wait(virtual_now, WallNow());
            if (!moved && wait < kStillLead) wait = 0;
            ++frames_awake_;
            bool waited = false;
            for (; wait > 0; wait = pacer_.Wait(virtual_now, WallNow())) {
                const bool keyed = JsSleep(static_cast<double>(wait) / 1e6, frames_awake_) != 0;
                waited = true;
                frames_awake_ = 0;
                if (keyed && pacer_.Wait(virtual_now, WallNow()) <= kStillLead) break;
            }
            if (waited) {
                last_yield_ms_ = emscripten_get_now();
                return;
            }
        }
        Yield();
    }

    void Yield() {
        if (emscripten_get_now() - last_yield_ms_ > kMaxSliceMs) {
            JsYield();
            last_yield_ms_ = emscripten_get_now();
        }
    }

    bool paced_;
    bool sound_;
    machine::Time unpaced_until_;  // 0 once reached
    Pacer pacer_;
    double last_yield_ms_;
    int frames_awake_ = 0;  // paced frames run since the machine last slept
    machine::Time previous_completed_ = 0;
    int width_ = 0, height_ = 0;
    int look_ = 0;  // the look's size as JsLookSize gave it; 0: sharp
    output::MonitorLook monitor_;
    std::vector<std::uint32_t> rgba_;      // the picture as the page has it
    std::vector<std::uint64_t> sent_ids_;  // the id of each row in rgba_
    TextFeed feed_;
    std::optional<MenuBarOnScreen> menu_;
    RestingPlace places_;
};

int Fail(const std::string& message) {
    JsFail(message.c_str());
    return 2;
}

// The first option the page cannot honour: it writes no files, reads none, prints no help,
// sizes the picture itself, leaves the level to the browser and offers the last place read on its
// start screen. None when it can honour them all.
const char* Unhonoured(const Options& o) {
    const std::pair<bool, const char*> options[] = {
        {o.help, "--help"},
        {o.version, "--version"},
        {o.list_assets, "--assets"},
        {!o.dump_asset.empty(), "--asset"},
        {!o.keys_file.empty(), "--keys"},
        {!o.video_file.empty(), "--video"},
        {!o.wav_file.empty(), "--wav"},
        {!o.trace_file.empty(), "--trace"},
        {!o.record_file.empty(), "--record"},
        {o.scale != kFitWindow, "--scale"},
        {o.present != PresentPath::Auto, "--present"},
        {o.shot_width != 0, "--shot-size"},
        {o.fullscreen, "--fullscreen"},
        {o.volume != 100, "--volume"},
        {!o.capture_dir.empty(), "--capture-dir"},
        {o.resume, "--resume"},
    };
    for (const auto& [given, name] : options) {
        if (given) return name;
    }
    return nullptr;
}

// The page's arguments are the window's command line; --headless stands for "unpaced".
int Run(const std::vector<std::string>& args) {
    Options o;
    try {
        o = ParseOptions(args);
    } catch (const UsageError& e) {
        return Fail(e.what());
    }
    if (const char* name = Unhonoured(o)) {
        return Fail(std::string(name) +
                    " is not for the page, which writes and reads no files and sizes the picture "
                    "itself (the Tools menu takes screenshots, videos and key scripts)");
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
        try {
            if (!o.open_place.empty()) script = OpenAt(o.open_place, std::move(script));
        } catch (const PlaceError& e) {
            return Fail(e.what());
        }
    }
    JsReaderFacts(ReaderFactsJson().c_str());
    JsLookAsked(o.look == output::Look::VgaMonitor);
    PageSink page(!o.headless, !o.no_sound, PlaceReachedAt(o.open_place));
    RunSession session(o, std::move(script));
    session.Attach(page);
    // The page downloads the script's shots.
    std::vector<std::uint32_t> shot_rgba;
    session.SetShotWriter([&shot_rgba](const std::string& path, const Picture& p) {
        shot_rgba.resize(p.pixels.size());
        ToRgba(p.pixels, shot_rgba);
        JsShot(path.c_str(), shot_rgba.data(), p.width, p.height);
    });
    // ... and keeps its texts in window.retrace.texts.
    session.SetTextWriter([](const std::string& path, const std::string& utf8) {
        JsScriptText(path.c_str(), utf8.c_str());
    });
    // No file is kept here: a script's text that cannot be given ends the run, and the page
    // says why.
    session.EndAtAFailedOutput();
    return session.Run();
}

}  // namespace
}  // namespace retrace::host

int main(int argc, char** argv) {
    const int code = retrace::host::Run(std::vector<std::string>(argv + 1, argv + argc));
    JsExit(code);
    return code;
}
