// The HSC-Tracker module as the magazine plays it and the score compiler writes it: no header
// and no length field; 128 instrument records of 12 bytes, a 51-byte order list, then patterns of
// 64 rows x 9 channels x (note byte, effect byte).
#pragma once

#include <cstddef>
#include <cstdint>

namespace retrace::formats::hsc {

inline constexpr std::size_t kInstrumentCount = 128;
inline constexpr std::size_t kInstrumentBytes = 12;
inline constexpr std::size_t kOrderOffset = kInstrumentCount * kInstrumentBytes;  // 1,536
inline constexpr std::size_t kOrderBytes = 51;
inline constexpr std::size_t kPatternOffset = kOrderOffset + kOrderBytes;  // 1,587
inline constexpr int kRowsPerPattern = 64;
inline constexpr int kChannels = 9;
inline constexpr std::size_t kCellBytes = 2;
inline constexpr std::size_t kRowBytes = kChannels * kCellBytes;
inline constexpr std::size_t kPatternBytes = kRowsPerPattern * kRowBytes;  // 1,152

// Order values: 00h-31h name patterns, 80h-B1h jump to one of the 50 played positions, FFh
// (or anything else) ends the arrangement.
inline constexpr std::uint8_t kPlayedPositions = 50;
inline constexpr std::uint8_t kHighestPattern = 0x31;
inline constexpr std::uint8_t kOrderJump = 0x80;
inline constexpr std::uint8_t kHighestJump = kOrderJump + kPlayedPositions - 1;  // B1h
inline constexpr std::uint8_t kOrderEnd = 0xFF;

// Cells: a note byte (bit 7 set: the effect byte picks an instrument) and an effect byte.
inline constexpr std::uint8_t kNoNote = 0;
inline constexpr std::uint8_t kKeyOff = 0x7F;
inline constexpr std::uint8_t kInstrumentCell = 0x80;

// The bytes of an instrument record.
inline constexpr std::size_t kInsCarrierChar = 0, kInsModulatorChar = 1;
inline constexpr std::size_t kInsCarrierLevel = 2, kInsModulatorLevel = 3;
inline constexpr std::size_t kInsCarrierAttack = 4, kInsModulatorAttack = 5;
inline constexpr std::size_t kInsCarrierSustain = 6, kInsModulatorSustain = 7;
inline constexpr std::size_t kInsFeedback = 8;
inline constexpr std::size_t kInsCarrierWave = 9, kInsModulatorWave = 10;
inline constexpr std::size_t kInsFineTune = 11;

// A module of that many patterns.
constexpr std::size_t ModuleSize(std::size_t patterns) {
    return kPatternOffset + kPatternBytes * patterns;
}

}  // namespace retrace::formats::hsc
