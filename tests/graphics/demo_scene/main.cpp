// gfxdemo: draws the graphics library's demonstration scene in a banked VESA mode of the
// virtual PC and writes the displayed frame as a PNG.
//
//   gfxdemo [800x600|1024x768] out.png
#include <iostream>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "host/session/output_files.h"

namespace {

// Keeps the last displayed frame.
class FrameKeeper : public retrace::machine::HostLink {
  public:
    void FrameDone(const retrace::machine::Frame& frame) override {
        width = frame.width;
        height = frame.height;
        pixels.assign(frame.pixels.begin(), frame.pixels.end());
    }
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace retrace;
    if (argc != 3 || gfxdemo::ModeRow(argv[1]) < 0) {
        std::cerr << "usage: gfxdemo 800x600|1024x768 out.png\n";
        return 2;
    }
    FrameKeeper keeper;
    gfxdemo::Demo demo(&keeper);
    if (!demo.Run(static_cast<std::size_t>(gfxdemo::ModeRow(argv[1])))) {
        std::cerr << "gfxdemo: the adapter does not offer " << argv[1] << "\n";
        return 1;
    }
    // The frame after the next retrace shows the whole scene.
    demo.pc.WaitUntil(demo.pc.now() + 2 * demo.pc.vga().FramePeriod());
    try {
        host::WritePng(argv[2], keeper.width, keeper.height, keeper.pixels);
    } catch (const host::OutputError& e) {
        std::cerr << "gfxdemo: " << e.what() << "\n";
        return 1;
    }
    std::cout << argv[2] << ": " << keeper.width << "x" << keeper.height << "\n";
    return 0;
}
