// The software path's window pixels in memory shared with the X server, put on the window through
// an X connection of their own. On the connection SDL reads the window's events from, every
// present's reply woke the window's thread as well, which then took Xlib's lock from the machine's
// thread; on this one only the thread that presents waits for it.
#pragma once

#include <SDL.h>

#include <memory>

namespace retrace::host {

class X11Presenter {
  public:
    // Nullptr where the window is not on X, the X server is not on this machine (it cannot read
    // this program's memory) or the window's pixels are not 32-bit RGB.
    static std::unique_ptr<X11Presenter> Open(SDL_Window* window);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // The pixels for the window's current size, the same until that changes (then new, black);
    // nullptr when there is no memory for them.
    SDL_Surface* Surface();
    // Rows [first, last) of the pixels onto the window, handed to the X server without waiting
    // for it to read them.
    void Put(int first, int last);
    // Returns once the X server has read every band put: the pixels may be drawn again.
    void AwaitRead();

  private:
    struct Connection;
    struct Image;
    explicit X11Presenter(std::unique_ptr<Connection> connection);

    SDL_Window* sdl_window_ = nullptr;
    std::unique_ptr<Connection> x_;
    std::unique_ptr<Image> image_;
    int unread_ = 0;  // bands put whose completion has not come back
};

}  // namespace retrace::host
