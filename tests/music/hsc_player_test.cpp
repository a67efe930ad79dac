// The player on the machine: its hook on int 1Ch, its timing, its fade-out and stop, and what it
// does with modules that would lead a careless player outside the module or into a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hsc_module.h"
#include "player_fixture.h"

namespace retrace::testing {
namespace {

using machine::OplWrite;
using music::kFadeSilent;
using music::kTimerTickVector;

// These are the registers of channel 0. Adding kOperatorOffset gives another channel's, and a
// carrier always lies three above its modulator. The low six bits are the attenuation, so 0 is
// loudest and 63 quietest.
constexpr std::uint8_t kCarrierLevel0 = 0x43, kModulatorLevel0 = 0x40;
// Channel n uses A0h + n for the low eight bits of the F-number. B0h + n holds its top two bits,
// then the block in bits 2-4 and key-on in bit 5.
constexpr std::uint8_t kFnumLow0 = 0xA0, kKeyBlock0 = 0xB0;
constexpr std::uint8_t kKeyOn = 0x20;
// The carrier and modulator level registers of channels 0-8.
constexpr std::uint8_t kOperatorOffset[] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Passing an earlier size of the log as from limits the result to what was written since; the
// order of the writes is kept.
std::vector<OplWrite> WritesTo(const machine::Machine& pc, std::uint8_t reg, std::size_t from = 0) {
    std::vector<OplWrite> out;
    const auto& log = pc.opl().log();
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].reg == reg) out.push_back(log[i]);
    }
    return out;
}

// A note on every channel at row 0, then one on channel 0 at rows 1 and 2.
HscModule ThreeRows() {
    // Channel 0 has a note in each of the three rows, so each row leaves a write to A0h that the
    // timing test can count.
    HscModule m(1);
    for (int ch = 0; ch < music::kChannels; ++ch) m.Cell(0, 0, ch, Note(4, ch));
    m.Cell(0, 1, 0, Note(5, 0)).Cell(0, 2, 0, Note(6, 0));
    return m.Order({0});
}

// ---- the initialiser ---------------------------------------------------------------------------

struct CreditCase {
    std::vector<std::string> args;
    bool shown;
};

class CreditLine : public ::testing::TestWithParam<CreditCase> {};

TEST_P(CreditLine, OnlyWhenTheLastArgumentIsExactlyTheSwitch) {
    PlayerMachine m(SoundCardConfig(true));
    m.console.Init();
    const std::uint32_t tick_vector = m.pc.vector(kTimerTickVector).address;
    m.player.HscInit(GetParam().args);
    std::string screen;
    // The 4000 bytes are 80 x 25 cells, and the step of two skips the attributes. Rows are joined
    // without breaks, so the text is found wherever it stands.
    for (std::size_t i = 0; i < 4000; i += 2)
        screen += static_cast<char>(m.pc.vga().text_memory()[i]);
    const std::string line = "- " + std::string(music::kCreditText);
    EXPECT_EQ(screen.find(line) != std::string::npos, GetParam().shown);
    // The first and last match coincide when there is one line, and both are npos when there is
    // none, so this holds for the hidden cases too.
    EXPECT_EQ(screen.find(line), screen.rfind(line)) << "one line at most";
    EXPECT_TRUE(m.pc.opl().log().empty()) << "the initialiser touches no chip";
    EXPECT_EQ(m.pc.vector(kTimerTickVector).address, tick_vector) << "nor the timer";
}

// The switch must be the whole of the last argument. {"x", "/#"} shows the line while {"/#", "x"}
// does not, and "/#x", "#" and "/#/#" rule out matching by prefix, part or repetition.
INSTANTIATE_TEST_SUITE_P(Arguments, CreditLine,
                         ::testing::Values(CreditCase{{}, false}, CreditCase{{"/#"}, true},
                                           CreditCase{{"/#", "x"}, false},
                                           CreditCase{{"x", "/#"}, true},
                                           CreditCase{{"/#x"}, false}, CreditCase{{"#"}, false},
                                           CreditCase{{"/#/#"}, false}));

