// HSC modules built by hand for the player's tests: a module of n patterns, every byte zero
// until set, the order list ending at once.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "music/hsc_player.h"

namespace retrace::testing {

inline constexpr std::uint8_t kEnd = 0xFF;
inline constexpr std::uint8_t kKeyOffNote = 0x7F;

// A note byte: octave 0-7, semitone 0-11.
constexpr std::uint8_t Note(int octave, int semitone) {
    return static_cast<std::uint8_t>(octave * 12 + semitone + 1);
}

// Instrument record fields in the module's byte order.
struct InstrumentRecord {
    std::uint8_t carrier_char = 0x01, modulator_char = 0x01;
    std::uint8_t carrier_level = 0x00, modulator_level = 0x10;
    std::uint8_t carrier_attack = 0xF2, modulator_attack = 0xF3;
    std::uint8_t carrier_sustain = 0x45, modulator_sustain = 0x46;
    std::uint8_t feedback = 0x06;  // feedback 3, FM
    std::uint8_t carrier_wave = 0, modulator_wave = 0;
    std::uint8_t fine_tune = 0;  // high nibble
    std::array<std::uint8_t, music::kInstrumentBytes> Bytes() const {
        return {carrier_char,   modulator_char,   carrier_level,   modulator_level,
                carrier_attack, modulator_attack, carrier_sustain, modulator_sustain,
                feedback,       carrier_wave,     modulator_wave,  fine_tune};
    }
};

class HscModule {
  public:
    explicit HscModule(int patterns)
        : bytes_(music::kPatternOffset +
                 static_cast<std::size_t>(patterns) * music::kPatternBytes) {
        Order({kEnd});
    }

    HscModule& Instrument(int number, const InstrumentRecord& r) {
        const auto b = r.Bytes();
        for (std::size_t i = 0; i < b.size(); ++i)
            bytes_[number * music::kInstrumentBytes + i] = b[i];
        return *this;
    }
    // The entries from position 0; the rest of the list is FFh.
    HscModule& Order(std::initializer_list<std::uint8_t> entries) {
        std::vector<std::uint8_t> e(entries);
        for (std::size_t p = 0; p < music::kOrderBytes; ++p) {
            bytes_[music::kOrderOffset + p] = p < e.size() ? e[p] : kEnd;
        }
        return *this;
    }
    HscModule& OrderEntry(int position, std::uint8_t entry) {
        bytes_[music::kOrderOffset + position] = entry;
        return *this;
    }
    HscModule& Cell(int pattern, int row, int channel, std::uint8_t note, std::uint8_t effect = 0) {
        const std::size_t at = music::kPatternOffset + pattern * music::kPatternBytes +
                               row * music::kRowBytes + channel * music::kCellBytes;
        bytes_[at] = note;
        bytes_[at + 1] = effect;
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace retrace::testing
