/*
 * Builds a test picture as a list of drawing commands and plays it through the graphics library.
 * Demo::Run sets the mode first, because the scene is laid out from the resulting screen size; it
 * then loads the palette into the DAC and has Draw turn each command into a library call. The
 * commands depend on their order: a fill style or write mode holds until the next one, and copies
 * reuse pixels that earlier commands put on the screen.
 */
#include "demo_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "machine/runtime.h"

namespace retrace::gfxdemo {
namespace {

using Kind = Command::Kind;

constexpr int kSpriteSize = 96;
constexpr int kStripes = 48;
constexpr int kRays = 72;
constexpr std::uint8_t kSkyFirst = 16;     // colours 16-63: the backdrop's ramp
constexpr std::uint8_t kSpriteFirst = 64;  // colours 64-191: the sprite's rings
constexpr std::uint8_t kPatternFirst = 192;

machine::MachineConfig DemoConfig() {
    machine::MachineConfig c;
    c.vesa = true;
    return c;
}

// Deep blue to violet to a warm orange, the last colours bright and pale.
std::array<std::array<std::uint8_t, 3>, 256> Palette() {
    std::array<std::array<std::uint8_t, 3>, 256> p{};
    // Clamps to the DAC's six-bit range, 0 to 63, before narrowing, so a changed formula saturates
    // instead of wrapping.
    auto put = [&](int i, int r, int g, int b) {
        p[i] = {static_cast<std::uint8_t>(std::clamp(r, 0, 63)),
                static_cast<std::uint8_t>(std::clamp(g, 0, 63)),
                static_cast<std::uint8_t>(std::clamp(b, 0, 63))};
    };
    for (int i = 0; i < 16; ++i) put(i, i * 4, i * 4, i * 4);
    for (int i = 0; i < 48; ++i) put(kSkyFirst + i, i / 2, i / 6, 16 + i);
    // Two ramps of 64 colours meet here: entry 127 is (62, 31, 9) and entry 128 starts again at
    // (20, 63, 0).
    for (int i = 0; i < 128; ++i) {
        const int t = i % 64;
        put(kSpriteFirst + i, 20 + t * 2 / 3, i < 64 ? t / 2 : 63 - t / 3,
            i < 64 ? 40 - t / 2 : t / 4);
    }
    for (int i = 0; i < 64; ++i) put(kPatternFirst + i, 63 - i / 4, 40 + i / 3, i);
    // Replaces the grey ramp's last entry, (60, 60, 60), with full white for the dots of the
    // bottom row.
    put(15, 63, 63, 63);
    return p;
}

// Rings around the centre, each a colour of the sprite's ramp; the corners outside the largest
// ring are colour 0.
Image Sprite() {
    Image im{kSpriteSize, kSpriteSize, {}};
    im.pixels.resize(static_cast<std::size_t>(kSpriteSize) * kSpriteSize);
    const int c = kSpriteSize / 2;
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x) {
            const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
            // Squared distance makes the rings thinner outwards. Inside the circle d2 is at most
            // 2303, so ring reaches 95; x ^ y adds at most 7, which keeps the sum below 128.
            const int ring = d2 / 24;
            im.pixels[static_cast<std::size_t>(y) * kSpriteSize + x] =
                d2 >= c * c ? 0
                            : static_cast<std::uint8_t>(kSpriteFirst + (ring + (x ^ y) / 16) % 128);
        }
    }
    return im;
}

}  // namespace