// ---- the hook ----------------------------------------------------------------------------------

TEST(HscHook, InstalledByPlayPutBackOnceByStop) {
    PlayerMachine m(SoundCardConfig(true));
    const HscModule tune = ThreeRows();
    const std::uint32_t bios = m.pc.vector(kTimerTickVector).address;
    m.player.HscStop();
    EXPECT_TRUE(m.pc.opl().log().empty()) << "a stop with nothing playing does nothing";

    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    EXPECT_TRUE(m.player.playing());
    EXPECT_NE(m.pc.vector(kTimerTickVector).address, bios);
    // If a second play saved the current vector again, it would save the player's own hook, and
    // the stop below would put that back instead of the BIOS address.
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());  // replaces, does not stack
    m.RunTicks(5);
    m.player.HscStop();
    EXPECT_FALSE(m.player.playing());
    EXPECT_EQ(m.pc.vector(kTimerTickVector).address, bios);
    const std::size_t writes = m.pc.opl().log().size();
    m.player.HscStop();
    EXPECT_EQ(m.pc.opl().log().size(), writes);
    EXPECT_EQ(m.pc.vector(kTimerTickVector).address, bios);
}

TEST(HscHook, EndsTheTickWithoutPassingItOn) {
    PlayerMachine m;
    const HscModule tune = ThreeRows();
    int earlier_handler_runs = 0;
    // This handler goes in before the player, so it is the one HscStop has to bring back. Its
    // counter tells whether a tick gets past the player's hook.
    m.pc.DosSetVector(kTimerTickVector, m.pc.MakeVector([&] { ++earlier_handler_runs; }));
    const std::uint32_t earlier = m.pc.vector(kTimerTickVector).address;
    m.RunTicks(3);
    ASSERT_EQ(earlier_handler_runs, 3);

    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    m.RunTicks(10);
    EXPECT_EQ(earlier_handler_runs, 3);
    m.player.HscStop();
    EXPECT_EQ(m.pc.vector(kTimerTickVector).address, earlier);
    m.RunTicks(2);
    // The count resumes from the three runs before HscPlay: 3 + 2 = 5, with none from the ten
    // ticks in between.
    EXPECT_EQ(earlier_handler_runs, 5);
}

TEST(HscHook, FirstRowOnTheNextTickThenTwoTicksPerRow) {
    PlayerMachine m(SoundCardConfig(true));
    const HscModule tune = ThreeRows();
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    // The set-up may write B0h, but not with the key-on bit, so nothing sounds before the first
    // tick.
    for (const OplWrite& w : WritesTo(m.pc, kKeyBlock0)) EXPECT_EQ(w.value & kKeyOn, 0);
    EXPECT_TRUE(WritesTo(m.pc, kFnumLow0).empty()) << "the set-up plays no note";

    std::vector<std::uint64_t> note_ticks;
    for (std::uint64_t tick = 1; tick <= 6; ++tick) {
        // Taking the log size before each tick ties a note to the tick that wrote it. Rows 0, 1
        // and 2 fall on ticks 1, 3 and 5, and the ticks between them write no F-number.
        const std::size_t before = m.pc.opl().log().size();
        m.RunTicks(1);
        if (!WritesTo(m.pc, kFnumLow0, before).empty()) note_ticks.push_back(tick);
    }
    EXPECT_EQ(note_ticks, (std::vector<std::uint64_t>{1, 3, 5}));
    EXPECT_EQ(m.player.speed(), music::kStartSpeed);
}

// The module is read in place while it plays: a row changed before it is reached is heard.
TEST(HscHook, ReadsTheModuleInPlace) {
    PlayerMachine m;
    HscModule tune = ThreeRows();
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    m.RunTicks(1);
    // Row 0 has been played and row 2 is due on tick 5, the last of the four run next. The cell is
    // overwritten inside the same buffer; the player holds on to that memory, so it must stay in
    // place while the tune plays.
    tune.Cell(0, 2, 0, Note(1, 9));  // 611 = 263h
    m.RunTicks(4);
    EXPECT_EQ(m.registers()[kFnumLow0], 0x63);
    EXPECT_EQ(m.registers()[kKeyBlock0], kKeyOn | 1 << 2 | 0x02);
}

