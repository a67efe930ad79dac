// The PCX picture decoder and the video BIOS mode switch.
//
// A stored picture is one block: a 128-byte header (never read), run-length codes for 320x200
// pixels of 8 bits, one marker byte (never read) and a palette of 256 entries of 8-bit red,
// green, blue. A code byte with both top bits set is a run (low six bits the count, the next
// byte the value); any other byte is one pixel of that value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/palette.h"
#include "formats/pcx.h"
#include "machine/pc.h"
#include "machine/services.h"

namespace retrace::effects {

inline constexpr std::size_t kPcxHeaderSize = formats::pcx::kHeaderSize;
inline constexpr std::uint16_t kPictureWidth = formats::pcx::kWidth;
inline constexpr std::uint16_t kPictureHeight = formats::pcx::kHeight;
inline constexpr std::uint32_t kPicturePixels = formats::pcx::kPixelCount;
inline constexpr std::uint8_t kPcxRunFlags = formats::pcx::kRunFlags;
inline constexpr std::uint8_t kPcxRunCountMask = formats::pcx::kRunCountMask;
// 8-bit palette components become the DAC's 6 bits by dropping the two low bits.
inline constexpr int kPaletteComponentShift = 2;

// A real-mode address in the machine's memory.
struct FarAddress {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};
// The mode-13h frame buffer: pixel (x, y) is the byte at y * 320 + x.
inline constexpr FarAddress kFrameBuffer13h{machine::kSegGraphics, 0};

// Decodes the picture of source_size bytes at source: pixels go one after another to `pixels`
// as they are decoded (single pixels as byte stores, runs as block fills), the palette in 6-bit
// form to `palette`. With upload != 0 the palette then goes to DAC entries 0-255 in one burst
// from the start of the next vertical retrace.
//
// At most 64,000 pixels are written: a run that would pass the last pixel is cut there. Nothing
// past source + source_size is read: codes that end early (a run byte without its value
// included) end the pixels, and palette bytes that lie past the end count as 0.
void DecodePcx(machine::Pc& pc, std::uint8_t upload, const std::uint8_t* source,
               std::size_t source_size, FarAddress pixels, PaletteBuffer& palette);

// The mode sets of the effects are the BIOS's (int 10h AH=00h, machine/services.h).
using machine::SetVideoMode;

}  // namespace retrace::effects
