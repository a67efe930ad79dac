// The score parser and the HSC encoder and decoder: diagnostics with their positions, the byte
// layout of cells, order list and instrument records, and the round trip through HSC.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "score.h"
#include "score_fixture.h"
#include "score_io.h"

namespace retrace::score {
namespace {

using testing::ScoreText;

// Checks the path from score text to HSC bytes and back. The error cases each damage one line of a
// valid ScoreText and look at the first diagnostic from ParseScore; the encoding tests compile a
// good score and compare single bytes with values worked out by hand. The decoding tests run
// DecodeHsc and FormatScore on compiled bytes and compile the resulting text again, so that a loss
// in any step shows up as a byte difference. This name is the one expected back in the
// diagnostics.
constexpr const char* kFile = "test.score";

// Takes plain text rather than a ScoreText, so that FormatScore's output can be compiled too.
// Without a module it returns an empty vector, which is why tests that index the bytes first
// assert the size.
std::vector<std::uint8_t> Compile(const std::string& text) {
    const ParseResult r = ParseScore(text, kFile);
    EXPECT_TRUE(r.diagnostics.empty()) << FormatDiagnostic(r.diagnostics.front());
    return r.module ? EncodeHsc(*r.module) : std::vector<std::uint8_t>{};
}

// Cells are stored row by row, and the channels of a row lie side by side. Row 17, channel 4 is
// cell 17 * 9 + 4 = 157, so it starts 314 bytes into its pattern.
std::size_t CellOffset(int pattern, int row, int channel) {
    return kPatternsOffset + pattern * kPatternBytes + (row * kChannels + channel) * kCellBytes;
}

// -- diagnostics ------------------------------------------------------------------------------

struct ErrorCase {
    // Also becomes the test's name suffix, so it must be unique and hold only characters
    // GoogleTest accepts in a name.
    const char* name;
    // Receives a fresh, valid score and must leave it with the fault under test as the first one
    // reported.
    std::function<void(ScoreText&)> edit;
    // Line and column count from 1 and refer to the text after the edit.
    int line;
    int column;
    const char* message;  // a part of the expected message
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ScoreErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Only the first diagnostic is compared, so follow-on errors from the same edit do no harm. The
// check for an empty list has to be fatal, because front() is read right after it.
TEST_P(ScoreErrorTest, NamesLineColumnAndReason) {
    const ErrorCase& c = GetParam();
    ScoreText score;
    c.edit(score);
    const ParseResult r = ParseScore(score.Text(), kFile);
    EXPECT_FALSE(r.module.has_value());
    ASSERT_FALSE(r.diagnostics.empty());
    const Diagnostic& d = r.diagnostics.front();
    EXPECT_EQ(d.file, kFile);
    EXPECT_EQ(d.line, c.line);
    EXPECT_EQ(d.column, c.column);
    EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
}

const int kRow5 = ScoreText::RowLine(0, 5);
const int kCh3 = ScoreText::NoteColumn(3);
const int kFx3 = ScoreText::EffectColumn(3);

// The column points at the offending token: the note or the effect within a cell, the entry within
// an order line. A pattern with too few rows has no such token, so its header is named at the
// pattern number. C-0 is refused because the table begins at C#0. A pattern listed only after the
// jump counts as not named.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownNoteLetter", [](ScoreText& s) { s.SetCell(0, 5, 3, "H-4 .."); }, kRow5,
                  kCh3, "unknown note 'H-4'"},
        ErrorCase{"NoSuchSharp", [](ScoreText& s) { s.SetCell(0, 5, 3, "E#4 .."); }, kRow5, kCh3,
                  "unknown note 'E#4'"},
        ErrorCase{"AboveTheTopBlock", [](ScoreText& s) { s.SetCell(0, 5, 3, "C#8 .."); }, kRow5,
                  kCh3, "unknown note 'C#8'"},
        ErrorCase{"BelowTheTable", [](ScoreText& s) { s.SetCell(0, 5, 3, "C-0 .."); }, kRow5, kCh3,
                  "unknown note 'C-0'"},
        ErrorCase{"FeedbackOutOfRange", [](ScoreText& s) { s.SetCell(0, 5, 3, "C-4 6A"); }, kRow5,
                  kFx3, "out of range"},
        ErrorCase{"UnknownEffectNibble", [](ScoreText& s) { s.SetCell(0, 5, 3, "C-4 4F"); }, kRow5,
                  kFx3, "unknown effect 4F"},
        ErrorCase{"UnknownGlobalEffect", [](ScoreText& s) { s.SetCell(0, 5, 3, "C-4 02"); }, kRow5,
                  kFx3, "unknown effect 02"},
        ErrorCase{"EffectNotHex", [](ScoreText& s) { s.SetCell(0, 5, 3, "C-4 G1"); }, kRow5, kFx3,
                  "not '..' or two hex digits"},
        ErrorCase{"InstrumentCellWithEffect", [](ScoreText& s) { s.SetCell(0, 5, 3, "I00 F2"); },
                  kRow5, kFx3, "instrument cell carries no effect"},
        ErrorCase{"UndefinedInstrument", [](ScoreText& s) { s.SetCell(0, 5, 3, "I05 .."); }, kRow5,
                  kCh3, "instrument 05 is not defined"},
        ErrorCase{"PositionJumpPastOrder", [](ScoreText& s) { s.SetCell(0, 5, 3, "--- D7"); },
                  kRow5, kFx3, "order position 7, which holds no entry"},
        ErrorCase{"PatternTooShort", [](ScoreText& s) { s.EraseLine(ScoreText::RowLine(1, 63)); },
                  ScoreText::kPattern1Line, 9, "has 63 rows; a pattern has 64"},
        ErrorCase{"PatternTooLong",
                  [](ScoreText& s) {
                      s.InsertLine(ScoreText::RowLine(0, 63) + 1, ScoreText::EmptyRow(64));
                  },
                  ScoreText::RowLine(0, 63) + 1, 1, "more than 64 rows"},
        ErrorCase{"RowOutOfSequence",
                  [](ScoreText& s) { s.Line(ScoreText::RowLine(0, 9)) = ScoreText::EmptyRow(11); },
                  ScoreText::RowLine(0, 9), 1, "row 11 out of sequence: expected row 9"},
        ErrorCase{"RowWithEightChannels",
                  [](ScoreText& s) {
                      std::string& l = s.Line(kRow5);
                      // Cuts the last cell with its separator. Two digits and eight cells of 9
                      // characters leave 74, so the reported column 75 is just past the end of the
                      // line.
                      l.erase(l.rfind(" |"));
                  },
                  kRow5, 75, "row has 8 channels"},
        ErrorCase{"OrderNamesMissingPattern",
                  [](ScoreText& s) { s.Line(ScoreText::kOrderLine) = "order 0 1 2 jump 1"; },
                  ScoreText::kOrderLine, 11, "names pattern 2, which the score does not define"},
        ErrorCase{"PatternNotInOrderBeforeJump",
                  [](ScoreText& s) { s.Line(ScoreText::kOrderLine) = "order 0 jump 0 1"; },
                  ScoreText::kPattern1Line, 9, "pattern 1 is not named in the order list"},
        ErrorCase{"JumpPastOrder",
                  [](ScoreText& s) { s.Line(ScoreText::kOrderLine) = "order 0 1 jump 9"; },
                  ScoreText::kOrderLine, 16, "holds no entry"},
        ErrorCase{"JumpOntoJump",
                  [](ScoreText& s) { s.Line(ScoreText::kOrderLine) = "order 0 1 jump 2"; },
                  ScoreText::kOrderLine, 16, "not a pattern entry"},
        ErrorCase{"OrderStartsWithJump",
                  [](ScoreText& s) { s.Line(ScoreText::kOrderLine) = "order jump 1 0 1"; },
                  ScoreText::kOrderLine, 12, "order position 0 must name a pattern"},
        ErrorCase{"OrderEntryNotAPattern",
                  [](ScoreText& s) { s.Line(ScoreText::kOrderLine) = "order 0 1 50 jump 1"; },
                  ScoreText::kOrderLine, 11, "order entry '50' is not a pattern 0-49"},
        ErrorCase{"OperatorFieldOutOfRange",
                  [](ScoreText& s) {
                      std::string& l = s.Line(ScoreText::kCarrierLine);
                      // 64 is the first value above the limit. The expected column 23 is that of
                      // the number, not of the field name at column 20.
                      l.replace(l.find("tl=0"), 4, "tl=64");
                  },
                  ScoreText::kCarrierLine, 23, "'carrier.tl' is out of range 0-63"},
        ErrorCase{"UnknownOperatorField",
                  [](ScoreText& s) {
                      std::string& l = s.Line(ScoreText::kModulatorLine);
                      // An unknown field is reported at its name, which begins at column 13,
                      // unlike a value out of range.
                      l.replace(l.find("mult"), 4, "mlt");
                  },
                  ScoreText::kModulatorLine, 13, "unknown operator field 'mlt'"},
        ErrorCase{"MissingField",
                  [](ScoreText& s) {
                      std::string& l = s.Line(ScoreText::kVoiceLine);
                      // A field that is absent has no position of its own, so the error is
                      // expected at the instrument number in the header line.
                      l.erase(l.find(" finetune=0"));
                  },
                  ScoreText::kInstrumentHeaderLine, 12, "lacks finetune"},
        ErrorCase{"PatternDefinedTwice",
                  [](ScoreText& s) { s.Line(ScoreText::kPattern1Line) = "pattern 0"; },
                  ScoreText::kPattern1Line, 9, "pattern 0 is defined twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreDiagnostics, FormatNamesFileLineAndColumn) {
    EXPECT_EQ(FormatDiagnostic({"a.score", 12, 7, "unknown note 'H-4'"}),
              "a.score:12:7: error: unknown note 'H-4'");
    EXPECT_EQ(FormatDiagnostic({"a.score", 0, 0, "the score has no order list"}),
              "a.score: error: the score has no order list");
}

// The two faults lie in different patterns, a bad note and a bad effect, so the parser has to
// carry on past the first. The diagnostics are expected in the order of the text.
TEST(ScoreDiagnostics, ReportsEveryBrokenCellNotJustTheFirst) {
    ScoreText score;
    score.SetCell(0, 1, 0, "X-4 ..");
    score.SetCell(1, 2, 8, "C-4 99");
    const ParseResult r = ParseScore(score.Text(), kFile);
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0].line, ScoreText::RowLine(0, 1));
    EXPECT_EQ(r.diagnostics[1].line, ScoreText::RowLine(1, 2));
    EXPECT_EQ(r.diagnostics[1].column, ScoreText::EffectColumn(8));
}