// ---- stop, fade-out, restart -------------------------------------------------------------------

TEST(HscStop, PutsTheVectorBackBeforeKeyingOffAndClearing) {
    PlayerMachine m(SoundCardConfig(true));
    const HscModule tune = ThreeRows();
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    m.RunTicks(4);
    const std::size_t before = m.pc.opl().log().size();
    const machine::Time stop_at = m.pc.now();
    m.player.HscStop();
    const auto& log = m.pc.opl().log();
    // At least nine key-offs and the 192 registers from 20h to DFh are expected. The assert also
    // keeps the indexing below inside the log.
    ASSERT_GE(log.size() - before, 9u + 0xC0);
    for (int ch = 0; ch < music::kChannels; ++ch) {
        EXPECT_EQ(log[before + ch].reg, kKeyBlock0 + ch);
        EXPECT_EQ(log[before + ch].value & kKeyOn, 0) << "channel " << ch;
        // Putting the vector back takes time on the machine, so a first key-off later than stop_at
        // shows that the service came first. In the other order a tick could still start a note
        // during the clearing.
        EXPECT_GT(log[before + ch].at, stop_at) << "after the vector service";
    }
    for (int reg = 0x20; reg <= 0xDF; ++reg) EXPECT_EQ(m.registers()[reg], 0) << reg;
    EXPECT_EQ(m.registers()[0x01], 0x20) << "outside 20h-DFh nothing is cleared";
}

// Channels 0-4 play FM voices, 5-8 additive ones, at different levels.
HscModule HeldChord() {
    // Bit 0 of the feedback byte selects additive mode, where the modulator is heard directly.
    // Carrier levels run from 0 to 48 and modulator levels from 20 to 28, so each has room to fall
    // before 63.
    HscModule m(1);
    for (int i = 0; i < music::kChannels; ++i) {
        InstrumentRecord r;
        r.feedback = static_cast<std::uint8_t>(i >= 5 ? 0x01 : 0x00);
        r.carrier_level = static_cast<std::uint8_t>(0x80 | i * 6);  // KSL bits kept by the fade
        r.modulator_level = static_cast<std::uint8_t>(0x00 | (20 + i));
        m.Instrument(i, r);
        m.Cell(0, 0, i, Note(4, i));
    }
    return m.Order({0});
}

// Step 0 gives the level itself and step 63 gives 63, whatever the start, so loud and quiet voices
// fall silent on the same tick. The division truncates: level 12 at step 30 is 12 + 51 x 30 / 63 =
// 36.
int Faded(int level, int step) {
    return level + (kFadeSilent - level) * step / kFadeSilent;
}

TEST(HscFadeOut, EveryVoiceFallsInProportionToSilenceIn63Ticks) {
    PlayerMachine m(SoundCardConfig(true));
    const HscModule tune = HeldChord();
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    m.RunTicks(2);
    const std::size_t writes = m.pc.opl().log().size();
    m.player.HscFadeOut();
    EXPECT_EQ(m.pc.opl().log().size(), writes) << "the fade starts at the next tick";
    EXPECT_EQ(m.player.fade_step(), 0);
    // Seven ticks past the end check that the step and the levels hold at 63 and do not wrap into
    // the KSL bits.
    for (int step = 1; step <= 70; ++step) {
        m.RunTicks(1);
        const int expected = std::min(step, int{kFadeSilent});
        ASSERT_EQ(m.player.fade_step(), expected);
        for (int ch = 0; ch < music::kChannels; ++ch) {
            const std::uint8_t carrier = m.registers()[kCarrierLevel0 + kOperatorOffset[ch]];
            const std::uint8_t modulator = m.registers()[kModulatorLevel0 + kOperatorOffset[ch]];
            EXPECT_EQ(carrier, 0x80 | Faded(ch * 6, expected)) << "channel " << ch;
            EXPECT_EQ(modulator, ch >= 5 ? Faded(20 + ch, expected) : 20 + ch)
                << "channel " << ch << ": an FM modulator keeps its level (it sets the tone)";
        }
    }
    // By now 72 ticks have run, which at two ticks a row is 36 rows, comfortably past 30.
    EXPECT_GT(m.player.row(), 30) << "the tune runs on through the fade";
}

