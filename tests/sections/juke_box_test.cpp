// The juke box on the machine, driven with keys: what text memory shows, which tune the chip plays,
// and what is left when the section returns.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "menubar/menu_bar.h"
#include "music/hsc_player.h"
#include "sections/juke_box.h"
#include "textmode/text_screen.h"

namespace retrace::sections {
namespace {

using machine::KeyStroke;

constexpr std::uint8_t kNormal = 0x07, kHighlight = 0x1F;
constexpr std::uint8_t kFnumLow0 = 0xA0;
constexpr std::uint16_t kPageBytes = 4000;
constexpr machine::Time kKeyGap = 300 * machine::kMillisecond;
// The five songs at column 59, rows 15 to 19, the fifth a cell wider than the others.
constexpr int kJukeBoxColumn = 59, kJukeBoxFirstRow = 15;
constexpr std::array<std::string_view, kJukeBoxSongs> kJukeBoxSongNames = {
    "jazzpop   ", "neointro  ", "arab      ", "gameover  ", "fight      "};

const KeyStroke kUp{0x48, 0}, kDown{0x50, 0}, kLeft{0x4B, 0}, kRight{0x4D, 0}, kF1{0x3B, 0};
const KeyStroke kEnter{0x1C, 13}, kEsc{0x01, 27}, kSpace{0x39, ' '};
const KeyStroke kLetterH{0x23, 'H'}, kLetterP{0x19, 'P'}, kLetterh{0x23, 'h'}, kDigit2{0x03, '2'};

// A page whose every cell names the page and its row, so any cell shows where it came from.
std::vector<std::uint8_t> FixturePage(std::uint8_t mark, std::uint8_t attribute) {
    std::vector<std::uint8_t> page(kPageBytes);
    for (std::size_t cell = 0; cell < kPageBytes / 2; ++cell) {
        page[cell * 2] = static_cast<std::uint8_t>(mark + cell / 80 % 10);
        page[cell * 2 + 1] = attribute;
    }
    return page;
}

// Tune k plays one note on channel 0 whose F-number low byte identifies it.
constexpr std::uint8_t kTuneNoteLow[kJukeBoxSongs] = {0x6B, 0x81, 0x98, 0xB0, 0xCA};

std::vector<std::uint8_t> FixtureTune(int k) {
    std::vector<std::uint8_t> m(music::kPatternOffset + music::kPatternBytes);
    for (std::size_t p = 0; p < music::kOrderBytes; ++p) m[music::kOrderOffset + p] = 0xFF;
    m[music::kOrderOffset] = 0;
    m[music::kPatternOffset] = static_cast<std::uint8_t>(4 * 12 + k + 1);  // C-4 + k semitones
    return m;
}

struct JukeBoxMachine {
    explicit JukeBoxMachine(bool sound_card = true, machine::Time limit = 0)
        : pc(Config(sound_card, limit)) {
        console.Init();
        screen.ResetVideoMode();  // as the main menu does before the section
    }
    static machine::MachineConfig Config(bool sound_card, machine::Time limit) {
        machine::MachineConfig c;
        c.has_sound_card = sound_card;
        c.compose_pixels = false;
        c.log_opl_writes = true;
        c.time_limit = limit;
        return c;
    }

    // Queues the keys one gap apart from now.
    void Keys(const std::vector<KeyStroke>& keys) {
        machine::Time at = pc.now();
        for (const KeyStroke& k : keys) {
            at += kKeyGap;
            pc.ScheduleInput({at, machine::InputEvent::Kind::Press, k});
        }
    }
    // Runs the section; true when it returned, false when it was still waiting for a key at the
    // machine's time limit.
    bool Run() {
        try {
            juke_box.JukeBoxSection();
            return true;
        } catch (const machine::TimeLimitReached&) {
            return false;
        }
    }

    std::uint8_t Char(int column, int row) const {
        return pc.vga().text_memory()[((row - 1) * 80 + column - 1) * 2];
    }
    std::uint8_t Attr(int column, int row) const {
        return pc.vga().text_memory()[((row - 1) * 80 + column - 1) * 2 + 1];
    }
    std::string Text(int column, int row, int length) const {
        std::string s;
        for (int i = 0; i < length; ++i) s += static_cast<char>(Char(column + i, row));
        return s;
    }
    // The entry drawn in white on blue, or 0 when none or more than one is.
    int Highlighted() const {
        int found = 0;
        for (int i = 1; i <= static_cast<int>(kJukeBoxSongs); ++i) {
            if (Attr(kJukeBoxColumn, kJukeBoxFirstRow + i - 1) == kHighlight)
                found = found ? -1 : i;
        }
        return found < 0 ? 0 : found;
    }
    // The tune on the chip: the last F-number low byte written to channel 0, as an entry 1-5.
    int TunePlaying() const {
        const auto& log = pc.opl().log();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->reg != kFnumLow0) continue;
            for (int k = 0; k < static_cast<int>(kJukeBoxSongs); ++k) {
                if (it->value == kTuneNoteLow[k]) return k + 1;
            }
        }
        return 0;
    }