// -- encoding ---------------------------------------------------------------------------------

TEST(HscEncoding, SizeFollowsTheOrderListAndUnusedPositionsEnd) {
    const std::vector<std::uint8_t> bytes = Compile(ScoreText().Text());
    ASSERT_EQ(bytes.size(), ModuleSize(2));
    // Spelled out in numbers so that the test does not rest on ModuleSize alone: a pattern is 64
    // rows of 9 channels of 2 bytes, or 1152, and the total is 3891.
    EXPECT_EQ(bytes.size(), 1587u + 2 * 1152u);
    EXPECT_EQ(bytes[kOrderOffset + 0], 0x00);
    EXPECT_EQ(bytes[kOrderOffset + 1], 0x01);
    // A jump is its target position with the top bit set, so "jump 1" becomes 81h and cannot be
    // confused with a pattern number.
    EXPECT_EQ(bytes[kOrderOffset + 2], 0x81);
    for (int i = 3; i < kOrderLength; ++i) EXPECT_EQ(bytes[kOrderOffset + i], 0xFF) << i;
}

TEST(HscEncoding, CellsBecomeNoteAndEffectBytes) {
    struct Case {
        const char* cell;
        std::uint8_t note;
        std::uint8_t effect;
    };
    // A note is 12 times the octave plus the semitones above C: A-3 is 36 + 9 = 45 and C-8 is 96.
    // By that rule C-0 would be 0, the byte of an empty cell. Key-off is 7Fh, and an instrument
    // cell has 80h as its note byte and the instrument number as its effect byte.
    const Case cases[] = {
        {"C#0 ..", 1, 0x00},    {"C-4 ..", 48, 0x00},   {"C#4 F2", 49, 0xF2},
        {"C-8 ..", 96, 0x00},   {"A-3 A8", 45, 0xA8},   {"^^^ ..", 0x7F, 0x00},
        {"--- 01", 0x00, 0x01}, {"I00 ..", 0x80, 0x00}, {"--- D1", 0x00, 0xD1},
        {"G-2 67", 31, 0x67},
    };
    for (const Case& c : cases) {
        ScoreText score;
        score.SetCell(1, 17, 4, c.cell);
        const std::vector<std::uint8_t> bytes = Compile(score.Text());
        ASSERT_EQ(bytes.size(), ModuleSize(2)) << c.cell;
        EXPECT_EQ(bytes[CellOffset(1, 17, 4)], c.note) << c.cell;
        EXPECT_EQ(bytes[CellOffset(1, 17, 4) + 1], c.effect) << c.cell;
        // The note bytes of both neighbours must stay empty, which catches a cell written at the
        // wrong offset.
        EXPECT_EQ(bytes[CellOffset(1, 17, 3)], 0) << c.cell;
        EXPECT_EQ(bytes[CellOffset(1, 17, 5)], 0) << c.cell;
    }
}

