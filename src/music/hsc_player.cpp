#include "music/hsc_player.h"

#include <algorithm>
#include <string>

namespace retrace::music {
namespace {

using machine::kPortOplAddress;
using machine::kPortOplData;

// OPL2 registers (machine/opl2.h). Operator registers are base + operator offset; the
// modulator is the first operator of a channel, the carrier the one 3 above it.
using machine::kOplCarrier;
constexpr std::uint8_t kRegTest = machine::kOplRegTest;
constexpr std::uint8_t kWaveSelectEnable = machine::kOplWaveSelectEnable;
constexpr std::uint8_t kRegCsmKeySplit = machine::kOplRegCsmKeySplit;
constexpr std::uint8_t kKeySplit = 0x80;
constexpr std::uint8_t kRegModulatorChar = machine::kOplRegCharacter;
constexpr std::uint8_t kRegCarrierChar = kRegModulatorChar + kOplCarrier;
constexpr std::uint8_t kRegModulatorLevel = machine::kOplRegLevel;
constexpr std::uint8_t kRegCarrierLevel = kRegModulatorLevel + kOplCarrier;
constexpr std::uint8_t kRegModulatorAttack = machine::kOplRegAttackDecay;
constexpr std::uint8_t kRegCarrierAttack = kRegModulatorAttack + kOplCarrier;
constexpr std::uint8_t kRegModulatorSustain = machine::kOplRegSustainRelease;
constexpr std::uint8_t kRegCarrierSustain = kRegModulatorSustain + kOplCarrier;
constexpr std::uint8_t kRegFnumLow = machine::kOplRegFnumLow;
constexpr std::uint8_t kRegKeyBlock = machine::kOplRegKeyOnBlock;
constexpr std::uint8_t kRegRhythm = machine::kOplRegRhythm;
constexpr std::uint8_t kRegFeedback = machine::kOplRegFeedback;
constexpr std::uint8_t kRegModulatorWave = machine::kOplRegWave;
constexpr std::uint8_t kRegCarrierWave = kRegModulatorWave + kOplCarrier;
constexpr std::uint8_t kFirstClearedRegister = machine::kOplRegCharacter;
constexpr std::uint8_t kLastClearedRegister = machine::kOplRegWave - 1;

constexpr const auto& kOperatorOffset = machine::kOplOperatorOffset;

constexpr std::uint8_t kKeyOn = machine::kOplKeyOn;
constexpr std::uint8_t kBlockShift = 2;
constexpr std::uint8_t kFnumHighMask = 0x03;
constexpr std::uint8_t kKslMask = 0xC0;
constexpr std::uint8_t kLevelMask = 0x3F;
constexpr std::uint8_t kLevelShift = 2;  // effect operands 0-15 are levels 0-60
constexpr std::uint8_t kConnectionAdditive = 0x01;
constexpr std::uint8_t kFeedbackShift = 1;

// Rhythm mode: BDh bit 5, and the drums the player strikes on channels 6, 7 and 8.
constexpr std::uint8_t kRhythmOn = 0x20;
constexpr int kFirstDrumChannel = 6;
constexpr std::array<std::uint8_t, 3> kDrumBit = {0x10, 0x01, 0x02};  // bass drum, hi-hat, cymbal
constexpr int kHiHatChannel = 7;                                      // its modulator is the hi-hat
constexpr int kTomTomChannel = 8;  // its modulator is the tom-tom

// Instrument record bytes.
using formats::hsc::kInsCarrierAttack;
using formats::hsc::kInsCarrierChar;
using formats::hsc::kInsCarrierLevel;
using formats::hsc::kInsCarrierSustain;
using formats::hsc::kInsCarrierWave;
using formats::hsc::kInsFeedback;
using formats::hsc::kInsFineTune;
using formats::hsc::kInsModulatorAttack;
using formats::hsc::kInsModulatorChar;
using formats::hsc::kInsModulatorLevel;
using formats::hsc::kInsModulatorSustain;
using formats::hsc::kInsModulatorWave;
constexpr std::uint8_t kFineTuneShift = 4;
// The module keeps the two KSL bits of a level byte the other way round when bit 6 is set.
constexpr std::uint8_t kKslSwapTest = 0x40;
constexpr std::uint8_t kKslSwapFlip = 0x80;

// Cells.
constexpr std::uint8_t kSetInstrument = formats::hsc::kInstrumentCell;  // the effect byte names it
constexpr std::uint8_t kHighestNote = 96;  // 8 octaves of 12; above that a note keys off
constexpr int kSemitones = 12;
// A slide holds the F-number inside the chip's 10 bits; the block stays.
constexpr int kHighestFnum = 0x3FF;
constexpr std::array<std::uint16_t, kSemitones> kSemitoneFnum = {363, 385, 408, 432, 458, 485,
                                                                 514, 544, 577, 611, 647, 686};

// Effects: high nibble, low nibble the operand.
constexpr std::uint8_t kEffectControl = 0x0;
constexpr std::uint8_t kControlBreak = 0x1;
constexpr std::uint8_t kControlFadeIn = 0x3;
constexpr std::uint8_t kControlRhythmOn = 0x5;
constexpr std::uint8_t kControlRhythmOff = 0x6;
constexpr std::uint8_t kEffectSlideUp = 0x1;
constexpr std::uint8_t kEffectSlideDown = 0x2;
constexpr std::uint8_t kEffectFeedback = 0x6;
constexpr std::uint8_t kEffectCarrierLevel = 0xA;
constexpr std::uint8_t kEffectModulatorLevel = 0xB;
constexpr std::uint8_t kEffectInstrumentLevel = 0xC;
constexpr std::uint8_t kEffectPositionJump = 0xD;
constexpr std::uint8_t kEffectSpeed = 0xF;

// The fade-in ramp: 31 rows, the levels of every voice going 62, 60, ... 2.
constexpr std::uint8_t kFadeInSteps = 31;
constexpr std::uint8_t kFadeInLevelPerStep = 2;

// Following jumps from one position: a list of 50 positions cannot take more steps than this
// without repeating itself.
constexpr int kMaxOrderSteps = 2 * kPlayedPositions + 2;

}  // namespace

void HscPlayer::HscInit(std::span<const std::string> args) {
    if (!args.empty() && args.back() == kCreditSwitch) {
        console_.WriteLn(std::string("- ") + std::string(kCreditText));
    }
}

void HscPlayer::HscPlay(const std::uint8_t* module, std::size_t size) {
    HscStop();
    module_ = module;
    size_ = module ? size : 0;
    fading_ = false;
    fade_step_ = 0;
    arrangement_over_ = false;
    position_ = 0;
    pattern_ = 0;
    row_ = 0;
    speed_ = kStartSpeed;
    ticks_left_ = 1;
    fade_in_ = 0;
    rhythm_ = false;
    rhythm_register_ = 0;
    channels_ = {};

    Write(kRegTest, kWaveSelectEnable);
    Write(kRegCsmKeySplit, kKeySplit);
    Write(kRegRhythm, rhythm_register_);
    for (int ch = 0; ch < kChannels; ++ch) SetInstrument(ch, static_cast<std::uint8_t>(ch));

    if (!hook_made_) {
        hook_ = pc_.MakeVector([this] { TimerTickHook(); });
        hook_made_ = true;
    }
    kept_vector_ = pc_.DosGetVector(kTimerTickVector);
    pc_.DosSetVector(kTimerTickVector, hook_);
    playing_ = true;
}

void HscPlayer::HscFadeOut() {
    fading_ = true;
}

void HscPlayer::HscStop() {
    if (!playing_) return;
    pc_.DosSetVector(kTimerTickVector, kept_vector_);
    playing_ = false;
    for (int ch = 0; ch < kChannels; ++ch) {
        Write(static_cast<std::uint8_t>(kRegKeyBlock + ch),
              channels_[ch].key_block & static_cast<std::uint8_t>(~kKeyOn));
    }
    for (int reg = kFirstClearedRegister; reg <= kLastClearedRegister; ++reg) {
        Write(static_cast<std::uint8_t>(reg), 0);
    }
}

// Runs inside the timer interrupt. The tick is not passed on to the vector kept by HscPlay.
void HscPlayer::TimerTickHook() {
    if (!arrangement_over_ && --ticks_left_ == 0) {
        PlayRow();
        ticks_left_ = speed_;
    }
    if (fading_ && fade_step_ < kFadeSilent) {
        ++fade_step_;
        for (int ch = 0; ch < kChannels; ++ch) {
            WriteCarrier(ch);
            if (ModulatorSounds(ch)) WriteModulator(ch);
        }
    }
}

// Each channel of the row in turn: an instrument cell only sets the instrument; otherwise the
// effect, then the fade-in's levels, then the note. Flow effects act after the whole row.
void HscPlayer::PlayRow() {
    if (!EnterPlayablePosition()) {
        arrangement_over_ = true;
        return;
    }
    const std::uint8_t* cells =
        module_ + kPatternOffset + pattern_ * kPatternBytes + row_ * kRowBytes;
    bool leave_pattern = false;
    bool jump = false;
    std::uint8_t jump_position = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        const std::uint8_t note = cells[ch * kCellBytes];
        const std::uint8_t effect = cells[ch * kCellBytes + 1];
        Channel& c = channels_[ch];
        if (note & kSetInstrument) {
            SetInstrument(ch, effect);
            continue;
        }
        const Instrument ins = ReadInstrument(c.instrument);
        const bool plays = note >= 1 && note <= kHighestNote;
        if (plays) {
            const int n = note - 1;
            c.fnum = static_cast<std::uint16_t>(kSemitoneFnum[n % kSemitones] +
                                                (ins[kInsFineTune] >> kFineTuneShift));
        }
        const std::uint8_t operand = effect & 0x0F;
        const std::uint8_t level = static_cast<std::uint8_t>(operand << kLevelShift);
        switch (effect >> 4) {
            case kEffectControl:
                if (operand == kControlBreak) leave_pattern = true;
                if (operand == kControlFadeIn) fade_in_ = kFadeInSteps;
                if (operand == kControlRhythmOn) rhythm_ = true;
                if (operand == kControlRhythmOff) rhythm_ = false;
                break;
            case kEffectSlideUp:
                c.fnum = static_cast<std::uint16_t>(std::min(c.fnum + operand, kHighestFnum));
                if (note == 0) WriteFrequency(ch);
                break;
            case kEffectSlideDown:
                c.fnum = static_cast<std::uint16_t>(std::max(c.fnum - operand, 0));
                if (note == 0) WriteFrequency(ch);
                break;
            case kEffectFeedback:
                Write(static_cast<std::uint8_t>(kRegFeedback + ch),
                      static_cast<std::uint8_t>((ins[kInsFeedback] & kConnectionAdditive) |
                                                operand << kFeedbackShift));
                break;
            case kEffectCarrierLevel:
                c.carrier_level = (ins[kInsCarrierLevel] & kKslMask) | level;
                WriteCarrier(ch);
                break;
            case kEffectModulatorLevel:
                c.modulator_level = (ins[kInsModulatorLevel] & kKslMask) | level;
                WriteModulator(ch);
                break;
            case kEffectInstrumentLevel:
                c.carrier_level = (ins[kInsCarrierLevel] & kKslMask) | level;
                WriteCarrier(ch);
                if (ins[kInsFeedback] & kConnectionAdditive) {
                    c.modulator_level = (ins[kInsModulatorLevel] & kKslMask) | level;
                    WriteModulator(ch);
                }
                break;
            case kEffectPositionJump:
                jump = true;
                jump_position = operand;
                leave_pattern = true;
                break;
            case kEffectSpeed:
                speed_ = static_cast<std::uint8_t>(operand + 1);
                break;
            default:
                break;  // 3x-5x, 7x-9x and Ex do nothing
        }
        if (fade_in_ > 0) {
            const std::uint8_t ramp = static_cast<std::uint8_t>(fade_in_ * kFadeInLevelPerStep);
            c.carrier_level = (ins[kInsCarrierLevel] & kKslMask) | ramp;
            c.modulator_level =
                (ins[kInsFeedback] & kConnectionAdditive)
                    ? static_cast<std::uint8_t>((ins[kInsModulatorLevel] & kKslMask) | ramp)
                    : ins[kInsModulatorLevel];
            WriteCarrier(ch);
            WriteModulator(ch);
        }
        if (plays) {
            PlayNote(ch, note);
        } else if (note != 0) {
            KeyOff(ch);
        }
    }
    if (fade_in_ > 0) --fade_in_;

