// The SAUCE00 record that ends an ANSI art file: 128 bytes, the identifier and version, then
// fields at fixed offsets, numbers little-endian, texts padded with blanks; optionally preceded
// by a comment block ("COMNT" and lines of 64 characters). The page compiler reads it, the
// whole-issue export writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace retrace::formats::sauce {

inline constexpr std::string_view kId = "SAUCE00";
inline constexpr std::string_view kCommentId = "COMNT";
inline constexpr std::size_t kRecordBytes = 128;
inline constexpr std::size_t kCommentLineBytes = 64;

inline constexpr std::size_t kTitleAt = 7, kTitleBytes = 35;
inline constexpr std::size_t kAuthorAt = 42, kAuthorBytes = 20;
inline constexpr std::size_t kGroupAt = 62, kGroupBytes = 20;
inline constexpr std::size_t kDateAt = 82, kDateBytes = 8;  // CCYYMMDD
inline constexpr std::size_t kFileSizeAt = 90;              // 32 bits
inline constexpr std::size_t kDataTypeAt = 94, kFileTypeAt = 95;
inline constexpr std::size_t kTInfo1At = 96, kTInfo2At = 98;  // 16 bits each: columns, rows
inline constexpr std::size_t kCommentsAt = 104;
inline constexpr std::size_t kTFlagsAt = 105;
inline constexpr std::size_t kTInfoSAt = 106, kTInfoSBytes = 22;  // the font's name

inline constexpr std::uint8_t kDataTypeCharacter = 1;
inline constexpr std::uint8_t kDataTypeBinaryText = 5;
inline constexpr std::uint8_t kFileTypeAnsi = 1;
// TFlags: bit 0 iCE colours; bits 1-2 letter spacing (2: 9 pixels); bits 3-4 aspect ratio (1:
// stretch the pixels as a CRT did).
inline constexpr std::uint8_t kFlagIceColours = 0x01;
inline constexpr std::uint8_t kFlagNineDots = 0x04;
inline constexpr std::uint8_t kFlagLegacyAspect = 0x08;

}  // namespace retrace::formats::sauce