TEST(HscFadeOut, PlayMidFadeStartsTheNewTuneAtFullVolume) {
    PlayerMachine m;
    const HscModule tune = HeldChord();
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    m.player.HscFadeOut();
    m.RunTicks(30);
    ASSERT_EQ(m.player.fade_step(), 30);
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    EXPECT_EQ(m.player.fade_step(), 0);
    EXPECT_EQ(m.player.position(), 0);
    EXPECT_EQ(m.player.row(), 0);
    // No tick has run since HscPlay, so these levels come from its set-up alone.
    for (int ch = 0; ch < music::kChannels; ++ch) {
        EXPECT_EQ(m.registers()[kCarrierLevel0 + kOperatorOffset[ch]], 0x80 | ch * 6);
    }
    // Five ticks are enough to tell: a fade still running would have reached step 5.
    m.RunTicks(5);
    EXPECT_EQ(m.player.fade_step(), 0) << "the old fade does not carry over";
}

// In rhythm mode the hi-hat and the tom-tom sound from the modulators of channels 7 and 8.
TEST(HscFadeOut, FadesTheDrumModulatorsInRhythmMode) {
    PlayerMachine m;
    HscModule tune(1);
    for (int ch = 6; ch < 9; ++ch) {
        InstrumentRecord r;
        r.modulator_level = 10;
        tune.Instrument(ch, r);
    }
    // Effect 05h in row 0 switches to rhythm mode before the drum notes of row 1. Three ticks play
    // both rows, so the fade starts with the drums already struck.
    tune.Cell(0, 0, 0, 0, 0x05).Cell(0, 1, 6, Note(3, 0)).Cell(0, 1, 7, Note(5, 0));
    tune.Cell(0, 1, 8, Note(5, 2)).Order({0});
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    m.RunTicks(3);
    m.player.HscFadeOut();
    m.RunTicks(kFadeSilent);
    EXPECT_EQ(m.registers()[kModulatorLevel0 + 0x10], 10) << "the bass drum's modulator is FM";
    // The feedback byte of these instruments has bit 0 clear, so by that bit alone both modulators
    // would count as FM and stay at 10. The rhythm mode has to decide here. Offsets 10h, 11h and
    // 12h belong to channels 6, 7 and 8.
    EXPECT_EQ(m.registers()[kModulatorLevel0 + 0x11], kFadeSilent);
    EXPECT_EQ(m.registers()[kModulatorLevel0 + 0x12], kFadeSilent);
}

// ---- modules that must neither hang the player nor send it outside the module ---------------

struct ArrangementCase {
    const char* name;
    std::vector<std::uint8_t> order;
    std::size_t size_cut;             // bytes taken off the end of a three-pattern module
    std::vector<int> patterns_heard;  // in order, over the first rows played (one row each)
};

// GoogleTest finds this by the argument's type, so a failure names the case instead of dumping its
// bytes.
void PrintTo(const ArrangementCase& c, std::ostream* os) {
    *os << c.name;
}

class Arrangements : public ::testing::TestWithParam<ArrangementCase> {};

// F-numbers of C, C# and D: 363 (16Bh), 385 (181h), 408 (198h); their low bytes name the pattern.
constexpr std::uint8_t kPatternNoteLow[] = {0x6B, 0x81, 0x98};