    machine::Machine pc;
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    textmode::TextScreen screen{pc, console};
    music::HscPlayer player{pc, console};
    std::vector<std::uint8_t> page = FixturePage('A', 0x4E);
    std::vector<std::uint8_t> leave_page = FixturePage('a', 0x2A);
    std::array<std::vector<std::uint8_t>, kJukeBoxSongs> tunes = {
        FixtureTune(0), FixtureTune(1), FixtureTune(2), FixtureTune(3), FixtureTune(4)};
    JukeBox juke_box{
        console, screen, player,
        JukeBoxLayout{
            page.data(), leave_page.data(), {tunes[0], tunes[1], tunes[2], tunes[3], tunes[4]}}};
};

constexpr machine::Time kShortLimit = 5 * machine::kSecond;

TEST(JukeBox, DrawsItsPageAndFiveEntriesWithTheFirstHighlighted) {
    JukeBoxMachine m(true, kShortLimit);
    ASSERT_FALSE(m.Run());
    for (int i = 1; i <= 5; ++i) {
        const int row = kJukeBoxFirstRow + i - 1;
        const std::string_view name = kJukeBoxSongNames[i - 1];
        EXPECT_EQ(m.Text(kJukeBoxColumn, row, static_cast<int>(name.size())), name);
        for (int c = 0; c < static_cast<int>(name.size()); ++c) {
            EXPECT_EQ(m.Attr(kJukeBoxColumn + c, row), i == 1 ? kHighlight : kNormal)
                << i << " " << c;
        }
        const int after = kJukeBoxColumn + static_cast<int>(name.size());
        EXPECT_EQ(m.Char(after, row), 'A' + (row - 1) % 10) << "the page goes on after entry " << i;
        EXPECT_EQ(m.Attr(after, row), 0x4E);
        EXPECT_EQ(m.Char(kJukeBoxColumn - 1, row), 'A' + (row - 1) % 10);
    }
    EXPECT_EQ(m.Text(1, 1, 3), "AAA");
    EXPECT_EQ(m.Char(80, 25), 'A' + 4);
    // The cursor stays on, behind the highlighted entry: column 69, row 15 (0-based 68, 14).
    EXPECT_EQ(m.pc.vga().crtc(machine::kCrtcCursorStart) & 0x20, 0);
    EXPECT_EQ(m.pc.bios_data()[machine::kBdaCursorPosition], kJukeBoxColumn + 10 - 1);
    EXPECT_EQ(m.pc.bios_data()[machine::kBdaCursorPosition + 1], kJukeBoxFirstRow - 1);
    EXPECT_TRUE(m.pc.opl().log().empty()) << "entering plays nothing";
}

