// Compiled modules played by AdPlug's HSC player, the independent reference: instrument fields,
// notes and flow effects must reach the chip the way the score says.
#include <adplug/opl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "render.h"
#include "score.h"
#include "score_fixture.h"

namespace retrace::score {
namespace {

using testing::ScoreText;

// Turns small score texts into HSC modules, lets AdPlug's player run them and compares the outcome
// with values worked out from the score. The register tests go from a ScoreText through Compile to
// PlayTicks, which hands back a RegisterFile: a chip that makes no sound and keeps the last value
// written to each register, with 0 where nothing was written. The pitch test renders samples and
// measures their frequency instead, and the flow test compares the tick counts from FindLoop. Each
// case builds its own score, so no state passes from one to the next.
class RegisterFile : public Copl {
  public:
    void write(int reg, int val) override { regs[reg & 0xFF] = val & 0xFF; }
    // Does nothing, so an init call leaves the register values already written in place.
    void init() override {}
    std::array<int, 256> regs{};
};

// A score with diagnostics is a non-fatal failure, and without a module the result is an empty
// vector. The streamed front() is evaluated only when the check fails, so it never reads an empty
// list.
std::vector<std::uint8_t> Compile(const ScoreText& score) {
    const ParseResult r = ParseScore(score.Text(), "test.score");
    EXPECT_TRUE(r.diagnostics.empty()) << FormatDiagnostic(r.diagnostics.front());
    return r.module ? EncodeHsc(*r.module) : std::vector<std::uint8_t>{};
}

// Every call plays on a fresh, zeroed chip, so a test that wants a later moment calls again with a
// larger tick count.
RegisterFile PlayTicks(const std::vector<std::uint8_t>& hsc, long ticks) {
    RegisterFile chip;
    EXPECT_TRUE(Play(hsc, chip, ticks, [](long) {}));
    return chip;
}

// The result has the indent and syntax of a score line, so it can replace or join the fixture's
// lines whole.
std::string OperatorLine(const char* label, const Operator& o) {
    return std::string("  ") + label + " mult=" + std::to_string(o.mult) +
           " tl=" + std::to_string(o.tl) + " ksl=" + std::to_string(o.ksl) +
           " ar=" + std::to_string(o.ar) + " dr=" + std::to_string(o.dr) +
           " sl=" + std::to_string(o.sl) + " rr=" + std::to_string(o.rr) +
           " wave=" + std::to_string(o.wave) + " am=" + std::to_string(o.am) +
           " vib=" + std::to_string(o.vib) + " egt=" + std::to_string(o.egt) +
           " ksr=" + std::to_string(o.ksr);
}

// The four flags fill bits 7 to 4 and the multiplier the low nibble: mult 1 with only egt set
// gives 21h, and mult 2 with am, vib and ksr set gives D2h.
int Character(const Operator& o) {
    return o.am << 7 | o.vib << 6 | o.egt << 5 | o.ksr << 4 | o.mult;
}

struct VoiceCase {
    Operator modulator;
    Operator carrier;
    int feedback;
    int connection;
};

// GoogleTest finds this by argument lookup and uses it to show the parameter of a failing case, so
// it must stay in the namespace of VoiceCase.
void PrintTo(const VoiceCase& c, std::ostream* os) {
    *os << "feedback " << c.feedback << ", connection " << c.connection;
}

class InstrumentOnChip : public ::testing::TestWithParam<VoiceCase> {};

// Channel 0's operators are at offsets 0 (modulator) and 3 (carrier).
TEST_P(InstrumentOnChip, EveryFieldReachesItsRegister) {
    const VoiceCase& c = GetParam();
    ScoreText score;
    score.Line(ScoreText::kModulatorLine) = OperatorLine("modulator", c.modulator);
    score.Line(ScoreText::kCarrierLine) = OperatorLine("carrier", c.carrier);
    score.Line(ScoreText::kVoiceLine) = "  feedback=" + std::to_string(c.feedback) +
                                        " connection=" + std::to_string(c.connection) +
                                        " finetune=0";
    // The patterns hold only empty cells, so these values must reach channel 0 without any note or
    // instrument cell, within the first tick.
    const RegisterFile chip = PlayTicks(Compile(score), 1);
    const Operator& m = c.modulator;
    const Operator& k = c.carrier;
    EXPECT_EQ(chip.regs[0x20], Character(m));
    EXPECT_EQ(chip.regs[0x23], Character(k));
    EXPECT_EQ(chip.regs[0x40], m.ksl << 6 | m.tl) << "modulator key scale level and level";
    EXPECT_EQ(chip.regs[0x43], k.ksl << 6 | k.tl) << "carrier key scale level and level";
    EXPECT_EQ(chip.regs[0x60], m.ar << 4 | m.dr);
    EXPECT_EQ(chip.regs[0x63], k.ar << 4 | k.dr);
    EXPECT_EQ(chip.regs[0x80], m.sl << 4 | m.rr);
    EXPECT_EQ(chip.regs[0x83], k.sl << 4 | k.rr);
    // Feedback sits in bits 1 to 3 and connection in bit 0, so 5 and 0 give 0Ah. The mask leaves
    // the upper nibble out of the comparison.
    EXPECT_EQ(chip.regs[0xC0] & 0x0F, c.feedback << 1 | c.connection);
    EXPECT_EQ(chip.regs[0xE0], m.wave);
    EXPECT_EQ(chip.regs[0xE3], k.wave);
}

// Modulator and carrier differ within each case, so swapped operators would show. Together the
// cases use all four key scale levels and all four waveforms, and feedback at both 0 and 7.
INSTANTIATE_TEST_SUITE_P(
    Voices, InstrumentOnChip,
    ::testing::Values(
        VoiceCase{
            {1, 20, 1, 15, 4, 6, 8, 0, 0, 0, 1, 0}, {2, 3, 2, 14, 2, 4, 6, 1, 1, 1, 0, 1}, 5, 0},
        VoiceCase{
            {15, 63, 3, 1, 15, 15, 1, 3, 1, 1, 1, 1}, {0, 0, 0, 9, 9, 0, 15, 2, 0, 0, 1, 0}, 7, 1},
        VoiceCase{
            {7, 33, 2, 12, 3, 9, 4, 1, 0, 1, 0, 1}, {4, 40, 3, 8, 7, 3, 2, 3, 1, 0, 1, 1}, 0, 1}));

// An octave of the table runs from C# up to C, which is why C-8 lies in block 7 and C-1 in block
// 0. The fine tune is added to the F-number itself.
TEST(NotesOnChip, NoteNamesBecomeBlockAndFNumberWithTheFineTune) {
    struct Case {
        const char* cell;
        int finetune;
        int fnumber;
        int block;
    };
    const Case cases[] = {
        {"C#0 ..", 0, 363, 0}, {"D-1 ..", 0, 385, 1}, {"A#3 ..", 0, 611, 3},
        {"F-4 ..", 0, 458, 4}, {"C-8 ..", 0, 686, 7}, {"A-5 ..", 9, 577 + 9, 5},
        {"C-1 ..", 0, 686, 0},
    };
    for (const Case& c : cases) {
        ScoreText score;
        score.Line(ScoreText::kVoiceLine) =
            "  feedback=5 connection=0 finetune=" + std::to_string(c.finetune);
        score.SetCell(0, 0, 0, c.cell);
        const RegisterFile chip = PlayTicks(Compile(score), 1);
        EXPECT_EQ(chip.regs[0xA0], c.fnumber & 0xFF) << c.cell;
        // Bit 5 is key-on, the block fills bits 2 to 4 and the top two F-number bits come last.
        // A-5 with fine tune 9 has F-number 586, or 24Ah, so A0h holds 4Ah and B0h holds 36h.
        EXPECT_EQ(chip.regs[0xB0], 0x20 | c.block << 2 | c.fnumber >> 8) << c.cell;
    }
}

// The frequency of a steady tone from its rising zero crossings, each placed between its two
// samples; the first `skip` samples (the attack) are left out.
double MeasuredHz(const std::vector<std::int16_t>& s, int sample_rate, std::size_t skip) {
    // A negative value means no crossing yet; real positions are never below 0.
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t i = skip + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // Linear interpolation: samples -100 and 300 cross a quarter of the way, at i - 1 +
            // 0.25. The divisor cannot be 0, since the first sample is negative and the second is
            // not.
            const double at = static_cast<double>(i - 1) + s[i - 1] / double(s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods. Fewer than two give 0 Hz, whose logarithm is minus
    // infinity, so a silent rendering fails the lower bound in the pitch test.
    return crossings < 2 ? 0 : (crossings - 1) * sample_rate / (last - first);
}

// A written note sounds at its name's pitch on the chip's own rate: the format's table sounds a
// semitone above its own names and about 9 cents flat, and a fine tune of 3 (the tunes' own)
// brings it to A = 440 Hz; without it the note is still the written one, just flat.
TEST(NotesOnChip, AWrittenNoteSoundsAtItsPitch) {
    constexpr int kChipRate = 49716;  // 14.318 MHz / 4 / 72: one sample per OPL2 cycle
    struct Case {
        const char* cell;
        int finetune;
        double hz;
        double lowest_cents, highest_cents;
    };
    // A-4 has F-number 577 in block 4, and 577 * 49716 / 65536 is 437.7 Hz, about 9 cents flat;
    // fine tune 3 makes it 580 and 439.99 Hz. The same 3 steps are worth about 14 cents on C# but
    // under 8 on C, as C's F-number is larger.
    const Case cases[] = {
        {"A-4 ..", 3, 440.0, -3, 3},    {"A-3 ..", 3, 220.0, -3, 3},  {"D-3 ..", 3, 146.832, -5, 5},
        {"C-6 ..", 3, 1046.502, -5, 5}, {"C#2 ..", 3, 69.296, -5, 5}, {"A-4 ..", 0, 440.0, -12, -6},
    };
    for (const Case& c : cases) {
        ScoreText score;
        score.Line(ScoreText::kModulatorLine) =  // silent: the carrier's pure sine alone
            "  modulator mult=1 tl=63 ksl=0 ar=15 dr=0 sl=0 rr=8 wave=0 am=0 vib=0 egt=1 ksr=0";
        score.Line(ScoreText::kCarrierLine) =
            "  carrier   mult=1 tl=0 ksl=0 ar=15 dr=0 sl=0 rr=6 wave=0 am=0 vib=0 egt=1 ksr=0";
        score.Line(ScoreText::kVoiceLine) =
            "  feedback=0 connection=0 finetune=" + std::to_string(c.finetune);
        score.SetCell(0, 0, 0, c.cell);
        const std::vector<std::int16_t> tone = Render(Compile(score), 36, kChipRate);  // 2 s
        // There are 1200 cents to an octave, and negative means flat. The first fifth of a second
        // is skipped.
        const double cents = 1200 * std::log2(MeasuredHz(tone, kChipRate, kChipRate / 5) / c.hz);
        EXPECT_GE(cents, c.lowest_cents) << c.cell << " fine tune " << c.finetune;
        EXPECT_LE(cents, c.highest_cents) << c.cell << " fine tune " << c.finetune;
    }
}

TEST(NotesOnChip, KeyOffAndInstrumentCellsSilenceAndReload) {
    ScoreText score;
    score.InsertLine(ScoreText::kOrderLine, "instrument 01");
    score.InsertLine(ScoreText::kOrderLine + 1,
                     OperatorLine("modulator", {9, 11, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0}));
    score.InsertLine(ScoreText::kOrderLine + 2,
                     OperatorLine("carrier", {5, 6, 0, 7, 8, 9, 10, 0, 0, 0, 0, 0}));
    score.InsertLine(ScoreText::kOrderLine + 3, "  feedback=1 connection=0 finetune=0");
    // SetCell counts lines from the unshifted layout, so it would hit the wrong row here; the
    // lambda below adds the shift itself.
    const int shift = 4;  // the lines added above push every later line down
    auto cell = [&](int row, const std::string& text) {
        std::string& l = score.Line(ScoreText::RowLine(0, row) + shift);
        l.replace(ScoreText::NoteColumn(2) - 1, 6, text);
    };
    cell(0, "D-4 ..");
    cell(1, "^^^ ..");
    cell(2, "I01 ..");
    const std::vector<std::uint8_t> hsc = Compile(score);
    // At two ticks per row, ticks 1, 3 and 5 are the first ticks of rows 0, 1 and 2. Bit 5 of B2h
    // is channel 2's key-on.
    EXPECT_NE(PlayTicks(hsc, 1).regs[0xB2] & 0x20, 0) << "row 0 keys the note on";
    EXPECT_EQ(PlayTicks(hsc, 3).regs[0xB2] & 0x20, 0) << "row 1 keys it off";
    const RegisterFile reloaded = PlayTicks(hsc, 5);
    EXPECT_EQ(reloaded.regs[0x22], 9) << "channel 2's modulator takes instrument 01";
    EXPECT_EQ(reloaded.regs[0x25], 5);
    EXPECT_EQ(reloaded.regs[0x62], 0x12);
}

TEST(FlowOnPlayer, SpeedBreakAndJumpEffectsSetTheTimeline) {
    struct Case {
        const char* name;
        int pattern, row, channel;
        const char* cell;
        long intro_ticks;
        long loop_ticks;
        int loop_position;
    };
    constexpr long kRow = 2;  // ticks per row until a speed effect
    // The fixture plays pattern 0 once and then loops on pattern 1 at position 1. Speed x lasts x
    // + 1 ticks per row, so F3 makes the loop 64 * 4 ticks. A break or jump takes effect after its
    // own row: row 15 leaves 16 rows, row 7 leaves 8.
    const Case cases[] = {
        {"none", 0, 0, 0, "--- ..", 64 * kRow, 64 * kRow, 1},
        {"speed F3 on the loop's first row", 1, 0, 8, "--- F3", 64 * kRow, 64 * 4, 1},
        // The speed outlasts the jump back, so the loop proper starts at row 32.
        {"speed F0 from row 32", 1, 32, 4, "C-4 F0", 64 * kRow + 32 * kRow, 64, 1},
        {"pattern break on row 15", 0, 15, 1, "--- 01", 16 * kRow, 64 * kRow, 1},
        // The reference player goes on at the position after the one Dx names.
        {"position jump D0", 1, 7, 0, "--- D0", 64 * kRow, 8 * kRow, 1},
    };
    for (const Case& c : cases) {
        ScoreText score;
        score.SetCell(c.pattern, c.row, c.channel, c.cell);
        const auto loop = FindLoop(Compile(score));
        // Stops the test here when no loop is found, because the lines below dereference the
        // optional.
        ASSERT_TRUE(loop) << c.name;
        EXPECT_EQ(loop->intro_ticks, c.intro_ticks) << c.name;
        EXPECT_EQ(loop->loop_ticks, c.loop_ticks) << c.name;
        EXPECT_EQ(loop->loop_position, c.loop_position) << c.name;
    }
}

}  // namespace
}  // namespace retrace::score
