/*
 * Builds a key script by walking at random through a small model of the program's screens. Run
 * sends the start-up keys, takes steps until the time budget is used, then plays an ending and
 * adds the tail. The steps append timed keys to one Script, whose running clock decides when the
 * walk stops, and they update the modelled screen and menu selection along with the keys. A change
 * of screen raises a flag that Settle later turns into a waiting key. All choices share one
 * Random, so an added, dropped or moved draw changes the rest of a seed's script.
 */
#include "soak_script.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "issue/manifest.h"
#include "sections/juke_box.h"
#include "sections/text_section.h"
#include "shell/magazine.h"

namespace retrace::soak {
namespace {

using machine::kMillisecond;
using machine::Time;

// SplitMix64: the same numbers on every platform and standard library.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The state moves on by a fixed step, wrapping at 64 bits, and only a copy is mixed, so the
    // mixing does not feed back into the sequence.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive.
    int Between(int lo, int hi) {
        // Needs hi >= lo, since hi = lo - 1 would make the divisor zero. For 100 to 800 the
        // remainder is 0 to 700, which is then added to 100.
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // With 50, the draws 1 to 50 succeed and 51 to 100 fail.
    bool Chance(int percent) { return Between(1, 100) <= percent; }
    template <typename T>
    const T& Pick(std::span<const T> from) {
        // The span must not be empty: Between would be asked for 0 to -1 and divide by zero.
        return from[static_cast<std::size_t>(Between(0, static_cast<int>(from.size()) - 1))];
    }

  private:
    std::uint64_t state_;
};

// Every key a script can name.
constexpr std::array<std::string_view, 23> kNamedKeys = {
    "Esc",   "Enter", "Space", "Backspace", "Tab",  "Up", "Down", "Left",
    "Right", "Home",  "End",   "PgUp",      "PgDn", "F1", "F2",   "F3",
    "F4",    "F5",    "F6",    "F7",        "F8",   "F9", "F10"};
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";

// The menus read a key, upper-cased, and take an extended key by its scan code: so the letters
// whose codes equal the scan codes of Up (H), Down (P), Left (K) and Right (M) move them too.
constexpr std::string_view kMenuUpLetters = "hH";
constexpr std::string_view kMenuDownLetters = "pP";
constexpr std::string_view kMenuLeftLetters = "kK";
// The two sideways sets only keep these letters out of the stray keys; MoveMenu itself goes
// sideways with the named Left and Right.
constexpr std::string_view kMenuRightLetters = "mM";

// Waits: a screen that changes is given time to finish its transition before the next key.
constexpr int kSettleMs = 3000;
constexpr int kStartupWaitsMs[] = {1000, 2000, 1000};  // intro picture, black screen, editorial
// Used in place of kSettleMs for the one wait that follows leaving the reader for its section
// menu.
constexpr int kReaderLeaveMs = 1500;
constexpr int kTailKeys = 8;
constexpr int kTailGapMs = 5000;

enum class Screen { MainMenu, JukeBox, Section, Reader, StillPage };

// The text under construction and its clock. Keys must be added through Key, which advances both
// together; otherwise the budget check and the planned times would no longer match the text.
struct Script {
    std::string text;
    Time at = 0;

    void Key(int after_ms, std::string_view action) {
        text += "+" + std::to_string(after_ms) + "ms " + std::string(action) + "\n";
        // The delay counts from the previous key, so the sum is the moment of the key just
        // written. Widening before the multiplication keeps the product out of int.
        at += static_cast<Time>(after_ms) * kMillisecond;
    }
    // A comment line takes no time, so it can go between keys without shifting them.
    void Comment(std::string_view words) { text += "# " + std::string(words) + "\n"; }
};

class Generator {
  public:
    Generator(std::uint64_t seed, int minutes)
        : random_(seed),
          budget_(static_cast<Time>(minutes) * 60 * machine::kSecond),
          articles_(sections::ArticlesLayout()),
          interviews_(sections::InterviewsLayout()) {}

    // Good for one call per Generator, as the text is moved out at the end and the model is not
    // reset. The budget is checked between steps, so the walk may run past it by one step, and the
    // ending adds more. With zero minutes there are still the start-up, an ending and the tail.
    SoakScript Run() {
        SoakScript out;
        script_.Comment("soak script: a random reader");
        Startup();
        while (script_.at < budget_) Step();
        out.ending = static_cast<Ending>(random_.Between(0, kEndings - 1));
        End(out.ending);
        // Must be read after End and before the tail, while the clock still stands at the ending's
        // last key.
        out.planned_end = script_.at;
        script_.Comment("safety tail: the program has ended before this");
        // Fixed gaps and a fixed key, with no random draws. With a planned end at 600 s the tail
        // runs from 605 s to 640 s, eight presses in all.
        for (int i = 0; i < kTailKeys; ++i) script_.Key(kTailGapMs, "Esc");
        out.tail_start = out.planned_end + static_cast<Time>(kTailGapMs) * kMillisecond;
        out.last_key = script_.at;
        out.text = std::move(script_.text);
        return out;
    }

