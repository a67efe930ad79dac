// libFuzzer target for the picture decoder. The first input byte picks the upload flag and the
// destination offset; the rest is the picture. The decoder must read nothing past the input
// (the sanitizers watch the exact-size buffer libFuzzer hands over), write no more than 64,000
// pixels, and leave only 6-bit components in the palette and the DAC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effects/pcx.h"
#include "machine/machine.h"

namespace {

using retrace::effects::DecodePcx;
using retrace::effects::FarAddress;
using retrace::effects::kPicturePixels;
using retrace::effects::PaletteBuffer;

constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::uint8_t kSixBits = 0x3F;

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t upload = control & 1;
    // Offset 0 (the frame buffer) or one that makes the pixels wrap around the 64 KB segment.
    const std::uint16_t offset = (control & 2) ? 0xF000 : 0;

    retrace::machine::MachineConfig config;
    config.compose_pixels = false;
    retrace::machine::Machine pc(config, nullptr);
    auto window = pc.vga_for_test().graphics_window();
    for (auto& b : window) b = kSentinel;
    PaletteBuffer palette;
    palette.fill(0xFF);
    DecodePcx(pc, upload, data + 1, size - 1, FarAddress{retrace::machine::kSegGraphics, offset},
              palette);

    // Bytes outside the 64,000 from the offset (modulo the segment) keep the sentinel.
    for (std::size_t i = kPicturePixels; i < window.size(); ++i) {
        Check(window[(offset + i) % window.size()] == kSentinel);
    }
    for (const std::uint8_t component : palette) Check(component <= kSixBits);
    if (upload) {
        const auto& dac = pc.vga().dac();
        for (std::size_t i = 0; i < dac.size(); ++i) {
            Check(dac[i].red == palette[i * 3] && dac[i].green == palette[i * 3 + 1] &&
                  dac[i].blue == palette[i * 3 + 2]);
        }
    }
    return 0;
}
