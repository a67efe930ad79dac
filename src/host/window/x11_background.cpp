/*
 * Goes through SDL to the X window and has the server fill it.
 */
#include "host/window/x11_background.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace retrace::host {

void PaintBlackAtOnce(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version before filling info.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window x_window = info.info.x11.window;
    XSetWindowBackground(display, x_window, BlackPixel(display, DefaultScreen(display)));
    // The new background alone repaints nothing already shown.
    XClearWindow(display, x_window);
    // Xlib may otherwise hold both requests in its buffer.
    XFlush(display);
}

}  // namespace retrace::host