// Pattern p has note p + 1 on channel 0 in row 0 and breaks there, so each row played names its
// pattern in A0h.
TEST_P(Arrangements, PlayTheReachablePatternsOrNothing) {
    const ArrangementCase& c = GetParam();
    HscModule tune(3);
    for (int p = 0; p < 3; ++p) tune.Cell(p, 0, 0, static_cast<std::uint8_t>(p + 1), 0x01);
    for (std::size_t i = 0; i < music::kOrderBytes; ++i) {
        tune.OrderEntry(static_cast<int>(i), i < c.order.size() ? c.order[i] : kEnd);
    }
    std::vector<std::uint8_t> bytes = tune.bytes();
    // The cut starts at the end of the module: one byte makes pattern 2 incomplete, three
    // patterns' worth leaves none, and 40 more bytes shorten the order list as well.
    bytes.resize(bytes.size() - c.size_cut);
    PlayerMachine m(SoundCardConfig(true));
    m.player.HscPlay(bytes.data(), bytes.size());
    // A row lasts two ticks and each pattern breaks after one row, so this covers the expected
    // patterns with eight ticks to spare.
    m.RunTicks(2 * c.patterns_heard.size() + 8);
    std::vector<int> heard;
    for (const OplWrite& w : WritesTo(m.pc, kFnumLow0)) {
        // The position in kPatternNoteLow is the pattern number; a value that is not in the table
        // is passed over.
        const auto* p = std::find(std::begin(kPatternNoteLow), std::end(kPatternNoteLow), w.value);
        if (p != std::end(kPatternNoteLow)) heard.push_back(static_cast<int>(p - kPatternNoteLow));
    }
    heard.resize(std::min(heard.size(), c.patterns_heard.size()));
    EXPECT_EQ(heard, c.patterns_heard);
    EXPECT_TRUE(m.player.playing()) << "the hook stays until HscStop";
}

