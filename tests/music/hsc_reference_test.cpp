// Our player against AdPlug's HSC player, the independent reference: after the set-up and after
// every timer tick, for the introduction and two passes of the loop, all 256 registers of the
// chip must hold the same values, reached by the same writes in the same order (a key-off and
// key-on within one tick leaves the register as it was but restarts the note).
//
// Where the reference reads memory it does not own, our player does something sound instead,
// and the modules here stay clear of those inputs (each has its own test in hsc_player_test.cpp):
// - a slide on a channel that has not played a note since the start: the reference keeps no
//   starting value for the channel's block and key bits and writes whatever its memory holds;
//   ours starts from zero (key off, block 0). Every module here opens with a note per channel.
// - an order jump that lands on a jump or an end entry: the reference takes the entry for a
//   pattern number and reads far outside its pattern table (and crashes); ours follows the jump
//   or goes back to position 0. An arrangement with no pattern to reach (an end at position 0,
//   a cycle of jumps) hangs the reference; ours goes quiet.
// - a slide past the ends of the F-number's 10 bits: the reference ORs the high byte of its
//   16-bit sum into B0h, so the block bits change (and below 0 the channel gets FFh: key on,
//   block 7, the top F-number); ours holds the F-number at 0 or 1023.
// - instrument numbers 80h-FFh: the reference reads past its instrument table; ours takes an
//   empty record.
// Dx continues at order position x + 1, as the reference does (the tunes use no Dx).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>

#include "assets/catalogue.h"
#include "hsc_module.h"
#include "player_fixture.h"
#include "reference_player.h"

