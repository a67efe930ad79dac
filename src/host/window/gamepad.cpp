/*
 * Turns SDL controller events into key presses and releases for the machine. HandleEvent finds the
 * controller's entry in pads_ and passes the change to Button or Stick, which compare it with what
 * that controller held before and report real changes to Hold. Hold counts the holders of each key
 * over all controllers together and appends an event only when the key itself changes. Every press
 * counted must therefore be matched by one release, also when a controller is unplugged.
 */
#include "host/window/gamepad.h"

#include <cstdlib>
#include <optional>

#include "host/session/keys.h"

namespace retrace::host {
namespace {

// The values index both kKeyNames and holders_, so the order here must match the names, and the
// count must match kKeys.
enum Key : std::size_t { kUp, kDown, kLeft, kRight, kEnter, kEsc, kPageUp, kPageDown };
constexpr const char* kKeyNames[] = {"Up", "Down", "Left", "Right", "Enter", "Esc", "PgUp", "PgDn"};

// Of the stick's travel (32767 each way): past this an arrow is held, inside the dead zone it
// is let go.
constexpr int kStickPushed = 16384;
constexpr int kStickDeadZone = 8000;

std::optional<Key> KeyOfButton(int button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return kUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return kDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return kLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return kRight;
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START:
            return kEnter;
        case SDL_CONTROLLER_BUTTON_B:
            return kEsc;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return kPageUp;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return kPageDown;
        default:
            return std::nullopt;
    }
}

// The arrow of a stick's direction on an axis (0 x, 1 y; SDL's y grows downwards).
Key ArrowOf(int axis, int direction) {
    if (axis == 0) return direction < 0 ? kLeft : kRight;
    return direction < 0 ? kUp : kDown;
}

// Where the stick points on an axis now, from where it pointed.
int StickDirection(int value, int was) {
    // Between the two thresholds the earlier direction stands. A stick going 0, 12000, 20000,
    // 12000, 7000 gives 0, 0, 1, 1, 0.
    if (value > kStickPushed) return 1;
    if (value < -kStickPushed) return -1;
    return std::abs(value) < kStickDeadZone ? 0 : was;
}

}  // namespace

Gamepads::Gamepads() : started_(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {}

Gamepads::~Gamepads() {
    // Controllers are closed while the subsystem is still up, and it is shut down only if the
    // constructor managed to start it.
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::HandleEvent(const SDL_Event& event, std::vector<machine::InputEvent>& out) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // Sent for each controller there at the start too, and again for one already open.
            SDL_GameController* c = SDL_GameControllerOpen(event.cdevice.which);
            if (!c) return true;
            // An added event carries a device index, while the later events carry the instance ID,
            // so the map is keyed by the latter.
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            // SDL counts the opens of a controller; when the entry already exists, this close
            // gives back the extra one and leaves the first in force.
            if (!pads_.try_emplace(id, Pad{c}).second) SDL_GameControllerClose(c);
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            const auto it = pads_.find(event.cdevice.which);
            if (it == pads_.end()) return true;
            Pad& pad = it->second;
            // Releases go through the usual path before the entry is erased, because holders_
            // outlives it: a count left behind would keep the key down for good. Buttons not held
            // are passed over by Button.
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) Button(pad, b, false, out);
            for (int axis = 0; axis < 2; ++axis) Stick(pad, axis, 0, out);
            SDL_GameControllerClose(pad.controller);
            pads_.erase(it);
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (const auto it = pads_.find(event.cbutton.which); it != pads_.end()) {
                Button(it->second, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN,
                       out);
            }
            return true;
        case SDL_CONTROLLERAXISMOTION: {
            const auto it = pads_.find(event.caxis.which);
            // The right stick and the triggers map to -1 and give no keys, though their events
            // still count as handled.
            const int axis = event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX   ? 0
                             : event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY ? 1
                                                                             : -1;
            if (it != pads_.end() && axis >= 0) {
                const int was = it->second.stick[static_cast<std::size_t>(axis)];
                Stick(it->second, axis, StickDirection(event.caxis.value, was), out);
            }
            return true;
        }
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_CONTROLLERTOUCHPADDOWN:
        case SDL_CONTROLLERTOUCHPADMOTION:
        case SDL_CONTROLLERTOUCHPADUP:
        case SDL_CONTROLLERSENSORUPDATE:
            return true;
        default:
            return false;
    }
}

void Gamepads::Button(Pad& pad, int button, bool down, std::vector<machine::InputEvent>& out) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return;
    bool& held = pad.buttons[static_cast<std::size_t>(button)];
    const auto key = KeyOfButton(button);
    // Repeated states are dropped here, so one button never counts twice in holders_.
    if (held == down || !key) return;
    held = down;
    Hold(*key, down, out);
}

void Gamepads::Stick(Pad& pad, int axis, int direction, std::vector<machine::InputEvent>& out) {
    int& was = pad.stick[static_cast<std::size_t>(axis)];
    if (direction == was) return;
    // The old arrow is let go before the new one is pressed: a jump from -1 to 1 on axis 0 gives
    // Left up, then Right down.
    if (was != 0) Hold(ArrowOf(axis, was), false, out);
    if (direction != 0) Hold(ArrowOf(axis, direction), true, out);
    was = direction;
}

void Gamepads::Hold(std::size_t key, bool down, std::vector<machine::InputEvent>& out) {
    int& holders = holders_[key];
    holders += down ? 1 : -1;
    // Only the steps from 0 to 1 and from 1 to 0 pass. With A and Start both held Enter has two
    // holders, so letting go of A leaves 1 and sends nothing; letting go of Start then sends the
    // KeyUp.
    if (holders != (down ? 1 : 0)) return;
    machine::InputEvent e;
    e.kind = down ? machine::InputEvent::Kind::KeyDown : machine::InputEvent::Kind::KeyUp;
    // The result is dereferenced unchecked, so each entry of kKeyNames must be a name KeyByName
    // knows.
    e.key = *KeyByName(kKeyNames[key]);
    out.push_back(e);
}

}  // namespace retrace::host