  private:
    // ---- keys ----
    std::string AnyKey() {
        // The group is drawn first, then the key in it, so one digit comes up more often (1 in 30)
        // than one named key (1 in 69) or one letter (1 in 156).
        const int kind = random_.Between(0, 2);
        if (kind == 0) return std::string(random_.Pick<std::string_view>(kNamedKeys));
        const std::string_view chars = kind == 1 ? kLetters : kDigits;
        return std::string(1, chars[static_cast<std::size_t>(
                                  random_.Between(0, static_cast<int>(chars.size()) - 1))]);
    }
    // A key the current screen does nothing with (or nothing the model needs to follow).
    std::string IgnoredKey() {
        // Draws again until a key passes. It must not be called on a still page, where no key can
        // pass and the loop would not end.
        for (;;) {
            const std::string k = AnyKey();
            if (k == "Esc" || k == "Enter") continue;
            if (screen_ == Screen::StillPage) continue;  // every key leaves it
            // The menu selections are modelled, so a stray key must not move them. The juke box
            // and the reader have no modelled position, so arrows and scrolling keys may pass
            // there.
            if (screen_ == Screen::MainMenu || screen_ == Screen::Section) {
                if (k == "Up" || k == "Down" || Among(k, kMenuUpLetters) ||
                    Among(k, kMenuDownLetters))
                    continue;
                // Left and Right are barred only where the section's layout lets them move the
                // highlight; elsewhere they count as stray keys.
                if (screen_ == Screen::Section && Layout().sideways_keys &&
                    (k == "Left" || k == "Right" || Among(k, kMenuLeftLetters) ||
                     Among(k, kMenuRightLetters)))
                    continue;
            }
            return k;
        }
    }
    static bool Among(const std::string& key, std::string_view letters) {
        return key.size() == 1 && letters.find(key[0]) != std::string_view::npos;
    }

    void Tap(std::string_view key, int lo_ms = 80, int hi_ms = 900) {
        script_.Key(random_.Between(lo_ms, hi_ms), key);
    }
    // The release is timed from the press and follows it directly, so no other key falls in
    // between and at most one key is down at a time.
    void Hold(const std::string& key, int lo_ms, int hi_ms) {
        script_.Key(random_.Between(100, 800), "down " + key);
        script_.Key(random_.Between(lo_ms, hi_ms), "up " + key);
    }
    void Burst() {
        const int n = random_.Between(2, 8);
        for (int i = 0; i < n; ++i) script_.Key(random_.Between(15, 120), IgnoredKey());
    }
    void Pause(int lo_ms, int hi_ms) { script_.Key(random_.Between(lo_ms, hi_ms), IgnoredKey()); }
    void Noise() {
        // Of ten equal draws, five give a burst, two a held key, two a long wait and one a single
        // tap. All of them use IgnoredKey, so the model needs no update afterwards.
        const int what = random_.Between(0, 9);
        if (what < 5)
            Burst();
        else if (what < 7)
            Hold(IgnoredKey(), 200, 3000);
        else if (what < 9)
            Pause(5000, 45000);  // a long wait, then a stray key
        else
            Tap(IgnoredKey());
    }

    // ---- menus ----
    void MoveMenu(int& selection, int count, bool sideways) {
        // Each of the one to four moves picks its own direction and its own form of key: arrow,
        // letter in either case, or sideways where allowed. They may cancel out.
        const int steps = random_.Between(1, 4);
        for (int i = 0; i < steps; ++i) {
            const bool down = random_.Chance(50);
            std::string key;
            const int form = random_.Between(0, sideways ? 2 : 1);
            if (form == 0)
                key = down ? "Down" : "Up";
            else if (form == 1)
                key = std::string(
                    1, (down ? kMenuDownLetters : kMenuUpLetters)[random_.Between(0, 1)]);
            else
                key = down ? "Right" : "Left";
            Tap(key);
            // Selections count from 1 and wrap both ways. With a count of 5, down from 5 gives 5 %
            // 5 + 1 = 1, and up from 1 gives (1 + 5 - 2) % 5 + 1 = 5.
            selection = down ? selection % count + 1 : (selection + count - 2) % count + 1;
        }
    }
    // Moves the highlight to `target` by the shorter way round.
    void Select(int& selection, int target, int count) {
        // Adding count keeps the remainder from going negative. From 1 to 5 of 5, down is 4 and up
        // is 1, so one Up is sent. A tie goes down, and a target already selected sends nothing.
        const int down = (target - selection + count) % count;
        const int up = (selection - target + count) % count;
        for (int i = 0; i < std::min(down, up); ++i) Tap(down <= up ? "Down" : "Up");
        selection = target;
    }
    const sections::TextSectionLayout& Layout() const {
        return in_interviews_ ? interviews_ : articles_;
    }

