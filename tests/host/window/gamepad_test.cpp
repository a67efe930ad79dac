// Gamepads through SDL's virtual joystick, in this process without a display: the keys its
// buttons and stick hold, a controller plugged in and taken away, and the magazine's main menu
// moved and entered from one.
#include "host/window/gamepad.h"

#include <gtest/gtest.h>

#include "host/session/keys.h"
#include "host/session/place_watch.h"
#include "host/session/places.h"
#include "host/session/session.h"
#include "machine/runtime.h"

namespace retrace::host {
namespace {

using Kind = machine::InputEvent::Kind;

// SDL's events alone, and a virtual controller with every button and axis a gamepad has.
class VirtualPad {
  public:
    VirtualPad() {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        started_ = SDL_Init(SDL_INIT_EVENTS) == 0;
    }
    ~VirtualPad() {
        Unplug();
        SDL_Quit();
    }
    bool started() const { return started_; }

    void Plug() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        index_ = index;
    }
    void Unplug() {
        if (!joystick_) return;
        SDL_JoystickClose(joystick_);
        SDL_JoystickDetachVirtual(index_);
        joystick_ = nullptr;
    }
    void Button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    }
    void Axis(SDL_GameControllerAxis a, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick_, a, value);
    }

    // The key events of every event SDL has for the gamepads now.
    std::vector<machine::InputEvent> Events(Gamepads& pads) {
        std::vector<machine::InputEvent> out;
        SDL_Event ev;
        SDL_PumpEvents();
        while (SDL_PollEvent(&ev)) pads.HandleEvent(ev, out);
        return out;
    }

  private:
    bool started_ = false;
    SDL_Joystick* joystick_ = nullptr;
    int index_ = -1;
};

machine::InputEvent Key(Kind kind, const char* name) {
    machine::InputEvent e;
    e.kind = kind;
    e.key = *KeyByName(name);
    return e;
}

void ExpectKeys(const std::vector<machine::InputEvent>& got,
                const std::vector<machine::InputEvent>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].key, want[i].key) << i << ": " << KeyName(got[i].key).value_or("?");
    }
}

TEST(Gamepads, ButtonsHoldTheKeysTheyStandFor) {
    VirtualPad pad;
    ASSERT_TRUE(pad.started()) << SDL_GetError();
    Gamepads pads;
    pad.Plug();  // after the gamepads started: plugged in while the window runs
    pad.Events(pads);
    const struct {
        SDL_GameControllerButton button;
        const char* key;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "Up"},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "Down"},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "Left"},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "Right"},
        {SDL_CONTROLLER_BUTTON_A, "Enter"},
        {SDL_CONTROLLER_BUTTON_START, "Enter"},
        {SDL_CONTROLLER_BUTTON_B, "Esc"},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "PgUp"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "PgDn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        pad.Button(c.button, true);
        ExpectKeys(pad.Events(pads), {Key(Kind::KeyDown, c.key)});
        pad.Button(c.button, false);
        ExpectKeys(pad.Events(pads), {Key(Kind::KeyUp, c.key)});
    }
    // A button no key stands for gives none.
    pad.Button(SDL_CONTROLLER_BUTTON_Y, true);
    ExpectKeys(pad.Events(pads), {});
    // Two buttons of one key: down with the first, up with the last.
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    pad.Button(SDL_CONTROLLER_BUTTON_START, true);
    ExpectKeys(pad.Events(pads), {Key(Kind::KeyDown, "Enter")});
    pad.Button(SDL_CONTROLLER_BUTTON_A, false);
    ExpectKeys(pad.Events(pads), {});
    // Taken away, the controller lets go of what it held.
    pad.Button(SDL_CONTROLLER_BUTTON_B, true);
    ExpectKeys(pad.Events(pads), {Key(Kind::KeyDown, "Esc")});
    pad.Unplug();
    const auto released = pad.Events(pads);
    ASSERT_EQ(released.size(), 2u);
    for (const auto& e : released) EXPECT_EQ(e.kind, Kind::KeyUp);
}

