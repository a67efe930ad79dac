/*
 * Wires the modules together on one machine and carries the program from initialisation to exit.
 * Run passes the whole flow to the runtime: Initialise, StartupSequence, then MainMenu, which
 * loops until ShutdownSequence halts. The sections share the console, screen and player held here
 * and leave the screen in their own state, so each return from one goes through RedrawMainMenu,
 * which restores the menu's page, colours and selection.
 */
#include "shell/magazine.h"

#include "assets/catalogue.h"
#include "effects/palette.h"
#include "machine/services.h"

namespace retrace::shell {
namespace {

using assets::Id;
using menubar::kKeyDown;
using menubar::kKeyEnter;
using menubar::kKeyEsc;
using menubar::kKeyUp;
using menubar::kNormalBackground;
using menubar::kNormalForeground;
using menubar::ReadMenuKey;

const std::uint8_t* Page(Id id) {
    return assets::Get(id).data;
}

// The VGA DAC takes 6 bits per colour component, so 63 is full intensity.
constexpr std::uint16_t kFadeTop = 63;
constexpr auto kEditorialLines = static_cast<std::uint8_t>(assets::Fact(Id::EditorialPage).lines);

}  // namespace

// Members are built in the order the class declares them, whatever the order of this list. Later
// ones take references to earlier ones, such as screen_ to console_ and music_ to player_, so the
// declarations must keep that order.
Magazine::Magazine(machine::Pc& pc, std::vector<std::string> args)
    : pc_(pc),
      args_(std::move(args)),
      runtime_(pc),
      console_(pc, runtime_),
      screen_(pc, console_),
      reader_(console_, screen_),
      player_(pc, console_),
      music_(player_, console_),
      graphics_(pc, console_, runtime_),
      juke_box_(console_, screen_, player_),
      articles_(console_, screen_, reader_, sections::ArticlesLayout()),
      interviews_(console_, screen_, reader_, sections::InterviewsLayout()),
      intro_(pc, console_),
      raster_bars_(pc),
      exit_screen_(pc, console_, graphics_),
      main_menu_(console_, assets::kMainMenu.column, assets::kMainMenu.first_row,
                 assets::kMainMenu.entries) {}

// MainMenu does not return, so the lambda never reaches its end; the program is left through Halt.
int Magazine::Run() {
    return runtime_.Run([this] {
        Initialise();
        StartupSequence();
        MainMenu();
    });
}

// Runtime start and the coprocessor check have run in the runtime; the rest in their order.
void Magazine::Initialise() {
    console_.Init();
    player_.HscInit(args_);
    // The intro and the effects modules have nothing to initialise.
    graphics_.GraphicsInit();
}

void Magazine::StartupSequence() {
    // The tune is started before the intro, so it is already under way when ShowIntro and the
    // raster bars run.
    music_.PlayIntroTune();
    intro_.ShowIntro();
    screen_.HideCursor();
    screen_.PageBlit(Page(Id::EditorialPage), kEditorialLines, 1, 1);
    raster_bars_.RasterBars();
    ColourZeroFade(true);
    // The pages are exchanged at the top of the fade, while colour 0 is white; the second fade
    // then brings the background down to black behind the logo page.
    screen_.PageBlit(Page(Id::LogoPage), kLogoLinesShown, 1, 1);
    ColourZeroFade(false);
    machine::SetCursorShape(pc_, machine::kCursorHiddenStart, machine::kCursorHiddenEnd);
}

// One step per displayed frame: the DAC write, the retrace, 1 ms; the background colour 0 goes
// to white (or back to black) in 64 frames.
void Magazine::ColourZeroFade(bool up) {
    fade_level_ = up ? 0 : kFadeTop;
    for (;;) {
        const std::uint8_t level = fade_level_ & 0xFF;
        effects::SetDacEntry(pc_, 0, level, level, level);
        effects::WaitRetraceStart(pc_);
        effects::DelayMilliseconds(pc_, 1);
        // The test stands between the write and the step, so both end levels are written: 0 to 63
        // makes 64 frames. It also stops the downward fade at 0, where another decrement would
        // wrap the unsigned level to 65535.
        if (up ? fade_level_ == kFadeTop : fade_level_ == 0) break;
        up ? ++fade_level_ : --fade_level_;
    }
}

void Magazine::MainMenu() {
    screen_.ResetVideoMode();
    screen_.HideCursor();
    screen_.PageBlit(Page(Id::LogoPage), kLogoLinesShown, 1, 0);
    main_menu_.DrawAll();
    menu_selection_ = 1;
    const int count = main_menu_.count();
    for (;;) {
        // A key without a case changes nothing and comes back here, which draws the same highlight
        // again.
        main_menu_.Highlight(menu_selection_);
        menu_key_ = ReadMenuKey(console_);
        switch (menu_key_) {
            case kKeyUp:
                main_menu_.Restore(menu_selection_);
                menu_selection_ = menu_selection_ == 1 ? count : menu_selection_ - 1;
                break;
            case kKeyDown:
                main_menu_.Restore(menu_selection_);
                menu_selection_ = menu_selection_ == count ? 1 : menu_selection_ + 1;
                break;
            case kKeyEnter:
                switch (menu_selection_) {
                    case 1:
                        console_.TextBackground(0);
                        screen_.ResetVideoMode();
                        juke_box_.JukeBoxSection();
                        RedrawMainMenu();
                        break;
                    case 2:
                        screen_.ResetVideoMode();
                        articles_.Run();
                        RedrawMainMenu();
                        break;
                    case 3:
                        screen_.ResetVideoMode();
                        interviews_.Run();
                        RedrawMainMenu();
                        break;
                    case 4:  // Reviews: there is no section
                        RedrawMainMenu();
                        break;
                    // The selection stays between 1 and count, so this takes the entries after the
                    // fourth. ShutdownSequence does not return, hence no break.
                    default:
                        ShutdownSequence();
                }
                break;
            case kKeyEsc:
                // No break is needed here either, since control cannot run on into the default
                // case.
                ShutdownSequence();
            default:
                break;
        }
    }
}

void Magazine::RedrawMainMenu() {
    screen_.ScrollTransition(Page(Id::LogoPage), kLogoLinesShown, 1);
    // The transition ends with a mode set, which clears text memory, so the page has to be copied
    // once more before the entries are drawn over it.
    screen_.PageBlit(Page(Id::LogoPage), kLogoLinesShown, 1, 1);
    // A text section returns with the background set to 0; the menu's own colours must be back
    // before DrawAll.
    console_.TextColor(kNormalForeground);
    console_.TextBackground(kNormalBackground);
    screen_.HideCursor();
    main_menu_.DrawAll();
    menu_selection_ = 1;
}

void Magazine::ShutdownSequence() {
    console_.TextBackground(0);
    screen_.ResetVideoMode();
    exit_screen_.ShowExitPicture();
    // Music is ended once ShowExitPicture has returned, and before Halt, after which nothing here
    // runs.
    music_.EndMusic();
    runtime_.Halt(1);
}

}  // namespace retrace::shell
