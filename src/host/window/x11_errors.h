// The window on an X server. A window manager may destroy the frame it put around the window, or
// a window of its own, at any moment: between SDL's question about such a window (where the
// window stands, on a ConfigureNotify) and the server's answer. Xlib's own error handler ends the
// program for that BadWindow.
//
// Calls:
//   OutliveVanishedX11Windows()   from here on a BadWindow passes; every other error goes to
//                                 Xlib's handler as before (once SDL has opened the display)
#pragma once

namespace retrace::host {

void OutliveVanishedX11Windows();

}  // namespace retrace::host