TEST(HscEncoding, InstrumentFieldsLandInTheirRecordBytes) {
    Instrument in;
    in.defined = true;
    in.modulator = {.mult = 3,
                    .tl = 21,
                    .ksl = 0,
                    .ar = 10,
                    .dr = 4,
                    .sl = 6,
                    .rr = 8,
                    .wave = 2,
                    .am = 1,
                    .vib = 0,
                    .egt = 1,
                    .ksr = 0};
    in.carrier = {.mult = 12,
                  .tl = 5,
                  .ksl = 0,
                  .ar = 15,
                  .dr = 1,
                  .sl = 2,
                  .rr = 7,
                  .wave = 1,
                  .am = 0,
                  .vib = 1,
                  .egt = 0,
                  .ksr = 1};
    in.feedback = 6;
    in.connection = 1;
    in.finetune = 9;
    // Each pair of operator bytes has the carrier first. Both key scale levels are 0 here, so the
    // level bytes are the plain 5 and 21; then come attack and decay, sustain and release. Byte 8
    // is 6 << 1 | 1 = 0Dh, followed by the waveforms 1 and 2.
    const std::array<std::uint8_t, 12> expected = {
        0x5C,  // carrier: vibrato, KSR, multiplier 12
        0xA3,  // modulator: tremolo, sustaining, multiplier 3
        5,    21, 0xF1, 0xA4, 0x27, 0x68,
        0x0D,  // feedback 6, additive
        1,    2,
        0x90,  // fine tune in the high nibble
    };
    EXPECT_EQ(EncodeInstrument(in), expected);
}