struct MoveCase {
    const char* name;
    std::vector<KeyStroke> keys;
    int highlighted;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class JukeBoxKeys : public ::testing::TestWithParam<MoveCase> {};

TEST_P(JukeBoxKeys, MoveTheHighlightWithWrap) {
    JukeBoxMachine m(true, kShortLimit);
    m.Keys(GetParam().keys);
    ASSERT_FALSE(m.Run());
    EXPECT_EQ(m.Highlighted(), GetParam().highlighted);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(m.Text(kJukeBoxColumn, kJukeBoxFirstRow + i - 1,
                         static_cast<int>(kJukeBoxSongNames[i - 1].size())),
                  kJukeBoxSongNames[i - 1]);
    }
    EXPECT_TRUE(m.pc.opl().log().empty()) << "moving plays nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, JukeBoxKeys,
    ::testing::Values(
        MoveCase{"Down", {kDown}, 2}, MoveCase{"UpWrapsToTheLast", {kUp}, 5},
        MoveCase{"DownWrapsToTheFirst", {kDown, kDown, kDown, kDown, kDown}, 1},
        MoveCase{"UpTwice", {kUp, kUp}, 4}, MoveCase{"DownUp", {kDown, kDown, kUp}, 2},
        // H and P carry the cursor keys' scan codes as characters: still letters.
        MoveCase{"LettersDigitsSpaceDoNothing", {kLetterH, kLetterP, kLetterh, kDigit2, kSpace}, 1},
        MoveCase{"LeftRightAndFunctionKeysDoNothing", {kDown, kLeft, kRight, kF1}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JukeBox, EnterPlaysTheEntrysTuneAndLeavesTheScreenAlone) {
    JukeBoxMachine m(true, kShortLimit);
    m.Keys({kDown, kDown, kEnter});
    ASSERT_FALSE(m.Run());
    EXPECT_EQ(m.TunePlaying(), 3);
    EXPECT_TRUE(m.player.playing());
    EXPECT_EQ(m.Highlighted(), 3) << "the highlight stays";
    EXPECT_EQ(m.Text(kJukeBoxColumn, 17, 10), "arab      ");
    EXPECT_EQ(m.Char(1, 17), 'A' + 6);
}

// Enter on the playing entry starts it again from its beginning; another entry replaces it.
TEST(JukeBox, EnterRestartsOrSwitchesTheTune) {
    JukeBoxMachine m(true, 8 * machine::kSecond);
    m.Keys({kEnter, kEnter, kUp, kEnter});
    ASSERT_FALSE(m.Run());
    const auto& log = m.pc.opl().log();
    std::vector<int> started;  // the tune of each note written to channel 0
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].reg != kFnumLow0) continue;
        for (int k = 0; k < 5; ++k) {
            if (log[i].value == kTuneNoteLow[k]) started.push_back(k + 1);
        }
    }
    // One note per start (each fixture tune plays its note once, at the start of each pass of
    // its one pattern; 64 rows of 2 ticks outlast the gaps between the keys).
    EXPECT_EQ(started, (std::vector<int>{1, 1, 5}));
    // Every start first stops what plays: the first write of each set-up follows a stop's clearing
    // of DFh.
    int stops = 0;
    for (std::size_t i = 1; i < log.size(); ++i) {
        if (log[i - 1].reg == 0xDF && log[i].reg == 0x01) ++stops;
    }
    EXPECT_EQ(stops, 2);
}

TEST(JukeBox, EscLeavesWithTheFarewellPageAndTheSongPlaying) {
    JukeBoxMachine m;
    const std::uint32_t bios = m.pc.vector(music::kTimerTickVector).address;
    m.Keys({kDown, kEnter, kEsc});
    ASSERT_TRUE(m.Run());
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(m.Text(1, row, 80), std::string(80, static_cast<char>('a' + (row - 1) % 10)));
        EXPECT_EQ(m.Attr(kJukeBoxColumn, row), 0x2A);
    }
    EXPECT_EQ(m.console.text_attr() >> 4, 0) << "background black again";
    EXPECT_TRUE(m.player.playing());
    EXPECT_NE(m.pc.vector(music::kTimerTickVector).address, bios);
    EXPECT_EQ(m.TunePlaying(), 2);
    const std::uint8_t row = m.player.row();
    m.pc.WaitUntil(m.pc.now() + machine::kSecond);
    EXPECT_GE(m.player.row(), row + 8) << "the tune plays on after the section";
}

TEST(JukeBox, NextVisitHighlightsTheFirstEntryWhateverPlays) {
    JukeBoxMachine m(true, 6 * machine::kSecond);
    m.Keys({kUp, kEnter, kEsc});
    ASSERT_TRUE(m.Run());
    ASSERT_EQ(m.TunePlaying(), 5);
    ASSERT_FALSE(m.Run());
    EXPECT_EQ(m.Highlighted(), 1);
    EXPECT_EQ(m.TunePlaying(), 5);
}

// Without a sound card the screens are the same, and the section as quick to use.
TEST(JukeBox, WithoutASoundCardBehavesTheSame) {
    std::vector<std::uint8_t> screens[2];
    for (bool card : {true, false}) {
        JukeBoxMachine m(card, kShortLimit);
        m.Keys({kDown, kEnter, kDown});
        ASSERT_FALSE(m.Run());
        const auto text = m.pc.vga().text_memory();
        screens[card].assign(text.begin(), text.begin() + kPageBytes);
        EXPECT_EQ(m.player.playing(), true);
        EXPECT_EQ(m.pc.opl().log().empty(), !card);
    }
    EXPECT_EQ(screens[0], screens[1]);
}

}  // namespace
}  // namespace retrace::sections
