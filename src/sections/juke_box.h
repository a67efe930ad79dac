// The juke box: its own page with five song names in a menu bar at column 59, rows 15-19; Enter
// starts the highlighted song at once, Esc leaves with the farewell page on screen and the song
// playing on. Nothing is kept between visits but the song: each visit starts on entry 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "issue/manifest.h"
#include "machine/console.h"
#include "music/hsc_player.h"
#include "music/music_control.h"
#include "textmode/text_screen.h"

namespace retrace::sections {

// The songs of the manifest's JukeBox menu, each copied into a string of the menu's capacity on
// every visit and written as stored: the bar is as wide as the text.
inline constexpr std::size_t kJukeBoxSongs = assets::kJukeBoxTunes.size();

struct JukeBoxLayout {
    const std::uint8_t* page;
    const std::uint8_t* leave_page;
    std::array<music::Tune, kJukeBoxSongs> tunes;
};

// JukeBoxPage, JukeBoxLeavePage and JukeBoxTune1 to JukeBoxTune5 from the asset catalogue.
JukeBoxLayout CatalogueJukeBox();

class JukeBox {
  public:
    JukeBox(machine::Console& console, textmode::TextScreen& screen, music::HscPlayer& player,
            const JukeBoxLayout& layout = CatalogueJukeBox())
        : console_(console), screen_(screen), player_(player), layout_(layout) {}

    // Runs until Esc. The text cursor is left as the caller set it: visible, behind the
    // highlighted entry while the section waits for a key.
    void JukeBoxSection();

  private:
    machine::Console& console_;
    textmode::TextScreen& screen_;
    music::HscPlayer& player_;
    JukeBoxLayout layout_;
};

}  // namespace retrace::sections
