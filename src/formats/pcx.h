// The 256-colour PCX picture as the magazine stores it and the picture tool writes it: a 128-byte
// header, run-length codes for 320x200 pixels of 8 bits in one plane, the marker byte 0Ch and a
// palette of 256 entries of 8-bit red, green, blue. A code byte with both top bits set is a run
// (low six bits the count, the next byte the value); any other byte is one pixel of that value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace retrace::formats::pcx {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr std::size_t kPixelCount = static_cast<std::size_t>(kWidth) * kHeight;  // 64000

inline constexpr std::size_t kHeaderSize = 128;
// Header fields (offsets in bytes, words little-endian) and the values of this kind of picture.
inline constexpr std::size_t kManufacturerOffset = 0;
inline constexpr std::size_t kVersionOffset = 1;
inline constexpr std::size_t kEncodingOffset = 2;
inline constexpr std::size_t kBitsPerPixelOffset = 3;
inline constexpr std::size_t kWindowOffset = 4;
inline constexpr std::size_t kResolutionOffset = 12;
inline constexpr std::size_t kEgaPaletteOffset = 16;
inline constexpr std::size_t kPlanesOffset = 65;
inline constexpr std::size_t kBytesPerLineOffset = 66;
inline constexpr std::size_t kPaletteInfoOffset = 68;
inline constexpr std::uint8_t kManufacturerZsoft = 0x0A;
inline constexpr std::uint8_t kVersionWithPalette = 5;
inline constexpr std::uint8_t kEncodingRunLength = 1;
inline constexpr std::uint8_t kBitsPerPixel = 8;
inline constexpr std::size_t kEgaPaletteEntries = 16;
inline constexpr std::uint8_t kPlanes = 1;
inline constexpr std::uint16_t kPaletteInfoColour = 1;

inline constexpr std::uint8_t kRunFlags = 0xC0;
inline constexpr std::uint8_t kRunCountMask = 0x3F;
inline constexpr int kMaxRun = 63;

inline constexpr std::uint8_t kPaletteMarker = 0x0C;
inline constexpr std::size_t kPaletteEntries = 256;
inline constexpr std::size_t kPaletteSize = kPaletteEntries * 3;
// Header before the codes, marker and palette after them: what a picture costs besides its codes.
inline constexpr std::size_t kFrameSize = kHeaderSize + 1 + kPaletteSize;

}  // namespace retrace::formats::pcx
