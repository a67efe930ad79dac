// The HSC player: plays one HSC-Tracker module at a time on the OPL2 at ports 388h/389h, from
// the BIOS user timer tick (int 1Ch), reading the module in place for as long as it plays.
//
// Module layout: 128 instrument records of 12 bytes, a 51-byte order list, then patterns of
// 64 rows x 9 channels x (note byte, effect byte). The player never reads past the size it is
// given: an order entry whose pattern is not wholly inside the module ends the arrangement like
// FFh, instrument bytes past the end read as zero, and a module too short for its order list has
// nothing to play.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/hsc.h"
#include "machine/console.h"
#include "machine/pc.h"

namespace retrace::music {

using formats::hsc::kCellBytes;
using formats::hsc::kChannels;
using formats::hsc::kInstrumentBytes;
using formats::hsc::kInstrumentCount;
using formats::hsc::kOrderBytes;
using formats::hsc::kOrderOffset;
using formats::hsc::kPatternBytes;
using formats::hsc::kPatternOffset;
using formats::hsc::kRowBytes;
using formats::hsc::kRowsPerPattern;
// Positions 0-49 play; the arrangement wraps from 49 to 0 (the last byte of the list never
// plays). 00h-31h name patterns, 80h-B1h jump to a position, everything else ends it.
using formats::hsc::kHighestJump;
using formats::hsc::kHighestPattern;
using formats::hsc::kOrderJump;
using formats::hsc::kPlayedPositions;

inline constexpr std::uint8_t kTimerTickVector = machine::kIntUserTick;
inline constexpr std::uint8_t kFadeSilent = 63;
inline constexpr std::uint8_t kStartSpeed = 2;  // ticks per row until the module sets another
inline constexpr std::string_view kCreditSwitch = "/#";
inline constexpr std::string_view kCreditText = "HSC player for Retrace, (c) 1998 Nibblewerk";

class HscPlayer {
  public:
    HscPlayer(machine::Pc& pc, machine::Console& console) : pc_(pc), console_(console) {}
    HscPlayer(const HscPlayer&) = delete;
    HscPlayer& operator=(const HscPlayer&) = delete;

    // The initialiser: the credit line when the last argument is exactly "/#"; touches neither
    // the chip nor the timer.
    void HscInit(std::span<const std::string> args);
    // Stops whatever plays, sets up the new tune (order position 0, row 0, 2 ticks per row, full
    // volume) and hooks the timer tick; the first row sounds on the next tick.
    void HscPlay(const std::uint8_t* module, std::size_t size);
    // From the next tick the fade step rises by one per tick to silence; the tune runs on.
    void HscFadeOut();
    // If a tune plays: the kept int 1Ch vector goes back, then every channel is keyed off and
    // registers 20h-DFh are cleared.
    void HscStop();
    // The player keeps no heap copy of a module it is given, so there is nothing to free.
    void HscRelease() {}

    bool playing() const { return playing_; }
    std::uint8_t fade_step() const { return fade_step_; }
    std::uint8_t position() const { return position_; }
    std::uint8_t row() const { return row_; }
    std::uint8_t speed() const { return speed_; }

  private:
    struct Channel {
        std::uint8_t instrument = 0;
        std::uint16_t fnum = 0;          // wraps; the chip gets its low 10 bits
        std::uint8_t key_block = 0;      // key-on, block and F-number high bits last written
        std::uint8_t carrier_level = 0;  // KSL and total level before the fade-out
        std::uint8_t modulator_level = 0;
    };
    using Instrument = std::array<std::uint8_t, kInstrumentBytes>;

    void TimerTickHook();
    void PlayRow();
    bool EnterPlayablePosition();
    void SetInstrument(int channel, std::uint8_t number);
    void PlayNote(int channel, std::uint8_t note);
    void KeyOff(int channel);
    void WriteFrequency(int channel);
    void WriteCarrier(int channel);
    void WriteModulator(int channel);
    bool ModulatorSounds(int channel) const;
    std::uint8_t Faded(std::uint8_t level) const;
    void Write(std::uint8_t reg, std::uint8_t value);

    Instrument ReadInstrument(std::uint8_t number) const;
    std::uint8_t ReadOrder(std::uint8_t position) const;
    bool PatternInModule(std::uint8_t pattern) const;

    machine::Pc& pc_;
    machine::Console& console_;
    const std::uint8_t* module_ = nullptr;
    std::size_t size_ = 0;

    bool playing_ = false;
    bool hook_made_ = false;
    machine::InterruptVector hook_;
    machine::InterruptVector kept_vector_;

    bool fading_ = false;  // the one flag the foreground sets while the hook runs
    std::uint8_t fade_step_ = 0;

    bool arrangement_over_ = false;  // no position leads to a pattern: nothing more to play
    std::uint8_t position_ = 0;
    std::uint8_t pattern_ = 0;
    std::uint8_t row_ = 0;
    std::uint8_t speed_ = kStartSpeed;
    std::uint8_t ticks_left_ = 0;  // in the current row
    std::uint8_t fade_in_ = 0;     // steps left of the 03 effect's ramp
    bool rhythm_ = false;
    std::uint8_t rhythm_register_ = 0;  // BDh as last written
    std::array<Channel, kChannels> channels_{};
};

}  // namespace retrace::music
