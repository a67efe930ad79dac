// Gamepads in the window, through SDL's game controller API: any controller SDL knows, plugged in
// before the start or at any time. Its buttons and its left stick are keys of the keyboard, held
// while they are: the D-pad and the stick the arrows, A and Start Enter, B Esc, the shoulder
// buttons Page Up and Page Down. The stick holds an arrow once it is pushed past half way, and
// lets it go only back inside a dead zone, so that a thumb resting near the edge does not chatter;
// a held arrow repeats as the keyboard's does.
#pragma once

#include <SDL.h>

#include <array>
#include <map>
#include <vector>

#include "machine/host_link.h"

namespace retrace::host {

class Gamepads {
  public:
    // Starts SDL's game controllers; without them no gamepad does anything.
    Gamepads();
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Takes the controllers' events: appends the key events they stand for (KeyDown, KeyUp) and
    // says whether the event was a controller's. A controller taken away lets go of its keys.
    bool HandleEvent(const SDL_Event& event, std::vector<machine::InputEvent>& out);

  private:
    static constexpr std::size_t kKeys = 8;  // the keys a gamepad gives (see gamepad.cpp)
    // What one controller holds: its buttons, and its stick's direction on each axis.
    struct Pad {
        SDL_GameController* controller = nullptr;
        std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons{};
        std::array<int, 2> stick{};  // x, y: -1, 0 or 1
    };
    void Button(Pad& pad, int button, bool down, std::vector<machine::InputEvent>& out);
    void Stick(Pad& pad, int axis, int direction, std::vector<machine::InputEvent>& out);
    // A key held by one more of the buttons and sticks, or one fewer: the key goes down with the
    // first and up with the last.
    void Hold(std::size_t key, bool down, std::vector<machine::InputEvent>& out);

    bool started_ = false;
    std::map<SDL_JoystickID, Pad> pads_;
    std::array<int, kKeys> holders_{};
};

}  // namespace retrace::host
