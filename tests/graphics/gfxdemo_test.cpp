// The demonstration scene, drawn by the library in its banked modes and shown by the virtual
// adapter, against the reference renderer: every pixel of the displayed frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_scene.h"
#include "graphics/graphics_fixture.h"
#include "graphics/reference_canvas.h"

namespace retrace::gfxdemo {
namespace {

using graphics::testing::ReferenceCanvas;

// Keeps the latest finished frame. The pixels are copied into its own vector and overwritten by
// the next frame, so after a wait it holds what was displayed last.
class FrameKeeper : public machine::HostLink {
  public:
    void FrameDone(const machine::Frame& frame) override {
        mode = frame.mode;
        width = frame.width;
        height = frame.height;
        pixels.assign(frame.pixels.begin(), frame.pixels.end());
    }
    std::uint16_t mode = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

std::uint32_t Rgb(const std::array<std::uint8_t, 3>& c) {
    // Scales a six-bit DAC level to eight bits, rounding to nearest: 63 gives 255 and 32 gives
    // 8191 / 63 = 130.
    auto s = [](std::uint8_t v) { return (v * 255u + 31u) / 63u; };
    return s(c[0]) << 16 | s(c[1]) << 8 | s(c[2]);
}

// The scene's commands on the reference renderer.
void DrawReference(ReferenceCanvas& ref, const Scene& scene) {
    // Style, fill colour and write mode carry over from one command to the next, so the commands
    // have to be replayed in order. The starting values are the library's own start constants, for
    // scenes that draw before setting them.
    std::uint16_t style = 0;
    std::uint8_t fill = graphics::kStartFillColour;
    bool xor_mode = false;
    for (const Command& c : scene.commands) {
        switch (c.kind) {
            case Command::Kind::FillStyle:
                style = static_cast<std::uint16_t>(c.a);
                fill = c.colour;
                break;
            // Write mode does not reach bars, images, copies or vertical lines; only Line and
            // Pixel are passed xor_mode.
            case Command::Kind::Bar:
                ref.Bar(c.a, c.b, c.c, c.d, style, graphics::kFillPatterns[style].data(), fill,
                        graphics::kStartBackColour);
                break;
            case Command::Kind::Line:
                ref.ClippedLine(c.a, c.b, c.c, c.d, graphics::kStartLineColour, xor_mode);
                break;
            case Command::Kind::WriteMode:
                xor_mode = c.a != 0;
                break;
            case Command::Kind::Image: {
                const Image& im = scene.images[c.image];
                ref.Image(c.a, c.b, im.columns, im.rows, im.pixels);
                break;
            }
            case Command::Kind::Copy:
                ref.CopyRect(c.a, c.b, c.c, c.d, c.e, c.f);
                break;
            case Command::Kind::Pixel:
                ref.PutPixel(c.a, c.b, c.colour, xor_mode);
                break;
            case Command::Kind::Vertical:
                ref.VerticalLine(c.a, c.b, c.c, c.colour);
                break;
        }
    }
}

using graphics::testing::View;

class DemoScene : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoScene, TheDisplayedFrameMatchesTheReferencePixelForPixel) {
    FrameKeeper keeper;
    Demo demo(&keeper);
    const int row = ModeRow(GetParam());
    // A negative row means the mode name was not found, and it has to be caught before the cast to
    // an unsigned index.
    ASSERT_GE(row, 0);
    ASSERT_TRUE(demo.Run(static_cast<std::size_t>(row)));
    // Drawing ends partway through a frame. Two frame periods leave room for one whole frame that
    // starts after the last command, so the keeper does not hold a half-drawn picture.
    demo.pc.WaitUntil(demo.pc.now() + 2 * demo.pc.vga().FramePeriod());
    const int w = demo.graphics.screen_width(), h = demo.graphics.screen_height();
    ASSERT_EQ(keeper.width, w);
    ASSERT_EQ(keeper.height, h);
    EXPECT_EQ(keeper.mode, graphics::kStartModeTable[static_cast<std::size_t>(row)].mode_number);

    // The reference starts from a cleared adapter memory, as the mode set leaves it.
    const std::vector<std::uint8_t> cleared(machine::kVesaMemorySize, 0);
    // The line length equals the screen width and the clipping rectangle is the whole screen, so
    // index i of the reference memory is pixel (i % w, i / w), as in the kept frame.
    ReferenceCanvas ref(cleared, View{w, h, w, 0, 0, w - 1, h - 1, true, 0});
    DrawReference(ref, demo.scene);
    std::size_t mismatches = 0, first = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        // The counter is only reached for a differing pixel, and its old value is zero just once,
        // so first keeps the earliest mismatch. At 800 wide, index 1605 is reported as 5,2.
        if (keeper.pixels[i] != Rgb(demo.scene.palette[ref.memory()[i]]) && mismatches++ == 0) {
            first = i;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << first % w << "," << first / w;
    // The scene uses the screen: many colours, from every part of the palette.
    std::vector<bool> seen(256);
    for (std::uint8_t index : std::span(ref.memory()).first(static_cast<std::size_t>(w) * h)) {
        seen[index] = true;
    }
    // Two blank pictures would also match pixel for pixel; asking for more than 150 palette
    // indexes rules that out.
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 150);
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoScene, ::testing::Values("800x600", "1024x768"));

}  // namespace
}  // namespace retrace::gfxdemo
