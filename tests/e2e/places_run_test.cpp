// Places reached from the start: what the magazine shows there, the same run as the key script
// --record writes for it, and the refusal of an address that names no place.
#include <gtest/gtest.h>

#include <sstream>

#include "assets/catalogue.h"
#include "host/session/places.h"
#include "host/session/screen_text.h"
#include "support/magazine_run.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

// Checks that opening a place by address lands where the assets say it should. Two tests start the
// program by its command line and read its files and messages; the others go through RunTo, which
// turns an address into a key script, plays it until the place is reached and hands back the
// finished run. Those then compare the machine's text memory, display start or sound log with the
// compiled assets. Addresses count from 1 while the asset arrays count from 0, so indexes shift by
// one throughout.
constexpr std::size_t kRowBytes = 160;
constexpr std::uint8_t kHighlight = 0x1F;  // white on blue

double Seconds(machine::Time t) {
    return static_cast<double>(t) / machine::kSecond;
}

// The run that plays the keys to a place and stops where it is reached.
RecordedRun RunTo(const std::string& address, const std::string& then = "", double more = 0,
                  RunWith with = {}) {
    // The address must parse, since the result is dereferenced unchecked. The run's limit is the
    // moment of arrival plus `more`, so keys in `then` need enough `more` to take effect.
    const host::PlaceScript to = host::ScriptToPlace(*host::ParsePlace(address));
    return RunMagazine(to.text + then, Seconds(to.reached) + more, with);
}

std::string FirstLine(const std::string& text) {
    // Without a newline, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

TEST(Places, AnInterviewAtALineShowsThatLineFirstAndIsTheRunOfItsRecordedKeys) {
    TempDir dir;
    // The text is taken at +0, before PgDn moves the page; the later keys make the recording cover
    // input given after the place is reached.
    const auto keys =
        dir.Write("keys.txt", "+0 text " + dir.path + "/top.txt\n+1s PgDn\n+1s Esc  # the menu\n");
    const auto run = RunRetrace("--headless --open interviews/3:40 --keys " + keys + " --record " +
                                dir.path + "/record.txt --trace " + dir.path + "/open.jsonl");
    ASSERT_EQ(run.code, 124) << run.err;
    const auto& text = assets::kInterviewTexts[2];
    const auto& block = assets::Get(assets::Id::InterviewTexts);
    const std::span line40(block.data + (text.first_line + 39) * kRowBytes, kRowBytes);
    EXPECT_EQ(FirstLine(ReadFile(dir.path + "/top.txt")), host::RowText(line40));

    const auto replay = RunRetrace("--headless --keys " + dir.path + "/record.txt --trace " +
                                   dir.path + "/replay.jsonl");
    ASSERT_EQ(replay.code, 124) << replay.err;
    const std::string opened = ReadFile(dir.path + "/open.jsonl");
    // Two empty traces would also compare equal, so the size is checked first.
    EXPECT_GT(opened.size(), 1000u);
    EXPECT_EQ(opened, ReadFile(dir.path + "/replay.jsonl"));
}

TEST(Places, AnUnknownPlaceIsRefusedWithTheListOfPlaces) {
    const auto run = RunRetrace("--headless --open interviews/3:200");
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("unknown place 'interviews/3:200'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("interviews/3[:1-87]"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("jukebox/5"), std::string::npos) << run.err;
}

TEST(Places, EveryLineOfEveryTextIsReachedAtTheTopOfTheReader) {
    struct Section {
        const char* address;
        std::span<const assets::Text> texts;
        assets::Id block;
    };
    const Section sections[] = {
        {"articles", assets::kArticleTexts, assets::Id::ArticleTexts},
        {"interviews", assets::kInterviewTexts, assets::Id::InterviewTexts},
    };
    for (const Section& s : sections) {
        const auto& block = assets::Get(s.block);
        for (std::size_t n = 0; n < s.texts.size(); ++n) {
            const auto& text = s.texts[n];
            const int last = text.still || text.lines_shown <= 25 ? 1 : text.lines_shown - 24;
            for (int line = 1; line <= last; ++line) {
                const std::string address = std::string(s.address) + "/" + std::to_string(n + 1) +
                                            ":" + std::to_string(line);
                SCOPED_TRACE(address);
                const auto run = RunTo(address);
                ASSERT_EQ(run.exit_code, 124);
                const auto& vga = run.pc().vga();
                EXPECT_EQ(vga.latched_start(), (line - 1) * machine::kTextColumns);
                // A row scan other than 0 would mean the page rests partway through a character
                // row.
                EXPECT_EQ(vga.latched_rowscan(), 0);
                // The reader copies the text to the top of text memory: the line is its own.
                const auto cells = vga.text_memory().subspan((line - 1) * kRowBytes, kRowBytes);
                const auto* compiled = block.data + (text.first_line + line - 1) * kRowBytes;
                // Characters and attributes are both compared, and the first mismatch ends the
                // whole test.
                ASSERT_TRUE(std::equal(cells.begin(), cells.end(), compiled));
            }
        }
    }
}

TEST(Places, TheMainMenuTakesTheNextKeyWhereItIsReached) {
    // Down comes 6 s after the last key of the place's script, and the extra 0.3 s leaves time for
    // the bar to move.
    const auto run = RunTo("menu", "+6s Down\n", 0.3);
    EXPECT_EQ(run.Text(61, 5, 10), std::string(assets::kMainMenuEntries[1]));
    EXPECT_EQ(run.Attr(61, 5), kHighlight);
    EXPECT_NE(run.Attr(61, 4), kHighlight);
}

TEST(Places, AJukeBoxPlacePlaysItsTuneWithItsEntryHighlighted) {
    constexpr std::uint8_t kRegWaveformEnable = 0x01, kRegFirstCarrier = 0x23;
    const auto& menu = assets::kJukeBoxMenu;
    for (std::size_t n = 0; n < menu.entries.size(); ++n) {
        SCOPED_TRACE(n + 1);
        const auto run = RunTo("jukebox/" + std::to_string(n + 1), "", 0, {.opl_log = true});
        const int row = menu.first_row + static_cast<int>(n);
        EXPECT_EQ(run.Text(menu.column, row, static_cast<int>(menu.entries[n].size())),
                  std::string(menu.entries[n]));
        EXPECT_EQ(run.Attr(menu.column, row), kHighlight);
        // The player's set-up (01h = 20h) for the intro tune and for the chosen one, then the
        // chosen tune's instrument 0 onto channel 0.
        const auto& log = run.pc().opl().log();
        int starts = 0;
        std::uint8_t carrier = 0;
        for (const auto& w : log) {
            // Each set-up clears the carrier, so a value from the intro tune cannot pass for the
            // chosen one's.
            if (w.reg == kRegWaveformEnable && w.value == 0x20) ++starts, carrier = 0;
            // Keeps the first non-zero write after the second set-up; later writes to the register
            // are ignored.
            if (starts == 2 && w.reg == kRegFirstCarrier && carrier == 0) carrier = w.value;
        }
        EXPECT_EQ(starts, 2);
        EXPECT_EQ(carrier, assets::Get(assets::kJukeBoxTunes[n]).data[0]);
    }
}

}  // namespace
}  // namespace retrace::testing