Scene MakeScene(int w, int h) {
    Scene s;
    s.palette = Palette();
    s.images.push_back(Sprite());
    auto add = [&](Command c) { s.commands.push_back(c); };

    // The backdrop: horizontal stripes of the ramp, top to bottom.
    for (int i = 0; i < kStripes; ++i) {
        // Multiplying before dividing spreads the remainder and leaves no gaps: at height 600 the
        // first stripes cover rows 0-11 and 12-24, and the last ends at row 599.
        add({Kind::FillStyle, 1, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(kSkyFirst + i)});
        add({Kind::Bar, 0, i * h / kStripes, w - 1, (i + 1) * h / kStripes - 1});
    }
    // A band of every fill pattern across the lower third.
    const int band_top = h * 2 / 3, band_height = h / 10, cell = w / 13;
    for (int style = 0; style < 13; ++style) {
        add({Kind::FillStyle, style, 0, 0, 0, 0, 0,
             static_cast<std::uint8_t>(kPatternFirst + style * 4)});
        add({Kind::Bar, style * cell + 2, band_top, (style + 1) * cell - 3,
             band_top + band_height});
    }
    // Rays from the centre to a circle far beyond every edge: the clipper cuts them at the
    // screen's edges.
    const int cx = w / 2, cy = h / 3;
    // Endpoints must still fit the 16-bit coordinates Draw casts to: at width 1024 the furthest x
    // is 512 + 2048 = 2560.
    const double reach = 2.0 * std::max(w, h);
    for (int i = 0; i < kRays; ++i) {
        const double angle = 2 * std::numbers::pi * i / kRays;
        add({Kind::Line, cx, cy, cx + static_cast<int>(std::lround(reach * std::cos(angle))),
             cy + static_cast<int>(std::lround(reach * std::sin(angle)))});
    }
    // The sprite, then copies of it along a diagonal and a wide copy of the pattern band.
    const int sx = cx - kSpriteSize / 2, sy = cy - kSpriteSize / 2;
    add({Kind::Image, sx, sy, 0, 0, 0, 0, 0, 0});
    for (int k = 1; k <= 4; ++k) {
        // Each step is 115 pixels or more, wider than the sprite, so no copy touches its source.
        // At width 800 the fourth pair starts at x = -108 and x = 812, wholly off the screen.
        add({Kind::Copy, sx, sy, sx + kSpriteSize - 1, sy + kSpriteSize - 1,
             sx - k * kSpriteSize * 6 / 5, sy + k * kSpriteSize / 3});
        add({Kind::Copy, sx, sy, sx + kSpriteSize - 1, sy + kSpriteSize - 1,
             sx + k * kSpriteSize * 6 / 5, sy + k * kSpriteSize / 3});
    }
    // Source and destination overlap, shifted a quarter screen right and 8 rows down, so
    // overwriting source pixels before reading them would change the picture.
    add({Kind::Copy, 0, band_top, w / 2 - 1, band_top + band_height, w / 4,
         band_top + band_height + 8});
    // A frame in exclusive-or lines, and a row of vertical lines and dots along the bottom.
    add({Kind::WriteMode, 1});
    add({Kind::Line, 4, 4, w - 5, 4});
    add({Kind::Line, w - 5, 4, w - 5, h - 5});
    add({Kind::Line, w - 5, h - 5, 4, h - 5});
    add({Kind::Line, 4, h - 5, 4, 4});
    add({Kind::Line, 4, 4, w - 5, h - 5});
    // Back to mode 0, or the verticals and dots would be drawn under the frame's mode.
    add({Kind::WriteMode, 0});
    for (int x = 8; x < w - 8; x += 6) {
        add({Kind::Vertical, x, h - 40, 12 + (x / 6) % 20, 0, 0, 0,
             static_cast<std::uint8_t>(kPatternFirst + (x / 6) % 64)});
        add({Kind::Pixel, x + 3, h - 45, 0, 0, 0, 0, 15});
    }
    return s;
}

// Gives the row for Demo::Run, or -1 for an unknown name; test for that first, since Run's
// unsigned parameter would turn it into a huge row.
int ModeRow(const std::string& name) {
    if (name == "800x600") return 3;
    if (name == "1024x768") return 4;
    return -1;
}

Demo::Demo(machine::HostLink* host) : pc(DemoConfig(), host) {}

bool Demo::Run(std::size_t row) {
    graphics.QueryVesaInfo();
    graphics.InstallDefaultOps();
    // On failure the scene, the DAC and the screen are left without the demonstration's contents.
    if (!graphics.SetGraphMode(row)) return false;
    scene = MakeScene(graphics.screen_width(), graphics.screen_height());
    for (int i = 0; i < 256; ++i) {
        const auto& c = scene.palette[static_cast<std::size_t>(i)];
        graphics.SetDacEntry(static_cast<std::uint8_t>(i), c[0], c[1], c[2]);
    }
    Draw(graphics, scene);
    return true;
}

// The meaning of a to f depends on the kind. Coordinates are narrowed to 16 bits and c.image is
// not range-checked, so the scene must supply valid values.
void Draw(graphics::Graphics& g, const Scene& scene) {
    using I = std::int16_t;
    for (const Command& c : scene.commands) {
        switch (c.kind) {
            case Kind::FillStyle:
                g.ops().set_fill_style(static_cast<std::uint16_t>(c.a), c.colour);
                break;
            case Kind::Bar:
                g.ops().bar(I(c.a), I(c.b), I(c.c), I(c.d));
                break;
            case Kind::Line:
                g.ops().line(I(c.a), I(c.b), I(c.c), I(c.d));
                break;
            case Kind::WriteMode:
                g.ops().set_write_mode(static_cast<std::uint8_t>(c.a));
                break;
            case Kind::Image: {
                const Image& im = scene.images[c.image];
                const auto block =
                    graphics::MakeImageBlock(static_cast<std::uint16_t>(im.columns),
                                             static_cast<std::uint16_t>(im.rows), im.pixels);
                g.ops().put_image(I(c.a), I(c.b), block);
                break;
            }
            case Kind::Copy:
                g.ops().copy_rect(I(c.a), I(c.b), I(c.c), I(c.d), I(c.e), I(c.f));
                break;
            case Kind::Pixel:
                g.ops().put_pixel(I(c.a), I(c.b), c.colour);
                break;
            case Kind::Vertical:
                g.VerticalLine(I(c.a), I(c.b), I(c.c), c.colour);
                break;
        }
    }
}

}  // namespace retrace::gfxdemo