    ++row_;
    if (leave_pattern || row_ == kRowsPerPattern) {
        // A position jump names the position before the one that plays next.
        position_ = static_cast<std::uint8_t>((jump ? jump_position : position_) + 1);
        row_ = 0;
    }
}

// Moves from the current position to the first one that names a pattern inside the module,
// following jumps, and from an end back to position 0. False when none does.
bool HscPlayer::EnterPlayablePosition() {
    for (int step = 0; step < kMaxOrderSteps; ++step) {
        if (position_ >= kPlayedPositions) position_ = 0;
        const std::uint8_t entry = ReadOrder(position_);
        if (entry <= kHighestPattern && PatternInModule(entry)) {
            pattern_ = entry;
            return true;
        }
        if (entry >= kOrderJump && entry <= kHighestJump) {
            position_ = entry & static_cast<std::uint8_t>(~kOrderJump);
        } else {
            position_ = 0;
        }
    }
    return false;
}

// Key off, then the record in the order the chip wants it, the levels last.
void HscPlayer::SetInstrument(int channel, std::uint8_t number) {
    Channel& c = channels_[channel];
    c.instrument = number;
    const Instrument ins = ReadInstrument(number);
    const std::uint8_t op = kOperatorOffset[channel];
    const auto reg = [op](std::uint8_t base) { return static_cast<std::uint8_t>(base + op); };
    Write(static_cast<std::uint8_t>(kRegKeyBlock + channel), 0);
    Write(static_cast<std::uint8_t>(kRegFeedback + channel), ins[kInsFeedback]);
    Write(reg(kRegCarrierChar), ins[kInsCarrierChar]);
    Write(reg(kRegModulatorChar), ins[kInsModulatorChar]);
    Write(reg(kRegCarrierAttack), ins[kInsCarrierAttack]);
    Write(reg(kRegModulatorAttack), ins[kInsModulatorAttack]);
    Write(reg(kRegCarrierSustain), ins[kInsCarrierSustain]);
    Write(reg(kRegModulatorSustain), ins[kInsModulatorSustain]);
    Write(reg(kRegCarrierWave), ins[kInsCarrierWave]);
    Write(reg(kRegModulatorWave), ins[kInsModulatorWave]);
    c.carrier_level = ins[kInsCarrierLevel];
    c.modulator_level = ins[kInsModulatorLevel];
    WriteCarrier(channel);
    WriteModulator(channel);
}