TEST(HscEncoding, KeyScaleLevelIsStoredSoTheLoaderFixUpRestoresIt) {
    // The loader inverts stored bit 7 when stored bit 6 is set.
    const std::uint8_t stored[4] = {0x00, 0xC0, 0x80, 0x40};
    // Levels 1 and 3 trade their stored patterns: level 1 is stored as C0h, and inverting bit 7
    // gives the 40h the chip needs. Levels 0 and 2 have bit 6 clear and are stored as they are.
    for (int ksl = 0; ksl < 4; ++ksl) {
        Instrument in;
        in.defined = true;
        in.carrier.ksl = ksl;
        in.carrier.tl = 0x15;
        // Running the modulator in the opposite direction gives the two operators different levels
        // in every pass, so mixing up bytes 2 and 3 would fail.
        in.modulator.ksl = 3 - ksl;
        const auto r = EncodeInstrument(in);
        EXPECT_EQ(r[2], stored[ksl] | 0x15) << ksl;
        EXPECT_EQ(r[3], stored[3 - ksl]) << ksl;
    }
}

// -- decoding and the round trip --------------------------------------------------------------

TEST(HscDecoding, RejectsAFileWhoseSizeDisagreesWithItsOrderList) {
    std::vector<std::uint8_t> bytes = Compile(ScoreText().Text());
    // One byte too many is enough to be refused, though the order list and both patterns are
    // intact.
    bytes.push_back(0);
    const ParseResult longer = DecodeHsc(bytes, "x.hsc");
    ASSERT_FALSE(longer.module);
    EXPECT_NE(longer.diagnostics.front().message.find("implies 2 patterns"), std::string::npos);
    // Now there is room for one pattern only, while the order list still names two.
    bytes.resize(ModuleSize(1));
    EXPECT_FALSE(DecodeHsc(bytes, "x.hsc").module);
    // This is shorter than the 1587 bytes that come before the first pattern, so the order list
    // itself is cut off.
    bytes.resize(100);
    EXPECT_FALSE(DecodeHsc(bytes, "x.hsc").module);
}