    // ---- screens ----
    void Startup() {
        for (const int wait : kStartupWaitsMs) {
            // The intro reads its keys through the BIOS in part: an extended key there would be
            // split between two readers, so the start takes plain keys.
            std::string key;
            do key = AnyKey();
            while (key.size() != 1 && key != "Enter" && key != "Space" && key != "Esc");
            script_.Key(wait + random_.Between(0, 2500), key);
        }
        screen_ = Screen::MainMenu;
        main_selection_ = 1;
    }

    void Step() {
        switch (screen_) {
            case Screen::MainMenu:
                return MainMenuStep();
            case Screen::JukeBox:
                return JukeBoxStep();
            case Screen::Section:
                return SectionStep();
            case Screen::Reader:
                return ReaderStep();
            case Screen::StillPage:
                // The wait is part of this key, and any key will do. The flag raised on entering
                // the page is still set, so the section menu gets its settling wait on the next
                // step.
                script_.Key(random_.Between(2000, 30000), AnyKey());
                screen_ = Screen::Section;
                section_selection_ = 1;
                return;
        }
    }

    void MainMenuStep() {
        Settle();
        const int what = random_.Between(0, 9);
        if (what < 3) return MoveMenu(main_selection_, kMainItems, false);
        if (what < 5) return Noise();
        // Into a section (item 4, the reviews, only redraws the menu; item 5 is kept for the end).
        const int target = random_.Between(1, kMainItems - 1);
        // The target is reached from the modelled selection, so a selection that had drifted from
        // the program's would open a different item.
        Select(main_selection_, target, kMainItems);
        script_.Key(random_.Between(200, 1500), "Enter");
        if (target == 1) {
            screen_ = Screen::JukeBox;
        } else if (target == 4) {
            // The screen stays the main menu, but its redraw puts the highlight back on the first
            // item, and the settling wait below still applies.
            main_selection_ = 1;
        } else {
            screen_ = Screen::Section;
            // Item 2 opens the articles and item 3 the interviews; Layout reads this flag to
            // choose the item count and the sideways rule.
            in_interviews_ = target == 3;
            section_selection_ = 1;
        }
        settle_ = true;  // the next key waits for the new screen
    }

    void JukeBoxStep() {
        Settle();
        const int what = random_.Between(0, 9);
        if (what < 3) {
            // The highlighted song is not tracked: whichever it is, Enter plays it and Esc leaves,
            // so the model needs only the screen.
            Tap(random_.Chance(50) ? "Down" : "Up");
        } else if (what < 4) {
            Hold(random_.Chance(50) ? "Down" : "Up", 300, 2500);
        } else if (what < 6) {
            script_.Key(random_.Between(300, 2000), "Enter");  // plays the highlighted song
            Pause(3000, 40000);
        } else if (what < 8) {
            Noise();
        } else {
            Tap("Esc", 500, 3000);
            LeaveToMainMenu();
        }
    }

    void SectionStep() {
        Settle();
        const auto& layout = Layout();
        const int count = static_cast<int>(layout.texts.size());
        const int what = random_.Between(0, 9);
        if (what < 3) return MoveMenu(section_selection_, count, layout.sideways_keys);
        if (what < 4) return Noise();
        if (what < 9) {
            // The selection stays within 1 to count, because it is set to 1 on each entry and
            // MoveMenu wraps it, so the index is valid.
            const auto& entry = layout.texts[static_cast<std::size_t>(section_selection_ - 1)];
            script_.Key(random_.Between(200, 1500), "Enter");
            // The two kinds of entry are left differently: a still page by any key, the reader by
            // Esc.
            screen_ = entry.still ? Screen::StillPage : Screen::Reader;
            settle_ = true;
            return;
        }
        Tap("Esc", 500, 3000);
        LeaveToMainMenu();
    }

    void ReaderStep() {
        Settle();
        static constexpr std::array<std::string_view, 8> kScrollKeys = {
            "Down", "Up", "PgDn", "PgUp", "Home", "End", "Space", "Enter"};
        // Twelve equal draws: four tap a scrolling key, two hold one, three make noise, one pauses
        // and two leave.
        const int what = random_.Between(0, 11);
        if (what < 4) {
            Tap(random_.Pick<std::string_view>(kScrollKeys), 60, 1500);
        } else if (what < 6) {
            static constexpr std::array<std::string_view, 4> kHeld = {"Down", "Up", "PgDn", "PgUp"};
            Hold(std::string(random_.Pick<std::string_view>(kHeld)), 300, 6000);
        } else if (what < 9) {
            Noise();
        } else if (what < 10) {
            Pause(10000, 60000);  // reading
        } else {
            Tap("Esc", 300, 3000);
            screen_ = Screen::Section;
            // The section menu comes back with its first item highlighted, whichever text was
            // open.
            section_selection_ = 1;
            settle_ = true;
            settle_ms_ = kReaderLeaveMs;
        }
    }