// In rhythm mode channels 6-8 strike their drum in BDh (bit cleared, then set) instead of
// keying on; a melodic note there writes BDh as it stands.
void HscPlayer::PlayNote(int channel, std::uint8_t note) {
    Channel& c = channels_[channel];
    const int block = (note - 1) / kSemitones;
    Write(static_cast<std::uint8_t>(kRegKeyBlock + channel), 0);
    Write(static_cast<std::uint8_t>(kRegFnumLow + channel), c.fnum & 0xFF);
    const std::uint8_t block_fnum =
        static_cast<std::uint8_t>(block << kBlockShift | ((c.fnum >> 8) & kFnumHighMask));
    const bool drum = rhythm_ && channel >= kFirstDrumChannel;
    c.key_block = drum ? block_fnum : static_cast<std::uint8_t>(kKeyOn | block_fnum);
    Write(static_cast<std::uint8_t>(kRegKeyBlock + channel), c.key_block);
    if (drum) {
        const std::uint8_t bit = kDrumBit[channel - kFirstDrumChannel];
        rhythm_register_ &= static_cast<std::uint8_t>(~bit);
        Write(kRegRhythm, rhythm_register_);
        rhythm_register_ |= kRhythmOn | bit;
        Write(kRegRhythm, rhythm_register_);
    } else if (rhythm_) {
        Write(kRegRhythm, rhythm_register_);
    }
}

