// The window's background on an X server. SDL leaves an X window without one, so the server
// paints nothing when it maps the window or uncovers part of it, and the screen shows whatever
// was there until the first frame is presented.
//
// Calls:
//   PaintBlackAtOnce(window)   the window's background black and painted now, as a monitor
//                              coming on, while the machine starts; nothing off X
#pragma once

struct SDL_Window;

namespace retrace::host {

void PaintBlackAtOnce(SDL_Window* window);

}  // namespace retrace::host