TEST(HscDecoding, ReadsBackEveryKindOfCellAndInstrumentField) {
    ScoreText score;
    score.SetCell(0, 0, 0, "I00 ..");
    score.SetCell(0, 1, 0, "D#5 B3");
    score.SetCell(0, 2, 8, "^^^ 06");
    score.SetCell(1, 63, 8, "--- D1");
    // Level 1 is stored with bit 7 inverted and level 2 is not, so the decoder has to undo the
    // first and leave the second alone.
    std::string& car = score.Line(ScoreText::kCarrierLine);
    car.replace(car.find("ksl=0"), 5, "ksl=1");
    std::string& mod = score.Line(ScoreText::kModulatorLine);
    mod.replace(mod.find("ksl=0"), 5, "ksl=2");
    const std::vector<std::uint8_t> first = Compile(score.Text());
    const ParseResult decoded = DecodeHsc(first, "x.hsc");
    ASSERT_TRUE(decoded.module);
    const Instrument& in = decoded.module->instruments[0];
    EXPECT_EQ(in.carrier.ksl, 1);
    EXPECT_EQ(in.modulator.ksl, 2);
    EXPECT_EQ(in.feedback, 5);
    const std::string text = FormatScore(*decoded.module);
    // Checks the printed form of row 1 directly, because a mistake shared by the formatter and the
    // parser could survive the byte comparison below.
    EXPECT_NE(text.find("01 | D#5 B3 |"), std::string::npos);
    // The jump byte must come back as the word and its target, and the unused positions after it
    // must not be printed.
    EXPECT_NE(text.find("order 0 1 jump 1\n"), std::string::npos);
    // Compares bytes rather than text, so the formatted score may differ from the fixture in
    // layout.
    EXPECT_EQ(Compile(text), first);
}

// The parameter is the base name of a score under content/music in the source tree.
class TuneRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(TuneRoundTrip, ScoreToHscToScoreToHscKeepsEveryByte) {
    const std::string path =
        std::string(RETRACE_SOURCE_DIR) + "/content/music/" + GetParam() + ".score";
    // Reads the real file, so the test needs the source tree at the path it was built with.
    const ParseResult source = LoadModule(path);
    ASSERT_TRUE(source.module) << FormatDiagnostic(source.diagnostics.front());
    const std::vector<std::uint8_t> first = EncodeHsc(*source.module);
    const ParseResult decoded = DecodeHsc(first, "tune.hsc");
    ASSERT_TRUE(decoded.module);
    const std::string text = FormatScore(*decoded.module);
    const ParseResult reparsed = ParseScore(text, "decompiled.score");
    ASSERT_TRUE(reparsed.module) << FormatDiagnostic(reparsed.diagnostics.front());
    // Equal bytes show that the printed text carries everything the module holds.
    EXPECT_EQ(EncodeHsc(*reparsed.module), first);
    // The text is compared with the decoder's own output, not with the file on disk: formatting
    // must settle after one pass, whatever the layout of the source.
    EXPECT_EQ(FormatScore(*reparsed.module), text);
}

INSTANTIATE_TEST_SUITE_P(Tunes, TuneRoundTrip,
                         ::testing::Values("neointro", "jazzpop", "arab", "gameover", "fight"));

}  // namespace
}  // namespace retrace::score
