/*
 * Carries the reader's place from the machine's thread, which stores it in Frame, to the window's
 * thread, which puts it in the title or on the clipboard. One mutex guards the address, the place
 * read and the changed flag. Each reader copies what it needs under the lock and does its slower
 * work on the copy. Keep writes the last place read to a file.
 */
#include "host/window/window_place.h"

#include <cstdlib>
#include <iostream>

#include "host/session/output_files.h"
#include "host/session/resume.h"

namespace retrace::host {

bool WindowPlace::Frame(const machine::Frame& frame) {
    // Runs before the lock is taken, as no other method touches the watch.
    if (!watch_.Frame(frame)) return false;
    std::lock_guard lock(mutex_);
    shown_ = PlaceAddress(*watch_.place());
    read_ = watch_.last_read();
    changed_ = true;
    return true;
}

bool WindowPlace::HandleEvent(const SDL_Event& event, WindowView& view) {
    const bool place_key =
        (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.keysym.sym == SDLK_l;
    if (!place_key) return false;
    // The release is taken only when its press was, without asking for Ctrl, which may have been
    // let go first.
    if (event.type == SDL_KEYUP) {
        const bool taken = key_held_;
        key_held_ = false;
        return taken;
    }
    if (!(event.key.keysym.mod & KMOD_CTRL)) return false;
    key_held_ = true;
    // Repeats of a held key are taken too, but copy nothing again.
    if (event.key.repeat) return true;
    std::string address;
    {
        std::lock_guard lock(mutex_);
        address = shown_;
    }
    if (address.empty()) {
        std::cerr << "retrace: no place yet: the magazine is at its front door\n";
        view.ShowNote("no place yet");
    } else if (SDL_SetClipboardText(address.c_str()) != 0) {
        std::cerr << "retrace: no clipboard for the place " << address << ": " << SDL_GetError()
                  << "\n";
        view.ShowNote(std::string("no clipboard: ") + SDL_GetError());
    } else {
        std::cerr << "retrace: place " << address << " copied to the clipboard\n";
        view.ShowNote("place " + address + " copied");
    }
    return true;
}

void WindowPlace::ShowIn(WindowView& view) {
    std::string address;
    {
        std::lock_guard lock(mutex_);
        // Several changes between two calls give one title, with the newest address.
        if (!changed_) return;
        changed_ = false;
        address = shown_;
    }
    view.SetTitle(title_ + " - " + address);
}

void WindowPlace::Keep() {
    std::optional<Place> read;
    {
        std::lock_guard lock(mutex_);
        read = read_;
    }
    if (!read) return;  // never past the front door: the place kept stays
    const std::string file = SavedPlaceFile(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (file.empty()) return;
    try {
        SavePlace(file, *read);
    } catch (const OutputError& e) {
        std::cerr << "retrace: cannot keep the place read for --resume: " << e.what() << "\n";
    }
}

}  // namespace retrace::host