// An entry with bit 7 set jumps to the position in its low bits, and FFh goes back to position 0.
// In {0, 82h, 83h, 2, FFh} position 1 leads to 2, then to 3, so patterns 0 and 2 alternate. An
// entry whose pattern is not wholly in the module acts like the end of the list: {2, 9, 1} repeats
// pattern 2 and does not reach 1. Lists that lead to no pattern must still let each tick return.
INSTANTIATE_TEST_SUITE_P(
    Orders, Arrangements,
    ::testing::Values(ArrangementCase{"EndAtPositionZero", {kEnd}, 0, {}},
                      ArrangementCase{"JumpToItself", {0x80}, 0, {}},
                      ArrangementCase{"JumpCycle", {0x81, 0x80}, 0, {}},
                      ArrangementCase{"NoPatternInTheModule", {0, 1}, 3 * music::kPatternBytes, {}},
                      ArrangementCase{
                          "ShorterThanTheOrderList", {0}, 3 * music::kPatternBytes + 40, {}},
                      ArrangementCase{"JumpOntoAJump", {0, 0x82, 0x83, 2, kEnd}, 0, {0, 2, 0, 2}},
                      ArrangementCase{"JumpOntoAnEnd", {1, 0x83, 2, kEnd}, 0, {1, 1, 1}},
                      ArrangementCase{"PatternCutShort", {0, 1, 2}, 1, {0, 1, 0, 1}},
                      ArrangementCase{"PatternPastTheModule", {2, 0x09, 1}, 0, {2, 2, 2}},
                      ArrangementCase{"JumpAtPositionZero", {0x82, 0, 1, kEnd}, 0, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HscModuleBounds, ShortModuleSetsWhatItHasAndZeroForTheRest) {
    HscModule tune(0);
    InstrumentRecord r;
    r.carrier_char = 0x31;
    r.feedback = 0x0B;
    r.carrier_wave = 0x02;
    tune.Instrument(1, r);
    std::vector<std::uint8_t> bytes = tune.bytes();
    // That is 12 bytes of instrument 0 and the first nine of instrument 1, the ninth being the
    // feedback.
    bytes.resize(music::kInstrumentBytes + 9);  // instrument 1 stops after its feedback byte
    PlayerMachine m;
    m.player.HscPlay(bytes.data(), bytes.size());
    m.RunTicks(4);
    // Registers 24h, C1h and E4h belong to channel 1, which starts with instrument 1. Register 25h
    // is the carrier of channel 2, whose record lies wholly past the end.
    EXPECT_EQ(m.registers()[0x24], 0x31);
    EXPECT_EQ(m.registers()[0xC1], 0x0B);
    EXPECT_EQ(m.registers()[0xE4], 0) << "waveform bytes past the end read as zero";
    EXPECT_EQ(m.registers()[0x25], 0);
    // With a size of 0 there is no byte to read, not even an order entry, yet the player still
    // counts as playing.
    m.player.HscPlay(nullptr, 0);
    m.RunTicks(4);
    EXPECT_TRUE(m.player.playing());
}

TEST(HscInstruments, NumbersPastTheTableSetAnEmptyRecord) {
    HscModule tune = ThreeRows();
    InstrumentRecord full;
    full.carrier_level = 0x12;
    for (int i = 0; i < 128; ++i) tune.Instrument(i, full);
    // Note byte 80h makes the effect byte an instrument number, here 133, while the table ends at
    // 127. Taken as an offset, 133 x 12 = 1,596 would read pattern data as an instrument; masked
    // to seven bits it would pick record 5. Both would leave values other than zero.
    tune.Cell(0, 1, 3, 0x80, 0x85);
    PlayerMachine m;
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    m.RunTicks(3);
    // The bases come in pairs, modulator and carrier, for each group of operator registers.
    for (std::uint8_t base : {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3}) {
        EXPECT_EQ(m.registers()[base + kOperatorOffset[3]], 0) << "register " << int(base);
    }
    EXPECT_EQ(m.registers()[0xC3], 0);
    EXPECT_EQ(m.registers()[kCarrierLevel0 + kOperatorOffset[2]], 0x12) << "the others keep theirs";
}

// ---- slides ------------------------------------------------------------------------------------

struct SlideCase {
    const char* name;
    std::uint8_t note;  // at row 0, or 0 for none
    std::uint8_t effect;
    int rows;  // of the effect, from row 1
    std::uint8_t fnum_low, key_block;
};

void PrintTo(const SlideCase& c, std::ostream* os) {
    *os << c.name;
}

class Slides : public ::testing::TestWithParam<SlideCase> {};

TEST_P(Slides, StayInsideTheFnumber) {
    const SlideCase& c = GetParam();
    HscModule tune(1);
    if (c.note) tune.Cell(0, 0, 0, c.note);
    for (int r = 1; r <= c.rows; ++r) tune.Cell(0, r, 0, 0, c.effect);
    tune.Order({0});
    PlayerMachine m;
    m.player.HscPlay(tune.bytes().data(), tune.bytes().size());
    // Row 0 and each effect row take two ticks, so the last slide has been applied when the
    // registers are read.
    m.RunTicks(2 * c.rows + 2);
    EXPECT_EQ(m.registers()[kFnumLow0], c.fnum_low);
    EXPECT_EQ(m.registers()[kKeyBlock0], c.key_block);
}

// The high nibble of the effect is the direction and the low one the step per row. Without the
// limit, 686 + 450 = 1,136 (470h) would spill into the block bits, and 363 - 450 would go below
// zero. In the last case two steps of 3 give 6, with key-on still clear.
INSTANTIATE_TEST_SUITE_P(
    Effects, Slides,
    ::testing::Values(
        // 686 + 15 x 30 holds at 1023; the block stays 7.
        SlideCase{"UpHoldsAtTheTop", Note(7, 11), 0x1F, 30, 0xFF, kKeyOn | 7 << 2 | 3},
        // 363 - 15 x 30 holds at 0.
        SlideCase{"DownHoldsAtZero", Note(2, 0), 0x2F, 30, 0x00, kKeyOn | 2 << 2},
        // Before any note a channel is keyed off in block 0.
        SlideCase{"BeforeTheFirstNote", 0, 0x13, 2, 0x06, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace::testing