namespace retrace::testing {
namespace {

constexpr long kLoopSearchTicks = 60000;
constexpr int kLoopsCompared = 2;

std::string Hex(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh", v);
    return s;
}

// A few writes from `from` on.
std::string Writes(const std::vector<RegisterWrite>& writes, std::size_t from) {
    constexpr std::size_t kShown = 8;
    std::string s;
    for (std::size_t i = from; i < writes.size() && i < from + kShown; ++i) {
        s += Hex(writes[i].reg) + "=" + Hex(writes[i].value) + " ";
    }
    return s;
}

// Ticks before the loop starts plus its length, from the reference's position after each row.
std::optional<long> TicksForTwoLoops(const std::vector<std::uint8_t>& module) {
    ReferencePlayer ref(module);
    if (!ref.loaded()) return std::nullopt;
    std::map<std::tuple<unsigned, unsigned, unsigned>, long> seen;
    std::tuple<unsigned, unsigned, unsigned> last{~0u, ~0u, ~0u};
    for (long t = 0; t < kLoopSearchTicks; ++t) {
        ref.Tick();
        const auto s = std::make_tuple(ref.position(), ref.row(), ref.speed());
        if (std::get<0>(s) == std::get<0>(last) && std::get<1>(s) == std::get<1>(last)) continue;
        last = s;
        const auto [it, fresh] = seen.emplace(s, t);
        if (!fresh) return it->second + kLoopsCompared * (t - it->second) + 1;
    }
    return std::nullopt;
}

// Plays the module on both players and reports the first register that differs.
void ExpectAgreement(const std::vector<std::uint8_t>& module) {
    const std::optional<long> ticks = TicksForTwoLoops(module);
    ASSERT_TRUE(ticks) << "the reference refuses the module or finds no loop";
    ReferencePlayer ref(module);
    PlayerMachine m(SoundCardConfig(true));
    m.player.HscPlay(module.data(), module.size());
    std::size_t logged = 0;
    for (long t = -1; t < *ticks; ++t) {
        if (t >= 0) {
            ref.Tick();
            m.RunTicks(1);
        }
        const std::string when =
            (t < 0 ? std::string("after the set-up") : "after tick " + std::to_string(t)) +
            " (position " + std::to_string(m.player.position()) + ", row " +
            std::to_string(m.player.row()) + " next): ";
        const RegisterFile& want = ref.registers();
        const auto& got = m.registers();
        for (int reg = 0; reg < 256; ++reg) {
            if (want[reg] == got[reg]) continue;
            FAIL() << when << "register " << Hex(reg) << " is " << Hex(got[reg])
                   << ", the reference has " << Hex(want[reg]);
        }
        const std::vector<RegisterWrite> want_writes = ref.TakeWrites();
        const auto& log = m.pc.opl().log();
        std::vector<RegisterWrite> got_writes;
        for (; logged < log.size(); ++logged)
            got_writes.push_back({log[logged].reg, log[logged].value});
        if (got_writes != want_writes) {
            std::size_t same = 0;
            while (same < got_writes.size() && same < want_writes.size() &&
                   got_writes[same] == want_writes[same]) {
                ++same;
            }
            FAIL() << when << "the same registers but not the same writes from write " << same
                   << ": " << Writes(got_writes, same) << "against the reference's "
                   << Writes(want_writes, same);
        }
    }
    EXPECT_GT(*ticks, 0);
    ::testing::Test::RecordProperty("ticks_compared", std::to_string(*ticks));
}

// ---- modules that each exercise one part of the format ----------------------------------------

InstrumentRecord Voice(std::uint8_t feedback, std::uint8_t fine_tune = 0) {
    InstrumentRecord r;
    r.feedback = feedback;
    r.fine_tune = fine_tune;
    return r;
}

// Instruments 0-8 differ in fine tune and connection; row 0 of pattern 0 starts a note on every
// channel (the reference needs a note before a channel's first slide).
HscModule Base(int patterns) {
    HscModule m(patterns);
    for (int i = 0; i < 16; ++i) {
        InstrumentRecord r = Voice(static_cast<std::uint8_t>((i % 8) << 1 | (i & 1)),
                                   static_cast<std::uint8_t>((i * 3 % 16) << 4));
        r.carrier_level = static_cast<std::uint8_t>(i * 7 % 64 | (i % 4) << 6);
        r.modulator_level = static_cast<std::uint8_t>(i * 11 % 64 | (i * 3 % 4) << 6);
        r.carrier_char = static_cast<std::uint8_t>(0x21 + i);
        m.Instrument(i, r);
    }
    for (int ch = 0; ch < music::kChannels; ++ch) m.Cell(0, 0, ch, Note(3, ch));
    m.Order({0});
    return m;
}

struct ModuleCase {
    const char* name;
    HscModule (*build)();
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.name;
}

HscModule EveryNote() {
    HscModule m = Base(2);
    for (int n = 1; n <= music::kRowsPerPattern * 2 - 2; ++n) {
        const int at = n + 1;
        m.Cell(at / 64, at % 64, n % 9, static_cast<std::uint8_t>(n));
    }
    return m.Order({0, 1});
}

HscModule KeyOffNotes() {
    HscModule m = Base(1);
    for (int n = 97; n <= 127; ++n) {
        m.Cell(0, 2 * (n - 96), n % 9, static_cast<std::uint8_t>(n));
        m.Cell(0, 2 * (n - 96) + 1, n % 9, Note(4, n % 12));
    }
    return m;
}

HscModule Slides() {
    HscModule m = Base(1);
    m.Cell(0, 1, 0, Note(7, 11));  // 686 up to 986
    for (int r = 2; r < 22; ++r) m.Cell(0, r, 0, 0, 0x1F);
    m.Cell(0, 1, 1, Note(0, 0));  // 363 down to 3
    for (int r = 2; r < 26; ++r) m.Cell(0, r, 1, 0, 0x2F);
    m.Cell(0, 3, 2, Note(4, 5), 0x13).Cell(0, 4, 2, 0, 0x21).Cell(0, 5, 2, kKeyOffNote, 0x1F);
    m.Cell(0, 6, 2, 0, 0x15).Cell(0, 7, 2, 100, 0x24).Cell(0, 8, 2, 0, 0x1A);
    m.Cell(0, 9, 2, Note(2, 3), 0x2F).Cell(0, 10, 2, 0x80, 5).Cell(0, 11, 2, 0, 0x11);
    for (int r = 12; r < 60; ++r) {
        m.Cell(0, r, 3 + r % 6, 0, static_cast<std::uint8_t>((r % 2 ? 0x10 : 0x20) | r % 16));
    }
    return m;
}

HscModule Feedback() {
    HscModule m = Base(1);
    for (int r = 1; r < 40; ++r) {
        m.Cell(0, r, r % 9, r % 5 == 0 ? Note(4, r % 12) : 0,
               static_cast<std::uint8_t>(0x60 | r % 16));
        if (r % 7 == 0) m.Cell(0, r, (r + 4) % 9, 0x80, static_cast<std::uint8_t>(r % 16));
    }
    return m;
}

HscModule Levels() {
    HscModule m = Base(1);
    const std::uint8_t kinds[] = {0xA0, 0xB0, 0xC0};
    for (int r = 1; r < 63; ++r) {
        const int ch = r % 9;
        m.Cell(0, r, ch, r % 4 == 0 ? Note(5, r % 12) : 0,
               static_cast<std::uint8_t>(kinds[r % 3] | (r * 5) % 16));
        if (r % 10 == 0) m.Cell(0, r, (ch + 1) % 9, 0x80, static_cast<std::uint8_t>(r % 16));
    }
    return m;
}

HscModule FadeIn() {
    HscModule m = Base(2);
    m.Cell(0, 1, 4, 0, 0x03);                         // from the middle of a row
    m.Cell(0, 3, 0, 0, 0xF3);                         // slower rows
    m.Cell(0, 6, 2, 0x80, 9).Cell(0, 7, 3, 0, 0xA5);  // records and levels mid-ramp
    m.Cell(0, 8, 1, 0, 0xB7).Cell(0, 9, 5, 0, 0xC2);
    m.Cell(0, 12, 0, 0, 0xF0).Cell(0, 14, 8, 0, 0x03);  // restarted, one tick per row
    m.Cell(0, 20, 6, Note(3, 3), 0x03).Cell(0, 60, 0, 0, 0xF1);
    m.Cell(1, 0, 0, 0, 0x03).Cell(1, 10, 7, 0x80, 10).Cell(1, 40, 3, 0, 0x03);
    return m.Order({0, 1});
}

HscModule Rhythm() {
    HscModule m = Base(1);
    m.Cell(0, 1, 3, 0, 0x05);
    for (int r = 2; r < 50; ++r) {
        const int ch = 6 + r % 3;
        m.Cell(0, r, ch, r % 5 == 4 ? kKeyOffNote : Note(2 + r % 3, r % 12), r % 6 == 0 ? 0x12 : 0);
        if (r % 4 == 0) m.Cell(0, r, r % 6, Note(4, r % 12));
        if (r % 11 == 0) m.Cell(0, r, ch == 8 ? 6 : ch + 1, 0x80, static_cast<std::uint8_t>(r % 9));
    }
    m.Cell(0, 20, 0, 0, 0x06).Cell(0, 26, 8, 0, 0x05).Cell(0, 30, 7, Note(1, 1), 0x06);
    m.Cell(0, 31, 8, Note(1, 2), 0x05).Cell(0, 52, 6, Note(2, 0), 0x03);
    return m;
}

HscModule Instruments() {
    HscModule m = Base(1);
    for (int i = 16; i < 128; ++i) {
        InstrumentRecord r;
        // Level bytes with bit 6 set have their KSL bits swapped on the way to the chip.
        r.carrier_level = static_cast<std::uint8_t>(i * 37);
        r.modulator_level = static_cast<std::uint8_t>(i * 53 + 64);
        r.feedback = static_cast<std::uint8_t>(i);
        r.fine_tune = static_cast<std::uint8_t>(i * 29);
        r.carrier_wave = static_cast<std::uint8_t>(i % 4);
        r.modulator_wave = static_cast<std::uint8_t>(i / 4 % 4);
        m.Instrument(i, r);
    }
    for (int r = 1; r < 64; ++r) {
        const int ch = r % 9;
        m.Cell(0, r, ch, static_cast<std::uint8_t>(0x80 | r), static_cast<std::uint8_t>(r * 2 - 1));
        m.Cell(0, r, (ch + 3) % 9, Note(r % 8, r % 12));
    }
    return m;
}

HscModule BreaksAndJumps() {
    HscModule m = Base(6);
    m.Cell(0, 3, 0, Note(2, 0), 0x01);                // break
    m.Cell(1, 2, 4, 0, 0xD3);                         // to position 4
    m.Cell(2, 1, 0, 0, 0x01).Cell(2, 1, 5, 0, 0xD5);  // break, then a jump
    m.Cell(3, 5, 2, 0, 0xD1).Cell(3, 5, 6, 0, 0xD2);  // the last jump wins
    m.Cell(4, 63, 1, Note(6, 6), 0x01);               // break on the last row
    m.Cell(5, 7, 8, 0, 0xD6);                         // onto a jump entry
    return m.Order({0, 1, 2, 3, 4, 5, 2, 0x83, 4, 3, 0x80});
}

HscModule OrderEntries() {
    HscModule m = Base(3);
    for (int p = 0; p < 3; ++p) m.Cell(p, 1, 0, 0, 0x01);
    // 32h-7Fh, B2h-FEh and a pattern past the module all end the arrangement.
    return m.Order({0, 1, 0x85, 2, 1, 0x03});
}

HscModule OrderEnds() {
    HscModule m = Base(2);
    m.Cell(0, 1, 0, 0, 0x01).Cell(1, 1, 0, 0, 0x01);
    return m.Order({0, 1, 0, 0x40});
}

HscModule OrderEndsHigh() {
    HscModule m = Base(2);
    m.Cell(0, 1, 0, 0, 0x01).Cell(1, 1, 0, 0, 0x01);
    return m.Order({0, 1, 1, 0xC7});
}

// The reference, like ours, ignores a pattern that is not wholly in the module.
HscModule TrailingPartialPattern() {
    HscModule m = Base(3);
    m.Cell(0, 1, 0, 0, 0x01).Cell(1, 1, 0, Note(2, 2), 0x01).Cell(2, 0, 0, Note(5, 5));
    m.Order({0, 1, 2, 1});
    m.bytes().resize(m.bytes().size() - music::kPatternBytes / 2);
    return m;
}

HscModule FullOrderList() {
    HscModule m = Base(2);
    m.Cell(0, 1, 0, 0, 0x01).Cell(1, 2, 0, Note(1, 4), 0x01);
    for (int p = 0; p < static_cast<int>(music::kOrderBytes); ++p) m.OrderEntry(p, p % 2);
    return m;  // 49 wraps to 0: the last byte of the list never plays
}

HscModule Speeds() {
    HscModule m = Base(1);
    for (int r = 1; r < 64; ++r) {
        m.Cell(0, r, r % 9, Note(3, r % 12),
               r % 3 == 0 ? static_cast<std::uint8_t>(0xF0 | (r * 7) % 16) : 0);
    }
    return m;
}

HscModule InertEffects() {
    HscModule m = Base(1);
    const std::uint8_t inert[] = {0x00, 0x02, 0x04, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                  0x0E, 0x0F, 0x31, 0x4F, 0x52, 0x77, 0x8C, 0x9E, 0xE1, 0xEF};
    int r = 1;
    for (std::uint8_t e : inert) {
        m.Cell(0, r, r % 9, Note(4, r % 12), e);
        m.Cell(0, r + 1, r % 9, 0, e);
        r += 2;
    }
    return m;
}

const ModuleCase kModuleCases[] = {
    {"EveryNote", EveryNote},
    {"KeyOffNotes", KeyOffNotes},
    {"Slides", Slides},
    {"Feedback", Feedback},
    {"Levels", Levels},
    {"FadeIn", FadeIn},
    {"Rhythm", Rhythm},
    {"Instruments", Instruments},
    {"BreaksAndJumps", BreaksAndJumps},
    {"OrderEntries", OrderEntries},
    {"OrderEnds", OrderEnds},
    {"OrderEndsHigh", OrderEndsHigh},
    {"TrailingPartialPattern", TrailingPartialPattern},
    {"FullOrderList", FullOrderList},
    {"Speeds", Speeds},
    {"InertEffects", InertEffects},
};

class AgreesWithReference : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(AgreesWithReference, SameWritesEveryTick) {
    ExpectAgreement(GetParam().build().bytes());
}

INSTANTIATE_TEST_SUITE_P(Effects, AgreesWithReference, ::testing::ValuesIn(kModuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- random modules -----------------------------------------------------------------------------

// Patterns of random cells over every effect, with an arrangement of patterns that ends with an
// end entry or a jump onto a pattern; position jumps land on patterns too.
std::vector<std::uint8_t> RandomModule(std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int patterns = 1 + pick(4);
    HscModule m(patterns);
    for (std::size_t i = 0; i < music::kOrderOffset; ++i)
        m.bytes()[i] = static_cast<std::uint8_t>(rng());
    const int length = 2 + pick(12);
    for (int p = 0; p < length; ++p) m.OrderEntry(p, static_cast<std::uint8_t>(pick(patterns)));
    m.OrderEntry(length,
                 pick(2) ? kEnd : static_cast<std::uint8_t>(music::kOrderJump | pick(length)));
    for (int p = 0; p < patterns; ++p) {
        for (int r = 0; r < music::kRowsPerPattern; ++r) {
            for (int ch = 0; ch < music::kChannels; ++ch) {
                if (pick(3) != 0) continue;
                std::uint8_t note = 0, effect = 0;
                switch (pick(8)) {
                    case 0:
                        note = static_cast<std::uint8_t>(0x80 | pick(128));
                        effect = static_cast<std::uint8_t>(pick(128));
                        break;
                    case 1:
                        note = static_cast<std::uint8_t>(97 + pick(31));
                        break;
                    case 2:
                    case 3:
                        note = static_cast<std::uint8_t>(1 + pick(96));
                        break;
                    default:
                        break;
                }
                if (!(note & 0x80) && pick(2)) {
                    effect = static_cast<std::uint8_t>(rng());
                    if (effect >> 4 == 0xD)
                        effect = static_cast<std::uint8_t>(0xD0 | pick(length - 1));
                    if (effect == 0x01 && pick(4)) effect = 0;  // keep most patterns long
                    if (effect >> 4 == 0xD && pick(4)) effect = 0;
                }
                m.Cell(p, r, ch, note, effect);
            }
        }
    }
    const int first = m.bytes()[music::kOrderOffset];
    for (int ch = 0; ch < music::kChannels; ++ch)
        m.Cell(first, 0, ch, static_cast<std::uint8_t>(1 + pick(96)));
    return m.bytes();
}

class RandomModules : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomModules, AgreeWithReference) {
    ExpectAgreement(RandomModule(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomModules, ::testing::Range(1u, 41u));

// ---- the issue's tunes --------------------------------------------------------------------------

class IssueTunes : public ::testing::TestWithParam<assets::Id> {};

TEST_P(IssueTunes, AgreeWithReference) {
    const assets::Asset& a = assets::Get(GetParam());
    if (a.data == nullptr) GTEST_SKIP() << a.name << " is not in this build's catalogue";
    ExpectAgreement(std::vector<std::uint8_t>(a.data, a.data + a.size));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, IssueTunes,
                         ::testing::Values(assets::Id::IntroTune, assets::Id::JukeBoxTune1,
                                           assets::Id::JukeBoxTune2, assets::Id::JukeBoxTune3,
                                           assets::Id::JukeBoxTune4, assets::Id::JukeBoxTune5),
                         [](const auto& info) {
                             return std::string(assets::Get(info.param).name);
                         });

}  // namespace
}  // namespace retrace::testing