void HscPlayer::KeyOff(int channel) {
    Channel& c = channels_[channel];
    c.key_block &= static_cast<std::uint8_t>(~kKeyOn);
    Write(static_cast<std::uint8_t>(kRegKeyBlock + channel), c.key_block);
}

void HscPlayer::WriteFrequency(int channel) {
    Channel& c = channels_[channel];
    c.key_block =
        static_cast<std::uint8_t>((c.key_block & ~kFnumHighMask) | ((c.fnum >> 8) & kFnumHighMask));
    Write(static_cast<std::uint8_t>(kRegFnumLow + channel), c.fnum & 0xFF);
    Write(static_cast<std::uint8_t>(kRegKeyBlock + channel), c.key_block);
}

void HscPlayer::WriteCarrier(int channel) {
    Write(static_cast<std::uint8_t>(kRegCarrierLevel + kOperatorOffset[channel]),
          Faded(channels_[channel].carrier_level));
}

void HscPlayer::WriteModulator(int channel) {
    const std::uint8_t level = channels_[channel].modulator_level;
    Write(static_cast<std::uint8_t>(kRegModulatorLevel + kOperatorOffset[channel]),
          ModulatorSounds(channel) ? Faded(level) : level);
}

// The modulator is heard when the connection is additive, and in rhythm mode as the hi-hat
// (channel 7) and the tom-tom (channel 8); otherwise it shapes the carrier's tone, and fading
// it would change the timbre rather than the loudness.
bool HscPlayer::ModulatorSounds(int channel) const {
    const Instrument ins = ReadInstrument(channels_[channel].instrument);
    if (ins[kInsFeedback] & kConnectionAdditive) return true;
    return (rhythm_register_ & kRhythmOn) &&
           (channel == kHiHatChannel || channel == kTomTomChannel);
}

