// The OPL2 (YM3812) FM synthesiser of an AdLib-compatible card at ports 388h (register number) and
// 389h (register data). Register writes are kept with their time; when a host wants sound, an
// emulator renders the chip's output at its own rate of 49,716 Hz up to the moment of each write,
// so the music follows virtual time exactly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "machine/time.h"

class Copl;

namespace retrace::machine {

// 14.31818 MHz / 288.
inline constexpr std::int64_t kOplSampleRate = 49'716;

// Registers (see the chip's data sheet): 01h waveform select enable (bit 5); 20h-35h AM, vibrato,
// EG type, KSR, multiplier; 40h-55h key scale level, total level; 60h-75h attack, decay;
// 80h-95h sustain level, release; A0h-A8h F-number low; B0h-B8h key on (bit 5), block (2-4),
// F-number high (0-1); BDh AM/vibrato depth, rhythm mode (bit 5), drums (bits 0-4);
// C0h-C8h feedback (1-3), connection (0); E0h-F5h waveform (0-1).
inline constexpr std::uint8_t kOplRegTest = 0x01;
inline constexpr std::uint8_t kOplWaveSelectEnable = 0x20;  // in register 01h
inline constexpr std::uint8_t kOplRegCsmKeySplit = 0x08;
inline constexpr std::uint8_t kOplRegCharacter = 0x20;  // operator registers: base + offset
inline constexpr std::uint8_t kOplRegLevel = 0x40;
inline constexpr std::uint8_t kOplRegAttackDecay = 0x60;
inline constexpr std::uint8_t kOplRegSustainRelease = 0x80;
inline constexpr std::uint8_t kOplRegFnumLow = 0xA0;  // channel registers: base + channel
inline constexpr std::uint8_t kOplRegKeyOnBlock = 0xB0;
inline constexpr std::uint8_t kOplRegRhythm = 0xBD;
inline constexpr std::uint8_t kOplRegFeedback = 0xC0;
inline constexpr std::uint8_t kOplRegWave = 0xE0;
inline constexpr std::uint8_t kOplLastRegister = 0xF5;
inline constexpr std::uint8_t kOplKeyOn = 0x20;  // in B0h-B8h
inline constexpr int kOplChannels = 9;
// A channel's operators: the modulator at its offset, the carrier 3 above it.
inline constexpr std::array<std::uint8_t, kOplChannels> kOplOperatorOffset = {
    0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
inline constexpr std::uint8_t kOplCarrier = 3;

enum class OplEmulator : std::uint8_t {
    Nuked,  // cycle-exact model of the chip's die (the default; see the README's measurements)
    Mame,   // the long-standing table-driven model
};

struct OplWrite {
    Time at;
    std::uint8_t reg;
    std::uint8_t value;
};

class Opl2 {
  public:
    // present = false: no card; writes vanish and the status port reads FFh.
    // render = true: an emulator turns the writes into samples.
    Opl2(bool present, bool render, OplEmulator emulator, bool keep_log);
    ~Opl2();
    Opl2(const Opl2&) = delete;
    Opl2& operator=(const Opl2&) = delete;

    void WriteAddress(std::uint8_t reg) { address_ = reg; }
    void WriteData(std::uint8_t value, Time at);
    std::uint8_t ReadStatus() const { return present_ ? 0x00 : 0xFF; }

    // Renders the chip's output up to time t into the pending sample buffer.
    void RenderUpTo(Time t);
    // Stereo interleaved 16-bit samples at kOplSampleRate rendered since the last call.
    std::vector<std::int16_t> TakeSamples();

    bool present() const { return present_; }
    const std::array<std::uint8_t, 256>& registers() const { return registers_; }
    const std::vector<OplWrite>& log() const { return log_; }
    std::uint64_t write_count() const { return write_count_; }

  private:
    bool present_;
    bool keep_log_;
    std::unique_ptr<Copl> chip_;
    std::uint8_t address_ = 0;
    std::array<std::uint8_t, 256> registers_{};
    std::vector<OplWrite> log_;
    std::uint64_t write_count_ = 0;
    std::int64_t samples_rendered_ = 0;
    std::vector<std::int16_t> pending_;
};

std::string_view OplEmulatorName(OplEmulator e);

}  // namespace retrace::machine
