#include "effects/pcx.h"

#include <algorithm>

namespace retrace::effects {
namespace {

using machine::kStatusVerticalRetrace;

// The palette upload begins at the start of a vertical retrace, never inside one already under
// way: the 768 writes take longer than the retrace itself and must all land before line 0.
void UploadPalette(machine::Pc& pc, const PaletteBuffer& palette) {
    pc.WaitInputStatus(kStatusVerticalRetrace, 0);
    pc.WaitInputStatus(kStatusVerticalRetrace, kStatusVerticalRetrace);
    // The DAC's write index steps to the next entry after every third component.
    pc.Out(machine::kPortDacWriteIndex, 0);
    for (const std::uint8_t component : palette) pc.Out(machine::kPortDacData, component);
}

}  // namespace

void DecodePcx(machine::Pc& pc, std::uint8_t upload, const std::uint8_t* source,
               std::size_t source_size, FarAddress pixels, PaletteBuffer& palette) {
    if (source == nullptr) source_size = 0;
    std::size_t at = kPcxHeaderSize;
    std::uint32_t remaining = kPicturePixels;
    std::uint16_t out = pixels.offset;
    while (remaining > 0 && at < source_size) {
        const std::uint8_t code = source[at++];
        if ((code & kPcxRunFlags) != kPcxRunFlags) {
            pc.WriteByte(pixels.segment, out++, code);
            --remaining;
            continue;
        }
        if (at >= source_size) break;
        const std::uint8_t value = source[at++];
        const std::uint32_t count = std::min<std::uint32_t>(code & kPcxRunCountMask, remaining);
        if (count > 0) pc.FillBlock(pixels.segment, out, value, count);
        out = static_cast<std::uint16_t>(out + count);
        remaining -= count;
    }
    ++at;  // the palette marker, 0Ch in every stored picture
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t byte = at + i;
        const std::uint8_t component = byte < source_size ? source[byte] : 0;
        palette[i] = static_cast<std::uint8_t>(component >> kPaletteComponentShift);
    }
    if (upload != 0) UploadPalette(pc, palette);
}

}  // namespace retrace::effects