// Total level is attenuation, 0 loudest, 63 silent: each fade step takes 1/63 of the distance
// that is left to silence off every voice, so all voices reach 63 together.
std::uint8_t HscPlayer::Faded(std::uint8_t level) const {
    const int total = level & kLevelMask;
    const int faded = total + (kFadeSilent - total) * fade_step_ / kFadeSilent;
    return static_cast<std::uint8_t>((level & kKslMask) | faded);
}

void HscPlayer::Write(std::uint8_t reg, std::uint8_t value) {
    pc_.Out(kPortOplAddress, reg);
    pc_.Out(kPortOplData, value);
}

// Numbers 80h-FFh lie past the table: an empty record. The KSL bits are put in the chip's order.
HscPlayer::Instrument HscPlayer::ReadInstrument(std::uint8_t number) const {
    Instrument ins{};
    if (number >= kInstrumentCount) return ins;
    const std::size_t first = number * kInstrumentBytes;
    for (std::size_t i = 0; i < kInstrumentBytes; ++i) {
        if (first + i < size_) ins[i] = module_[first + i];
    }
    for (std::size_t i : {kInsCarrierLevel, kInsModulatorLevel}) {
        if (ins[i] & kKslSwapTest) ins[i] ^= kKslSwapFlip;
    }
    return ins;
}

// An entry past the module's end ends the arrangement.
std::uint8_t HscPlayer::ReadOrder(std::uint8_t position) const {
    constexpr std::uint8_t kEnd = 0xFF;
    const std::size_t at = kOrderOffset + position;
    return at < size_ ? module_[at] : kEnd;
}

bool HscPlayer::PatternInModule(std::uint8_t pattern) const {
    return kPatternOffset + (static_cast<std::size_t>(pattern) + 1) * kPatternBytes <= size_;
}

}  // namespace retrace::music
