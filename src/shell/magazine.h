// The program: its modules, wired together, and the flow from the first initialiser through the
// start-up sequence and the main menu to the shut-down sequence. One Magazine runs once, on one
// machine; everything it keeps is a member, so every run starts from zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/exit_screen.h"
#include "effects/intro.h"
#include "effects/raster_bars.h"
#include "graphics/graphics.h"
#include "issue/manifest.h"
#include "machine/console.h"
#include "machine/pc.h"
#include "machine/runtime.h"
#include "menubar/menu_bar.h"
#include "music/hsc_player.h"
#include "music/music_control.h"
#include "sections/juke_box.h"
#include "sections/text_section.h"
#include "textmode/scroll_reader.h"
#include "textmode/text_screen.h"

namespace retrace::shell {

// The main menu's background: the first lines of the logo page (its entries are the manifest's
// Main menu).
inline constexpr auto kLogoLinesShown =
    static_cast<std::uint8_t>(assets::Fact(assets::Id::LogoPage).lines_shown);

class Magazine {
  public:
    // args: the magazine's own command line, in order.
    Magazine(machine::Pc& pc, std::vector<std::string> args);

    // The whole program; returns its exit code.
    int Run();

  private:
    void Initialise();
    void StartupSequence();
    void ColourZeroFade(bool up);
    [[noreturn]] void MainMenu();
    void RedrawMainMenu();
    [[noreturn]] void ShutdownSequence();

    machine::Pc& pc_;
    std::vector<std::string> args_;
    machine::Runtime runtime_;
    machine::Console console_;
    textmode::TextScreen screen_;
    textmode::ScrollReader reader_;
    music::HscPlayer player_;
    music::MusicControl music_;
    graphics::Graphics graphics_;
    sections::JukeBox juke_box_;
    sections::TextSection articles_;
    sections::TextSection interviews_;
    effects::Intro intro_;
    effects::TitleRasterBars raster_bars_;
    effects::ExitScreen exit_screen_;
    menubar::MenuBar main_menu_;

    std::uint16_t fade_level_ = 0;
    std::uint8_t menu_selection_ = 0;
    menubar::MenuKey menu_key_ = 0;
};

}  // namespace retrace::shell
