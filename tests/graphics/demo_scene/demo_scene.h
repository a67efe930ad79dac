// The graphics library's demonstration: a scene of bars, patterns, lines, images and copies for
// any screen size, described as a list of drawing commands so that the library and a plain
// reference renderer can both draw it. The scene is drawn once the library has a banked mode
// from its mode table (800x600 or 1024x768 through the virtual adapter's VESA BIOS).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "machine/machine.h"

namespace retrace::gfxdemo {

struct Command {
    enum class Kind : std::uint8_t {
        FillStyle,  // a = style, colour
        Bar,        // a, b, c, d = corners
        Line,       // a, b, c, d = endpoints (lines are drawn in the library's line colour)
        WriteMode,  // a = 0 store, 1 exclusive or
        Image,      // a, b = top left; image = index into Scene::images
        Copy,       // a, b, c, d = source corners; e, f = destination
        Pixel,      // a, b, colour
        Vertical,   // a, b = top, c = length, colour
    };
    Kind kind;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    std::uint8_t colour = 0;
    std::size_t image = 0;
};

struct Image {
    int columns = 0;
    int rows = 0;
    std::vector<std::uint8_t> pixels;  // top row first
};

struct Scene {
    std::array<std::array<std::uint8_t, 3>, 256> palette{};  // 6-bit red, green, blue
    std::vector<Image> images;
    std::vector<Command> commands;
};

// The scene for a screen of width x height.
Scene MakeScene(int width, int height);

// The library's mode-table row of the demonstration's screen sizes: "800x600" or "1024x768".
// -1 for another name.
int ModeRow(const std::string& name);

// A machine with a VESA BIOS, the library on it (its VESA probe and operation table; the demo
// needs no fonts), the mode of the row set, the palette loaded and the scene drawn.
struct Demo {
    explicit Demo(machine::HostLink* host);
    // False when the adapter does not offer the mode.
    bool Run(std::size_t row);

    machine::Machine pc;
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    graphics::Graphics graphics{pc, console, runtime, graphics::FontSets{}};
    Scene scene;
};

void Draw(graphics::Graphics& g, const Scene& scene);

}  // namespace retrace::gfxdemo
