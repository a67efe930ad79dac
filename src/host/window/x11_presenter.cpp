#include "host/window/x11_presenter.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>
#include <string_view>

namespace retrace::host {

struct X11Presenter::Connection {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int completion = 0;  // the event type of the X server's word that it has read a put
    ~Connection() {
        if (gc) XFreeGC(display, gc);
        if (display) XCloseDisplay(display);
    }
};

struct X11Presenter::Image {
    Display* display = nullptr;
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
    SDL_Surface* surface = nullptr;
    int w = 0, h = 0;
    bool attached = false;  // by the X server, which may refuse the segment
    ~Image() {
        if (surface) SDL_FreeSurface(surface);
        if (shm.shmaddr) {
            // Detaching a segment the server never attached is an error (BadShmSeg), which
            // Xlib's own handler ends the program for.
            if (attached) {
                XShmDetach(display, &shm);
                XSync(display, False);
            }
            shmdt(shm.shmaddr);
        }
        if (image) {
            image->data = nullptr;  // the segment's, not Xlib's to free
            XDestroyImage(image);
        }
    }
};

namespace {

// Shared memory needs the X server on this machine: a local display name.
bool Local(const char* name) {
    const std::string_view n = name ? name : "";
    return n.starts_with(':') || n.starts_with("unix:");
}

// An X server on this machine may still not see this program's memory (another container's);
// it then refuses the attachment with an error, which Xlib hands to one bare function for the
// whole process, with no place for state of the caller's.
std::atomic<bool>& AttachRefused() {
    static std::atomic<bool> refused{false};
    return refused;
}
int OnAttachError(Display*, XErrorEvent*) {
    AttachRefused() = true;
    return 0;
}

}  // namespace

std::unique_ptr<X11Presenter> X11Presenter::Open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    const char* name = DisplayString(info.info.x11.display);
    if (!Local(name)) return nullptr;
    auto x = std::make_unique<Connection>();
    x->display = XOpenDisplay(name);
    if (!x->display || !XShmQueryExtension(x->display)) return nullptr;
    x->window = info.info.x11.window;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x->display, x->window, &attributes)) return nullptr;
    x->visual = attributes.visual;
    x->depth = attributes.depth;
    constexpr unsigned long kRed = 0xff0000, kGreen = 0xff00, kBlue = 0xff;
    if (x->visual->red_mask != kRed || x->visual->green_mask != kGreen ||
        x->visual->blue_mask != kBlue)
        return nullptr;
    x->gc = XCreateGC(x->display, x->window, 0, nullptr);
    x->completion = XShmGetEventBase(x->display) + ShmCompletion;
    std::unique_ptr<X11Presenter> presenter(new X11Presenter(std::move(x)));
    presenter->sdl_window_ = window;
    // The first attachment tells; the machine's thread, which presents, has not started yet.
    XSync(presenter->x_->display, False);
    AttachRefused() = false;
    const auto previous = XSetErrorHandler(OnAttachError);
    const bool attached = presenter->Surface() != nullptr;
    XSetErrorHandler(previous);
    if (!attached || AttachRefused()) return nullptr;
    return presenter;
}

X11Presenter::X11Presenter(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

X11Presenter::~X11Presenter() {
    image_.reset();
}

SDL_Surface* X11Presenter::Surface() {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(sdl_window_, &w, &h);
    if (image_ && image_->w == w && image_->h == h) return image_->surface;
    // Its detachment waits for the X server, which by then has read every band put.
    image_.reset();
    unread_ = 0;
    XEvent event;
    while (XCheckTypedEvent(x_->display, x_->completion, &event)) {
    }
    if (w <= 0 || h <= 0) return nullptr;
    auto made = std::make_unique<Image>();
    made->display = x_->display;
    made->w = w;
    made->h = h;
    made->image =
        XShmCreateImage(x_->display, x_->visual, static_cast<unsigned>(x_->depth), ZPixmap, nullptr,
                        &made->shm, static_cast<unsigned>(w), static_cast<unsigned>(h));
    constexpr int kPixelBits = 32;
    if (!made->image || made->image->bits_per_pixel != kPixelBits) return nullptr;
    const auto bytes = static_cast<std::size_t>(made->image->bytes_per_line) * h;
    made->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (made->shm.shmid < 0) return nullptr;
    void* memory = shmat(made->shm.shmid, nullptr, 0);
    // Gone as soon as both sides have let go of it, however this program ends.
    shmctl(made->shm.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) return nullptr;
    made->shm.shmaddr = made->image->data = static_cast<char*>(memory);
    made->shm.readOnly = True;
    if (!XShmAttach(x_->display, &made->shm)) {
        shmdt(memory);
        made->shm.shmaddr = nullptr;
        return nullptr;
    }
    XSync(x_->display, False);
    // Refused, as only Open's handler hears: the segment stays this program's alone.
    if (AttachRefused()) return nullptr;
    made->attached = true;
    std::memset(memory, 0, bytes);
    made->surface = SDL_CreateRGBSurfaceWithFormatFrom(
        memory, w, h, kPixelBits, made->image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
    if (!made->surface) return nullptr;
    image_ = std::move(made);
    return image_->surface;
}

void X11Presenter::Put(int first, int last) {
    if (!image_ || last <= first) return;
    // The X server's event when it has read the band comes back while the next frame is made,
    // which AwaitRead then finds waiting: a round trip here kept this thread waiting for the X
    // server on every frame, a wake-up more each time.
    XShmPutImage(x_->display, x_->window, x_->gc, image_->image, 0, first, 0, first,
                 static_cast<unsigned>(image_->w), static_cast<unsigned>(last - first), True);
    XFlush(x_->display);
    ++unread_;
}

void X11Presenter::AwaitRead() {
    // The event has nearly always come already, and a look without waiting finds it.
    XEvent event;
    while (unread_ > 0 && XCheckTypedEvent(x_->display, x_->completion, &event)) --unread_;
    if (unread_ == 0) return;
    // Not yet, or never: a put the X server refuses (to a window gone) has no completion. After a
    // round trip the X server has done with every put before it.
    XSync(x_->display, False);
    while (unread_ > 0 && XCheckTypedEvent(x_->display, x_->completion, &event)) --unread_;
    unread_ = 0;
}

}  // namespace retrace::host