    void LeaveToMainMenu() {
        screen_ = Screen::MainMenu;
        main_selection_ = 1;  // the redrawn menu starts at its first item
        settle_ = true;
    }

    // The first key after a change of screen comes only once the screen is ready.
    void Settle() {
        if (!settle_) return;
        settle_ = false;
        if (screen_ == Screen::StillPage) return;  // its own wait comes next, and any key leaves
        // The wait is carried by a key the new screen ignores, so the model stays as it is. For a
        // menu this comes 3000 to 4500 ms after the previous key, after the reader 1500 to 3000
        // ms.
        script_.Key(settle_ms_ + random_.Between(0, 1500), IgnoredKey());
        // The shorter reader wait holds for one use only, so the default is put back here.
        settle_ms_ = kSettleMs;
    }

    // Back to the main menu from wherever the model is, then the chosen end.
    void End(Ending ending) {
        // These two endings are sent from whatever screen the walk has reached, so they need
        // neither the way back nor a settling wait.
        if (ending == Ending::CtrlBreak || ending == Ending::Close) {
            script_.Comment(ending == Ending::CtrlBreak ? "end: Ctrl+Break" : "end: close");
            script_.Key(random_.Between(100, 5000),
                        ending == Ending::CtrlBreak ? "Ctrl+Break" : "close");
            return;
        }
        script_.Comment("end: back to the main menu");
        // Each pass leaves one screen: a still page or the reader goes to the section menu, and
        // the section menu or the juke box goes to the main menu.
        for (;;) {
            if (screen_ == Screen::MainMenu) break;
            if (screen_ == Screen::StillPage) {
                // Handled before Settle and Esc, so that a single key leaves the page and the Esc
                // of the next pass is meant for the section menu.
                Tap("Space", 1000, 3000);
                screen_ = Screen::Section;
                settle_ = true;
                continue;
            }
            Settle();
            Tap("Esc", 500, 2000);
            if (screen_ == Screen::Reader) {
                // The section selection can stay stale here, since the only key still meant for
                // that menu is Esc.
                screen_ = Screen::Section;
                settle_ = true;
                settle_ms_ = kReaderLeaveMs;
            } else {
                LeaveToMainMenu();
            }
        }
        // The walk or the loop above may have just returned to the main menu with the flag raised,
        // and the ending's keys must wait for the redrawn menu.
        Settle();
        if (ending == Ending::ExitItem) {
            script_.Comment("end: Exit and Enter, then a key at the closing picture");
            // Exit is taken to be the last item, the one MainMenuStep leaves out of its targets.
            Select(main_selection_, kMainItems, kMainItems);
            script_.Key(random_.Between(200, 1500), "Enter");
        } else {
            script_.Comment("end: Esc in the main menu, then a key at the closing picture");
            script_.Key(random_.Between(200, 1500), "Esc");
        }
        // This is the script's planned end, so the tail is timed from it.
        script_.Key(random_.Between(3000, 8000), AnyKey());
    }

    // The count follows the menu's data, but MainMenuStep names items 1, 3 and 4 by number, so a
    // change to the menu's order needs a change there too.
    static constexpr int kMainItems = static_cast<int>(assets::kMainMenu.entries.size());

    Random random_;
    Time budget_;
    sections::TextSectionLayout articles_;
    sections::TextSectionLayout interviews_;
    Script script_;
    Screen screen_ = Screen::MainMenu;
    bool in_interviews_ = false;
    int main_selection_ = 1;
    int section_selection_ = 1;
    bool settle_ = false;
    // Base wait for the next Settle; it differs from kSettleMs only between leaving the reader and
    // that call.
    int settle_ms_ = kSettleMs;
};

}  // namespace

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::ExitItem:
            return "Exit and Enter";
        case Ending::EscInMainMenu:
            return "Esc in the main menu";
        case Ending::CtrlBreak:
            return "Ctrl+Break";
        case Ending::Close:
            return "close";
    }
    // Reached only by a value outside the enumerators, for example one cast from a number of
    // kEndings or more.
    return "?";
}

SoakScript GenerateScript(std::uint64_t seed, int minutes) {
    return Generator(seed, minutes).Run();
}

bool ExpectedExitCode(Ending ending, int code) {
    // Closing the window counts as a break here, so it shares its exit code with Ctrl+Break.
    const bool breaks = ending == Ending::CtrlBreak || ending == Ending::Close;
    return code == (breaks ? 255 : 1);
}

}  // namespace retrace::soak
