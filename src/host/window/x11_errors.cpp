#include "host/window/x11_errors.h"

#include <X11/Xlib.h>

#include <atomic>

namespace retrace::host {
namespace {

using XErrorHandler = int (*)(Display*, XErrorEvent*);

// Xlib takes one bare function for the whole process, with no place for state of the caller's.
std::atomic<XErrorHandler>& XlibsHandler() {
    static std::atomic<XErrorHandler> handler{nullptr};
    return handler;
}

int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    const XErrorHandler xlib = XlibsHandler().load();
    return xlib ? xlib(display, error) : 0;
}

}  // namespace

void OutliveVanishedX11Windows() {
    const XErrorHandler previous = XSetErrorHandler(OnXError);
    if (previous != OnXError) XlibsHandler().store(previous);
}

}  // namespace retrace::host