TEST(Gamepads, TheLeftStickHoldsAnArrowPastHalfWayAndLetsGoInsideTheDeadZone) {
    VirtualPad pad;
    ASSERT_TRUE(pad.started()) << SDL_GetError();
    pad.Plug();  // before the gamepads started: there at the window's start
    Gamepads pads;
    pad.Events(pads);
    const struct {
        SDL_GameControllerAxis axis;
        Sint16 value;
        std::vector<machine::InputEvent> keys;
    } steps[] = {
        {SDL_CONTROLLER_AXIS_LEFTY, 12000, {}},  // between the dead zone and half way
        {SDL_CONTROLLER_AXIS_LEFTY, 30000, {Key(Kind::KeyDown, "Down")}},
        {SDL_CONTROLLER_AXIS_LEFTY, 12000, {}},  // still held
        {SDL_CONTROLLER_AXIS_LEFTY, -30000, {Key(Kind::KeyUp, "Down"), Key(Kind::KeyDown, "Up")}},
        {SDL_CONTROLLER_AXIS_LEFTY, 3000, {Key(Kind::KeyUp, "Up")}},
        {SDL_CONTROLLER_AXIS_LEFTX, -20000, {Key(Kind::KeyDown, "Left")}},
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, {Key(Kind::KeyUp, "Left"), Key(Kind::KeyDown, "Right")}},
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, {}},  // the right stick is no arrow
        {SDL_CONTROLLER_AXIS_LEFTX, 0, {Key(Kind::KeyUp, "Right")}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.axis) + " at " + std::to_string(s.value));
        pad.Axis(s.axis, s.value);
        ExpectKeys(pad.Events(pads), s.keys);
    }
}

// The magazine at its main menu, given a gamepad's keys as the window gives a person's.
struct PadSink : RunSink {
    VirtualPad& pad;
    Gamepads& pads;
    machine::Time menu_at;
    PlaceWatch watch;
    int highlighted_before_a = 0;  // the main menu's highlighted row when A is pressed
    int step = 0;

    PadSink(VirtualPad& p, Gamepads& g, machine::Time at) : pad(p), pads(g), menu_at(at) {}
    void Frame(const machine::Frame& frame) override {
        watch.Frame(frame);
        if (step == 2 && highlighted_before_a == 0 && !frame.text.empty()) {
            for (int row = 1; row <= 25; ++row) {
                if (frame.text[((row - 1) * 80 + 60) * 2 + 1] == 0x1F) highlighted_before_a = row;
            }
        }
    }
    void Input(machine::Time now, std::vector<machine::InputEvent>& out) override {
        // D-pad down, let go, then A, each a fifth of a second on.
        if (step < 4 && now >= menu_at + step * machine::kSecond / 5) {
            if (step == 0 || step == 1) pad.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, step == 0);
            if (step == 2 || step == 3) pad.Button(SDL_CONTROLLER_BUTTON_A, step == 2);
            ++step;
        }
        for (auto e : pad.Events(pads)) {
            e.at = now;
            out.push_back(e);
        }
    }
    bool Attended() const override { return true; }
};

TEST(Gamepads, TheDPadMovesTheMainMenusHighlightAndAEntersTheSection) {
    VirtualPad pad;
    ASSERT_TRUE(pad.started()) << SDL_GetError();
    Gamepads pads;
    pad.Plug();
    Options o;
    o.headless = true;
    o.no_pixels = true;
    const machine::Time menu_at = PlaceReachedAt("menu");
    o.until_seconds = static_cast<double>(menu_at) / machine::kSecond + 2.5;
    PadSink sink(pad, pads, menu_at);
    RunSession session(o, OpenAt("menu", {}));
    session.Attach(sink);
    EXPECT_EQ(session.Run(), machine::kExitTimeLimit);
    EXPECT_EQ(sink.step, 4);
    // The main menu's second entry (Articles, on row 5) highlighted, and opened.
    EXPECT_EQ(sink.highlighted_before_a, 5);
    ASSERT_TRUE(sink.watch.place());
    EXPECT_EQ(PlaceAddress(*sink.watch.place()), "articles/1");
}

}  // namespace
}  // namespace retrace::host
