/*
 * Shows the juke box page and runs its menu until Esc. JukeBoxSection keeps one selection number:
 * arrow keys move it, each pass of the loop highlights it, and Enter uses it to pick a tune from
 * the layout for the player. Pages and tunes come from the layout given to the constructor, which
 * CatalogueJukeBox fills by default.
 */
#include "sections/juke_box.h"

#include "assets/catalogue.h"
#include "menubar/menu_bar.h"

namespace retrace::sections {
namespace {

using assets::Id;
using menubar::kKeyDown;
using menubar::kKeyEnter;
using menubar::kKeyEsc;
using menubar::kKeyUp;

constexpr std::uint8_t kExtendedKey = machine::kCharExtended;
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kClearFirst = 1;
constexpr auto kPageLines = static_cast<std::uint8_t>(assets::Fact(Id::JukeBoxPage).lines);
constexpr auto kLeavePageLines =
    static_cast<std::uint8_t>(assets::Fact(Id::JukeBoxLeavePage).lines);

music::Tune TuneAsset(assets::Id id) {
    const assets::Asset& a = assets::Get(id);
    return {a.data, a.size};
}

}  // namespace

JukeBoxLayout CatalogueJukeBox() {
    JukeBoxLayout layout{
        assets::Get(Id::JukeBoxPage).data, assets::Get(Id::JukeBoxLeavePage).data, {}};
    // kJukeBoxSongs is the size of kJukeBoxTunes, so the index stays inside both arrays.
    for (std::size_t i = 0; i < kJukeBoxSongs; ++i) {
        layout.tunes[i] = TuneAsset(assets::kJukeBoxTunes[i]);
    }
    return layout;
}

void JukeBox::JukeBoxSection() {
    bool done = false;
    console_.ClrScr();
    screen_.PageBlit(layout_.page, kPageLines, 1, kClearFirst);
    console_.TextBackground(kBlack);
    const assets::Menu& songs = assets::kJukeBoxMenu;
    const std::array<std::string_view, kJukeBoxSongs> song_names = assets::kJukeBoxMenuEntries;
    menubar::MenuBar menu(console_, songs.column, songs.first_row, song_names);
    menu.DrawAll();
    // Entries count from 1 while the tunes count from 0, hence the subtraction on Enter: entry 3
    // plays tunes[2].
    std::uint8_t selection = 1;
    const auto count = static_cast<std::uint8_t>(menu.count());
    while (!done) {
        menu.Highlight(selection);
        while (!console_.KeyPressed()) {
        }
        const std::uint8_t key = console_.ReadKey();
        if (key == kExtendedKey) {
            // An extended key takes two reads. The second is made for every such key, so that an
            // unused scan code is not taken for a plain key on the next pass.
            const std::uint8_t scan = console_.ReadKey();
            if (scan == kKeyUp) {
                menu.Restore(selection);
                // The old entry is restored before the number changes. Moving wraps round: with
                // five songs, up from 1 gives 5 and down from 5 gives 1.
                selection = selection == 1 ? count : static_cast<std::uint8_t>(selection - 1);
            } else if (scan == kKeyDown) {
                menu.Restore(selection);
                selection = selection == count ? 1 : static_cast<std::uint8_t>(selection + 1);
            }
        } else if (key == kKeyEnter) {
            const music::Tune tune = layout_.tunes[static_cast<std::size_t>(selection - 1)];
            // The old song is stopped and released before the new one starts, even when Enter
            // picks the same song again.
            player_.HscStop();
            player_.HscRelease();
            player_.HscPlay(tune.data(), tune.size());
        } else if (key == kKeyEsc) {
            console_.ClrScr();
            console_.TextBackground(kBlack);
            screen_.PageBlit(layout_.leave_page, kLeavePageLines, 1, kClearFirst);
            // The loop tests this before it highlights again, so no menu entry is drawn over the
            // leave page.
            done = true;
        }
    }
}

}  // namespace retrace::sections
