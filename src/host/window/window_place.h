// Where the reader is, in the window: the title names the place's address as the reader moves,
// Ctrl+L puts it on the clipboard, and the last place read is kept for --resume when the run
// ends.
#pragma once

#include <SDL.h>

#include <mutex>
#include <optional>
#include <string>

#include "host/session/place_watch.h"
#include "host/window/window_view.h"

namespace retrace::host {

class WindowPlace {
  public:
    // title: the window's own, which the address follows.
    explicit WindowPlace(std::string title) : title_(std::move(title)) {}

    // The machine's thread, at every displayed frame: true when the place has changed.
    bool Frame(const machine::Frame& frame);

    // The window's thread. HandleEvent takes Ctrl+L (and its release) and says whether it did;
    // ShowIn puts a changed place in the title.
    bool HandleEvent(const SDL_Event& event, WindowView& view);
    void ShowIn(WindowView& view);

    // Once the run has ended: the last place read into the user's state folder; a failure is
    // said, and the run's end is left as it was.
    void Keep();

  private:
    std::string title_;
    PlaceWatch watch_;  // the machine's thread's
    bool key_held_ = false;

    std::mutex mutex_;
    std::string shown_;  // the place's address; empty before the main menu
    std::optional<Place> read_;
    bool changed_ = false;
};

}  // namespace retrace::host
