// The window and what it shows. Two ways of presenting, picked by what the display offers:
//  - software: this program scales the frame into the window's own pixels (shared memory with
//    the X server) in one pass, straight from the machine's frame, and hands the changed band
//    over; no OpenGL is loaded. Chosen wherever OpenGL is drawn by the processor (llvmpipe and
//    the like, a virtual machine, Xvfb, remote X), where a texture upload and a GL draw cost
//    several times the whole machine.
//  - accelerated: SDL's renderer on a graphics processor; the changed rows go into a texture
//    and the processor scales it.
// The machine's thread hands each completed frame to TakeFrame, which on the software path also
// presents it; the window's thread handles the window's events and presents the rest. The picture
// is there again at once after the window is exposed, resized or switched to full screen and back.
#pragma once

#include <SDL.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/session/options.h"
#include "host/session/shot.h"
#include "host/window/picture_scaler.h"
#include "host/window/window_picture.h"
#include "host/window/x11_presenter.h"
#include "machine/vga.h"

namespace retrace::host {

// Starts SDL's video on a display a person can see; false, with the reason, without one (SDL's
// off-screen and dummy drivers show nothing).
bool OpenDisplay(std::string& why);

// How the window presents. Auto becomes Software when SDL is asked for its software renderer,
// else the answer kept for this display (see present_cache.h). Without one the window starts
// on the software path, which every display shows, and the OpenGL probe runs beside it: Gpu
// from the next start where the display's OpenGL is drawn by a graphics processor, Software
// where it is drawn by the processor (or missing). Made before SDL's video starts, and kept
// until the run ends.
class PresentChoice {
  public:
    explicit PresentChoice(PresentPath asked);
    ~PresentChoice();
    PresentChoice(const PresentChoice&) = delete;
    PresentChoice& operator=(const PresentChoice&) = delete;
    PresentPath path() const { return path_; }

  private:
    PresentPath path_;
    std::mutex probe_mutex_;
    pid_t probe_ = -1;    // the probe's process, until the keeper has taken its end
    std::thread keeper_;  // waits for the probe's answer and keeps it
};

// What the window's keys take from the next frame: the picture at the mode's own size (F12),
// the text the screen shows (Ctrl+C), or the whole text being read (Ctrl+Shift+C).
struct Capture {
    enum class Kind { None, Picture, ScreenText, WholeText };
    Kind kind = Kind::None;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::string text;       // UTF-8, each row ended by a newline; empty for a graphics frame
    int rows_per_line = 1;  // see RowsPerScanLine
    ShotSettings shot;      // the look and size the picture is written at
};

class WindowView {
  public:
    struct Settings {
        PresentPath path = PresentPath::Auto;
        int scale = kFitWindow;  // see PlacePicture
        bool fullscreen = false;
        ShotSettings shots;  // F12's, and the look the window starts with (F9 switches)
    };
    // Opens the window, or gives nullptr with the reason in error.
    static std::unique_ptr<WindowView> Open(const std::string& title, const Settings& settings,
                                            std::string& error);
    ~WindowView();
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // The machine's thread, at every completed frame: draws what changed, and on the software
    // path presents it. True when the window's thread has something to present or to take.
    bool TakeFrame(const machine::Frame& frame);

    // The machine's thread: the recording mark (recording_mark.h) shown from the next frame on,
    // or taken away.
    void ShowRecordingMark(bool shown);

    // The window's thread. HandleEvent takes the window's events and the window's own keys
    // (F11 and Alt+Enter full screen, Shift+F11 whole-multiple scaling, F12 and Ctrl+C captures,
    // F9 the monitor's look or sharp pixels) and says whether it took the event.
    bool HandleEvent(const SDL_Event& event);
    void Present();
    // The captures asked for, one a call, in the order of their keys, once the machine's next
    // frame has given them.
    bool TakeCapture(Capture& out);
    // A note in the window's title for a moment; RestoreTitle puts the title back once it is due.
    void ShowNote(const std::string& note);
    void RestoreTitle();
    // The state of the run the title shows for as long as it lasts ("Paused"); empty for none.
    void SetTitleState(const std::string& state);
    // The title the window goes back to; shown at once unless a note is.
    void SetTitle(const std::string& title);

    PresentPath path() const { return path_; }
    SDL_Window* window() const { return window_; }

  private:
    WindowView(SDL_Window* window, std::string title, const Settings& settings);
    void Request(Capture::Kind kind);
    void ToggleLook();
    void ToggleFullScreen();
    void ToggleWholeScale();
    // Under mutex_, the machine's thread.
    void DrawRows(const machine::Frame& frame, int first, int last);
    void RedrawAll(const machine::Frame& frame);
    // Under mutex_, either thread: the software path's pixels for the window's size, and its
    // drawn band to the display.
    SDL_Surface* WindowSurface();
    void PresentBand();
    // Under mutex_, the window's thread.
    void UploadTexture();
    // Under mutex_, the machine's thread: the mark onto the window's pixels wherever the frame's
    // rows have covered it. True when it was drawn.
    bool DrawMarkOnSurface();
    // The rows of the frame that changed drawn; true when there is something to present.
    bool DrawFrame(const machine::Frame& frame);
    std::string Title() const;

    SDL_Window* window_ = nullptr;
    std::string title_;
    std::string state_;                     // see SetTitleState
    std::uint64_t note_until_ = 0;          // SDL ticks; 0: no note shown
    SDL_Keycode taken_key_ = SDLK_UNKNOWN;  // pressed and taken by the window: its release too
    PresentPath path_;
    int whole_scale_;  // the scale Shift+F11 switches to and from the fitted picture
    int windowed_w_ = 0, windowed_h_ = 0;

    std::mutex mutex_;
    int scale_;
    ShotSettings shots_;
    bool redraw_all_ = true;
    int frame_w_ = 0, frame_h_ = 0;
    std::vector<std::uint64_t> drawn_ids_;  // content ids of the frame rows last drawn
    // Software: the window's pixels, valid until the window's thread takes a new surface; on X,
    // x11_'s, else SDL's.
    std::unique_ptr<X11Presenter> x11_;
    SDL_Surface* surface_ = nullptr;
    WindowPicture scaler_;
    int band_first_ = 0, band_last_ = 0;  // surface rows drawn and not yet presented
    // Accelerated: the changed frame rows wait in source_ for the texture; in the monitor's
    // look, the rows of the picture drawn at the size it has on the screen.
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0, texture_h_ = 0;
    int source_w_ = 0, source_h_ = 0;  // source_'s, the texture's to be
    int output_w_ = 0, output_h_ = 0;  // the renderer's
    std::vector<std::uint32_t> source_;
    int dirty_first_ = 0, dirty_last_ = 0;
    bool render_ = false;
    bool mark_ = false;        // the recording mark shown
    bool mark_stale_ = false;  // shown but not yet drawn on the surface
    std::vector<Capture::Kind> wanted_;
    std::deque<Capture> captured_;
};

}  // namespace retrace::host
