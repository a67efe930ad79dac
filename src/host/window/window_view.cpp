#include "host/window/window_view.h"

#include "host/session/screen_text.h"
#include "host/window/present_cache.h"
#include "host/window/recording_mark.h"
#include "host/window/window_icon.h"
#include "host/window/x11_background.h"
#include "host/window/x11_errors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace retrace::host {
namespace {

constexpr int kWindowW = 960, kWindowH = 720;  // 4:3
constexpr int kMinimumW = 320, kMinimumH = 240;
// A 400-line picture: every mode of the magazine, text and 13h (200 lines scanned twice).
constexpr int kPictureLines = 400;
// glGetString's name for the renderer string (GL_RENDERER).
constexpr unsigned kGlRenderer = 0x1F01;
// How long a note stays in the window's title.
constexpr std::uint64_t kNoteMs = 2500;
// How long the OpenGL probe may take before it counts as having none.
constexpr int kProbeTimeoutMs = 5000;

// OpenGL implementations that draw with the processor.
constexpr std::array<std::string_view, 6> kSoftwareRasterisers = {
    "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "lavapipe"};

bool IsSoftwareRasteriser(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(kSoftwareRasterisers.begin(), kSoftwareRasterisers.end(),
                       [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

// Asks a child process for the name of the display's OpenGL renderer (empty when it has none),
// written to the pipe it is given: loading a software rasteriser costs tens of megabytes (LLVM
// among them) that would otherwise stay in this process for good, even when its answer is not
// to use it. Started before SDL's video, while this process has no other thread.
pid_t StartOpenGlProbe(int& answer_fd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        std::string name;
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            SDL_Window* w =
                SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            SDL_GLContext gl = w ? SDL_GL_CreateContext(w) : nullptr;
            using GetString = const unsigned char* (*)(unsigned);
            GetString get = nullptr;
            if (void* f = gl ? SDL_GL_GetProcAddress("glGetString") : nullptr) {
                std::memcpy(&get, &f, sizeof get);
            }
            if (const unsigned char* s = get ? get(kGlRenderer) : nullptr) {
                name = reinterpret_cast<const char*>(s);
            }
        }
        const ssize_t written = write(fds[1], name.data(), name.size());
        _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
    }
    close(fds[1]);
    answer_fd = fds[0];
    return child;
}

// The probe's answer, once its child has ended on its own having written it all; nullopt when
// it did not (ended early, killed, out of time).
std::optional<PresentPath> ReadOpenGlProbe(int answer_fd) {
    std::string name;
    pollfd p{answer_fd, POLLIN, 0};
    char buffer[256];
    while (poll(&p, 1, kProbeTimeoutMs) > 0) {
        const ssize_t n = read(answer_fd, buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0)
            return name.empty() || IsSoftwareRasteriser(name) ? PresentPath::Software
                                                              : PresentPath::Gpu;
        name.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

bool IsPlainRgb(const SDL_Surface* s) {
    return s && (s->format->format == SDL_PIXELFORMAT_RGB888 ||
                 s->format->format == SDL_PIXELFORMAT_ARGB8888);
}

PictureRect WindowSizeFor(int scale) {
    if (scale == kFitWindow) return {0, 0, kWindowW, kWindowH};
    SDL_Rect usable{0, 0, kWindowW, kWindowH};
    SDL_GetDisplayUsableBounds(0, &usable);
    const PictureRect r = PlacePicture(usable.w, usable.h, kPictureLines, scale);
    return {0, 0, r.w, r.h};
}

// Standard error closed for a while: the display and sound libraries under SDL print their own
// complaints about what they do not find (no Wayland, no X); the host says it once itself.
class QuietStandardError {
  public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)), null_(open("/dev/null", O_WRONLY)) {
        if (null_ >= 0) dup2(null_, STDERR_FILENO);
    }
    ~QuietStandardError() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
        if (null_ >= 0) close(null_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_, null_;
};

// The C locale for the process's environment while SDL's video starts. SDL opens the display's
// input method under the locale the environment names, and for a UTF-8 locale that means
// parsing its table of thousands of compose sequences, a quarter of the time to the first
// frame; the window takes keys, never composed text. The environment is the caller's again
// before the machine's and the sound's threads start; the probe's keeper, the one thread
// beside it, reads none.
class CLocaleWhileStarting {
  public:
    CLocaleWhileStarting() {
        if (const char* all = std::getenv("LC_ALL")) saved_ = all;
        setenv("LC_ALL", "C", 1);
    }
    ~CLocaleWhileStarting() {
        if (saved_)
            setenv("LC_ALL", saved_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    CLocaleWhileStarting(const CLocaleWhileStarting&) = delete;
    CLocaleWhileStarting& operator=(const CLocaleWhileStarting&) = delete;

  private:
    std::optional<std::string> saved_;
};

}  // namespace

bool OpenDisplay(std::string& why) {
    {
        QuietStandardError quiet;
        CLocaleWhileStarting c_locale;
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            why = SDL_GetError();
            return false;
        }
    }
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
        why = "SDL found only its " + std::string(driver) + " video driver";
        return false;
    }
    if (driver == "x11") OutliveVanishedX11Windows();
    return true;
}

PresentChoice::PresentChoice(PresentPath asked) : path_(asked) {
    if (asked != PresentPath::Auto) return;
    path_ = PresentPath::Software;
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver && std::string_view(driver) == "software") return;
    const PresentEnvironment environment = CurrentPresentEnvironment();
    std::string key = PresentKey(environment);
    std::string kept = PresentCachePath(environment);
    if (const std::optional<PresentPath> path = ReadKeptPresentPath(kept, key)) {
        path_ = *path;
        return;
    }
    int answer_fd = -1;
    probe_ = StartOpenGlProbe(answer_fd);
    if (probe_ < 0) return;
    keeper_ = std::thread([this, answer_fd, key = std::move(key), kept = std::move(kept)] {
        const std::optional<PresentPath> path = ReadOpenGlProbe(answer_fd);
        close(answer_fd);
        int status = 0;
        {
            std::lock_guard lock(probe_mutex_);
            kill(probe_, SIGKILL);  // harmless once it has ended; ends a probe stuck in a driver
            waitpid(probe_, &status, 0);
            probe_ = -1;
        }
        if (path && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            KeepPresentPath(kept, key, *path);
    });
}

PresentChoice::~PresentChoice() {
    if (!keeper_.joinable()) return;
    {
        // A run that ends first does not wait for the probe, nor keeps its answer.
        std::lock_guard lock(probe_mutex_);
        if (probe_ > 0) kill(probe_, SIGKILL);
    }
    keeper_.join();
}

std::unique_ptr<WindowView> WindowView::Open(const std::string& title, const Settings& settings,
                                             std::string& error) {
    // Without this, SDL itself opens an OpenGL context to decide how to back a window surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const PictureRect size = WindowSizeFor(settings.scale);
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                         size.h, SDL_WINDOW_RESIZABLE);
    if (!window) {
        error = SDL_GetError();
        return nullptr;
    }
    PaintBlackAtOnce(window);
    SDL_SetWindowMinimumSize(window, kMinimumW, kMinimumH);
    // SDL copies the pixels, which it only reads.
    constexpr int kIconPixelBytes = 4;
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(kWindowIcon), kWindowIconSide, kWindowIconSide,
            kIconPixelBytes * 8, kWindowIconSide * kIconPixelBytes, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    std::unique_ptr<WindowView> view(new WindowView(window, title, settings));
    view->windowed_w_ = size.w;
    view->windowed_h_ = size.h;
    if (settings.fullscreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (settings.path == PresentPath::Gpu) {
        view->renderer_ =
            SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        SDL_RendererInfo info{};
        if (view->renderer_ && SDL_GetRendererInfo(view->renderer_, &info) == 0 &&
            (info.flags & SDL_RENDERER_SOFTWARE)) {
            SDL_DestroyRenderer(view->renderer_);
            view->renderer_ = nullptr;
        }
        if (view->renderer_)
            SDL_GetRendererOutputSize(view->renderer_, &view->output_w_, &view->output_h_);
    }
    if (!view->renderer_) {
        view->path_ = PresentPath::Software;
        view->x11_ = X11Presenter::Open(window);
        view->surface_ = view->WindowSurface();
        if (!IsPlainRgb(view->surface_)) {
            // A display of another depth: SDL's own renderer converts.
            view->surface_ = nullptr;
            view->renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        } else {
            SDL_FillRect(view->surface_, nullptr, 0);
        }
    }
    if (!view->surface_ && !view->renderer_) {
        error = SDL_GetError();
        return nullptr;
    }
    return view;
}

WindowView::WindowView(SDL_Window* window, std::string title, const Settings& settings)
    : window_(window),
      title_(std::move(title)),
      path_(settings.path),
      whole_scale_(settings.scale == kFitWindow ? kLargestWholeScale : settings.scale),
      scale_(settings.scale),
      shots_(settings.shots) {}

WindowView::~WindowView() {
    x11_.reset();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
}

bool WindowView::TakeFrame(const machine::Frame& frame) {
    if (frame.pixels.empty()) return false;
    std::lock_guard lock(mutex_);
    if (x11_) x11_->AwaitRead();
    const bool drawn = DrawFrame(frame);
    const bool marked = DrawMarkOnSurface();
    if (renderer_) return drawn || marked;
    // The software path presents here, the band handed to the X server as soon as it is drawn:
    // waking the window's thread for it cost an event through the X server, that thread's wake-up
    // and its event pump on every frame. The window's thread wakes only for a capture.
    PresentBand();
    return !captured_.empty();
}

bool WindowView::DrawFrame(const machine::Frame& frame) {
    bool ready = false;
    // Every key pressed since the last frame has its capture, of this one.
    for (const Capture::Kind kind : wanted_) {
        Capture& c = captured_.emplace_back(
            Capture{kind, frame.width, frame.height, {}, {}, RowsPerScanLine(frame), shots_});
        if (kind == Capture::Kind::Picture)
            c.pixels.assign(frame.pixels.begin(), frame.pixels.end());
        else
            c.text = kind == Capture::Kind::WholeText ? WholeText(frame) : VisibleText(frame);
        ready = true;
    }
    wanted_.clear();
    if (redraw_all_ || frame.width != frame_w_ || frame.height != frame_h_) {
        RedrawAll(frame);
        return true;
    }
    if (!frame.changes.any()) return ready;
    // Only rows in the frame's changed range can differ, and only those whose content id moved
    // since they were drawn do.
    const int first = std::clamp(frame.changes.first, 0, frame.height);
    const int end = std::clamp(frame.changes.end, first, frame.height);
    int run = -1;  // the first row of a run that differs
    for (int y = first; y <= end; ++y) {
        bool differs = false;
        if (y < end) {
            const std::uint64_t id = frame.changes.Id(y);
            differs = id == machine::RowChanges::kUnnamed || id != drawn_ids_[y];
            drawn_ids_[y] = id;
        }
        if (differs && run < 0) run = y;
        if (!differs && run >= 0) {
            DrawRows(frame, run, y);
            run = -1;
            ready = true;
        }
    }
    return ready;
}

bool WindowView::DrawMarkOnSurface() {
    if (renderer_ || !surface_ || !mark_ || redraw_all_) return false;
    const auto mark = RecordingMark(scaler_.target());
    const MarkRows rows = RowsOf(mark);
    const bool covered =
        band_last_ > band_first_ && band_first_ < rows.last && band_last_ > rows.first;
    if (!mark_stale_ && !covered) return false;
    const int pitch = surface_->pitch / static_cast<int>(sizeof(std::uint32_t));
    auto* pixels = static_cast<std::uint32_t*>(surface_->pixels);
    for (const MarkSpan& span : mark) {
        const int x = std::max(0, span.x), end = std::min(surface_->w, span.x + span.w);
        if (span.y < 0 || span.y >= surface_->h || x >= end) continue;
        std::fill(pixels + span.y * pitch + x, pixels + span.y * pitch + end, span.colour);
    }
    const int first = std::max(0, rows.first), last = std::min(surface_->h, rows.last);
    band_first_ = band_last_ > band_first_ ? std::min(band_first_, first) : first;
    band_last_ = std::max(band_last_, last);
    mark_stale_ = false;
    return true;
}

void WindowView::ShowRecordingMark(bool shown) {
    std::lock_guard lock(mutex_);
    if (mark_ == shown) return;
    mark_ = mark_stale_ = shown;
    // The picture under the mark comes back whole.
    if (!shown) redraw_all_ = true;
    render_ = true;
}

void WindowView::RedrawAll(const machine::Frame& frame) {
    frame_w_ = frame.width;
    frame_h_ = frame.height;
    drawn_ids_.resize(static_cast<std::size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y) drawn_ids_[y] = frame.changes.Id(y);
    const bool look = shots_.look == output::Look::VgaMonitor;
    if (renderer_) {
        source_w_ = frame.width;
        source_h_ = frame.height;
        if (look) {
            // Drawn here at the size the renderer shows it, which it then copies as it is.
            const PictureRect r = PlacePicture(output_w_, output_h_, frame.height, scale_);
            scaler_.Configure(frame.width, frame.height, RowsPerScanLine(frame), {0, 0, r.w, r.h},
                              shots_.look);
            source_w_ = r.w;
            source_h_ = r.h;
        }
        source_.assign(static_cast<std::size_t>(source_w_) * source_h_, 0);
        dirty_first_ = dirty_last_ = 0;
    } else {
        if (!surface_) return;  // the window's thread has yet to take its new surface
        scaler_.Configure(frame.width, frame.height, RowsPerScanLine(frame),
                          PlacePicture(surface_->w, surface_->h, frame.height, scale_),
                          shots_.look);
        SDL_FillRect(surface_, nullptr, 0);
        band_first_ = band_last_ = 0;
    }
    redraw_all_ = false;
    DrawRows(frame, 0, frame.height);
    band_first_ = 0;
    if (surface_) band_last_ = surface_->h;
}

void WindowView::DrawRows(const machine::Frame& frame, int first, int last) {
    if (renderer_ && shots_.look == output::Look::VgaMonitor) {
        const auto rows = scaler_.Draw(frame.pixels, first, last, source_.data(), source_w_);
        if (rows.last <= rows.first) return;
        dirty_first_ = dirty_last_ > dirty_first_ ? std::min(dirty_first_, rows.first) : rows.first;
        dirty_last_ = std::max(dirty_last_, rows.last);
        return;
    }
    if (renderer_) {
        const std::size_t from = static_cast<std::size_t>(first) * frame.width;
        std::copy(frame.pixels.begin() + static_cast<std::ptrdiff_t>(from),
                  frame.pixels.begin() + static_cast<std::ptrdiff_t>(last) * frame.width,
                  source_.begin() + static_cast<std::ptrdiff_t>(from));
        dirty_first_ = dirty_last_ > dirty_first_ ? std::min(dirty_first_, first) : first;
        dirty_last_ = std::max(dirty_last_, last);
        return;
    }
    const auto rows =
        scaler_.Draw(frame.pixels, first, last, static_cast<std::uint32_t*>(surface_->pixels),
                     surface_->pitch / static_cast<int>(sizeof(std::uint32_t)));
    if (rows.last <= rows.first) return;
    band_first_ = band_last_ > band_first_ ? std::min(band_first_, rows.first) : rows.first;
    band_last_ = std::max(band_last_, rows.last);
}

bool WindowView::HandleEvent(const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT) {
        std::lock_guard lock(mutex_);
        switch (event.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // The old surface goes; the machine's thread draws the new one at its next frame.
                if (!renderer_) {
                    surface_ = WindowSurface();
                    if (!IsPlainRgb(surface_)) surface_ = nullptr;
                    if (surface_) SDL_FillRect(surface_, nullptr, 0);
                    band_first_ = band_last_ = 0;
                    redraw_all_ = true;
                } else {
                    SDL_GetRendererOutputSize(renderer_, &output_w_, &output_h_);
                    // The look is drawn at the picture's size on the screen.
                    if (shots_.look == output::Look::VgaMonitor) redraw_all_ = true;
                }
                render_ = true;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                // The X server keeps nothing of a hidden window: the whole picture again.
                if (surface_ && !redraw_all_) {
                    band_first_ = 0;
                    band_last_ = surface_->h;
                }
                render_ = true;
                break;
            default:
                break;
        }
        return true;
    }
    if (event.type == SDL_KEYUP) {
        if (event.key.keysym.sym != taken_key_) return false;
        taken_key_ = SDLK_UNKNOWN;
        return true;
    }
    if (event.type != SDL_KEYDOWN) return false;
    const SDL_Keysym& k = event.key.keysym;
    const bool ctrl = (k.mod & KMOD_CTRL) != 0, shift = (k.mod & KMOD_SHIFT) != 0;
    if ((k.sym == SDLK_RETURN && (k.mod & KMOD_ALT)) || (k.sym == SDLK_F11 && !shift)) {
        if (!event.key.repeat) ToggleFullScreen();
    } else if (k.sym == SDLK_F11) {
        if (!event.key.repeat) ToggleWholeScale();
    } else if (k.sym == SDLK_F9) {
        if (!event.key.repeat) ToggleLook();
    } else if (k.sym == SDLK_F12) {
        if (!event.key.repeat) Request(Capture::Kind::Picture);
    } else if (k.sym == SDLK_c && ctrl) {
        if (!event.key.repeat)
            Request(shift ? Capture::Kind::WholeText : Capture::Kind::ScreenText);
    } else {
        return false;
    }
    taken_key_ = k.sym;
    return true;
}

void WindowView::ToggleFullScreen() {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(window_, 0);
        // Not every window manager gives the window its size back.
        if (windowed_w_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
    } else {
        SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

void WindowView::ToggleWholeScale() {
    std::lock_guard lock(mutex_);
    scale_ = scale_ == kFitWindow ? whole_scale_ : kFitWindow;
    redraw_all_ = render_ = true;
}

void WindowView::ToggleLook() {
    bool look = false;
    {
        std::lock_guard lock(mutex_);
        look = shots_.look == output::Look::Sharp;
        shots_.look = look ? output::Look::VgaMonitor : output::Look::Sharp;
        redraw_all_ = render_ = true;
    }
    ShowNote(look ? "the VGA monitor's look" : "sharp pixels");
}

void WindowView::Present() {
    std::unique_lock lock(mutex_);
    if (!renderer_) return PresentBand();
    UploadTexture();
    const bool render = std::exchange(render_, false);
    const int scale = scale_;
    const bool mark = mark_;
    const int lines = frame_h_;
    lock.unlock();
    // Outside the lock: with vertical sync the present waits for the display.
    if (render && texture_) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        const PictureRect r = PlacePicture(w, h, lines, scale);
        const SDL_Rect target{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        if (mark) {
            for (const MarkSpan& span : RecordingMark(r)) {
                SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(span.colour >> 16),
                                       static_cast<Uint8>(span.colour >> 8),
                                       static_cast<Uint8>(span.colour), SDL_ALPHA_OPAQUE);
                const SDL_Rect row{span.x, span.y, span.w, 1};
                SDL_RenderFillRect(renderer_, &row);
            }
        }
        SDL_RenderPresent(renderer_);
    }
}

SDL_Surface* WindowView::WindowSurface() {
    if (!x11_) return SDL_GetWindowSurface(window_);
    // The same pixels when the size is the same, and the caller clears them.
    x11_->AwaitRead();
    return x11_->Surface();
}

void WindowView::PresentBand() {
    if (surface_ && band_last_ > band_first_) {
        if (x11_) {
            x11_->Put(band_first_, band_last_);
        } else {
            const SDL_Rect band{0, band_first_, surface_->w, band_last_ - band_first_};
            SDL_UpdateWindowSurfaceRects(window_, &band, 1);
        }
    }
    band_first_ = band_last_ = 0;
}

void WindowView::UploadTexture() {
    if (source_w_ == 0) return;
    if (!texture_ || texture_w_ != source_w_ || texture_h_ != source_h_) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_w_ = source_w_;
        texture_h_ = source_h_;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     texture_w_, texture_h_);
        dirty_first_ = 0;
        dirty_last_ = texture_h_;
    }
    if (!texture_ || dirty_last_ <= dirty_first_) return;
    const SDL_Rect rows{0, dirty_first_, texture_w_, dirty_last_ - dirty_first_};
    SDL_UpdateTexture(texture_, &rows,
                      source_.data() + static_cast<std::size_t>(dirty_first_) * texture_w_,
                      texture_w_ * static_cast<int>(sizeof(std::uint32_t)));
    dirty_first_ = dirty_last_ = 0;
    render_ = true;
}

void WindowView::Request(Capture::Kind kind) {
    std::lock_guard lock(mutex_);
    wanted_.push_back(kind);
}

bool WindowView::TakeCapture(Capture& out) {
    std::lock_guard lock(mutex_);
    if (captured_.empty()) return false;
    out = std::move(captured_.front());
    captured_.pop_front();
    return true;
}

std::string WindowView::Title() const {
    return state_.empty() ? title_ : title_ + " - " + state_;
}

void WindowView::ShowNote(const std::string& note) {
    SDL_SetWindowTitle(window_, (Title() + " - " + note).c_str());
    note_until_ = SDL_GetTicks64() + kNoteMs;
}

void WindowView::RestoreTitle() {
    if (note_until_ == 0 || SDL_GetTicks64() < note_until_) return;
    SDL_SetWindowTitle(window_, Title().c_str());
    note_until_ = 0;
}

void WindowView::SetTitleState(const std::string& state) {
    state_ = state;
    // A note shown keeps its time; the title it goes back to has the state.
    if (note_until_ == 0) SDL_SetWindowTitle(window_, Title().c_str());
}

void WindowView::SetTitle(const std::string& title) {
    title_ = title;
    if (note_until_ == 0) SDL_SetWindowTitle(window_, Title().c_str());
}

}  // namespace retrace::host
