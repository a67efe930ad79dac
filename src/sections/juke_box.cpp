/*
 * Runs a keyboard-driven song menu over a full page until Esc. CatalogueJukeBox collects the pages
 * and tunes, and JukeBoxSection draws them, moves a highlight that counts from 1 and passes the
 * chosen tune to the shared player. Leaving makes no call on the player.
 */
#include "sections/juke_box.h"

#include "assets/catalogue.h"
#include "menubar/menu_bar.h"

namespace retrace::sections {
namespace {

using menubar::kKeyDown;
using menubar::kKeyEnter;
using menubar::kKeyEsc;
using menubar::kKeyUp;

constexpr std::uint8_t kExtendedKey = machine::kCharExtended;
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kClearFirst = 1;

static_assert([] {
    for (std::string_view name : kJukeBoxSongNames) {
        if (name.size() > kSongNameCapacity) return false;
    }
    return true;
}());

music::Tune TuneAsset(assets::Id id) {
    const assets::Asset& a = assets::Get(id);
    return {a.data, a.size};
}

}  // namespace

// The tunes must stand in the order of kJukeBoxSongNames, since the menu row picks the tune. The
// pages are kept as bare pointers, so each must hold kJukeBoxPageLines lines.
JukeBoxLayout CatalogueJukeBox() {
    using assets::Id;
    return {assets::Get(Id::JukeBoxPage).data,
            assets::Get(Id::JukeBoxLeavePage).data,
            {TuneAsset(Id::JukeBoxTune1), TuneAsset(Id::JukeBoxTune2), TuneAsset(Id::JukeBoxTune3),
             TuneAsset(Id::JukeBoxTune4), TuneAsset(Id::JukeBoxTune5)}};
}

void JukeBox::JukeBoxSection() {
    bool done = false;
    console_.ClrScr();
    screen_.PageBlit(layout_.page, kJukeBoxPageLines, 1, kClearFirst);
    console_.TextBackground(kBlack);
    const std::array<std::string_view, kJukeBoxSongs> song_names = kJukeBoxSongNames;
    menubar::MenuBar menu(console_, kJukeBoxColumn, kJukeBoxFirstRow, song_names);
    menu.DrawAll();
    std::uint8_t selection = 1;
    const auto count = static_cast<std::uint8_t>(menu.count());
    while (!done) {
        menu.Highlight(selection);
        while (!console_.KeyPressed()) {
        }
        const std::uint8_t key = console_.ReadKey();
        if (key == kExtendedKey) {
            // An extended key arrives as two reads. The second is taken even for keys that are
            // ignored, or the next pass would treat the scan code as an ordinary key.
            const std::uint8_t scan = console_.ReadKey();
            if (scan == kKeyUp) {
                menu.Restore(selection);
                // The highlight wraps round: with five songs, Up on 1 gives 5 and Down on 5 gives
                // 1. Restore comes first, while selection still names the old row.
                selection = selection == 1 ? count : static_cast<std::uint8_t>(selection - 1);
            } else if (scan == kKeyDown) {
                menu.Restore(selection);
                selection = selection == count ? 1 : static_cast<std::uint8_t>(selection + 1);
            }
        } else if (key == kKeyEnter) {
            // Rows count from 1 and the array from 0, so row 5 plays tunes[4]. The old tune is
            // stopped and released before the new one starts.
            const music::Tune tune = layout_.tunes[static_cast<std::size_t>(selection - 1)];
            player_.HscStop();
            player_.HscRelease();
            player_.HscPlay(tune.data(), tune.size());
        } else if (key == kKeyEsc) {
            console_.ClrScr();
            console_.TextBackground(kBlack);
            screen_.PageBlit(layout_.leave_page, kJukeBoxPageLines, 1, kClearFirst);
            done = true;
        }
    }
}

}  // namespace retrace::sections
