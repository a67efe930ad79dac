// A machine with the console and the text-mode modules, and synthetic text pages.
#pragma once

#include <vector>

#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "support/recording_host.h"
#include "textmode/scroll_reader.h"
#include "textmode/text_screen.h"

namespace retrace::testing {

struct TextModeFixture {
    explicit TextModeFixture(bool keep_pixels = false) : host(keep_pixels) {}
    RecordingHost host;
    machine::Machine pc{machine::MachineConfig{}, &host};
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};
    textmode::TextScreen screen{pc, console};
    textmode::ScrollReader reader{console, screen};

    void PressNow(std::uint8_t scan, std::uint8_t ascii = 0) {
        pc.ScheduleInput(
            {pc.now(), machine::InputEvent::Kind::Press, machine::KeyStroke{scan, ascii}});
    }
};

// A page of `lines` lines whose cell (c, r) holds the character 'A' + r % 26 in attribute r % 128.
inline std::vector<std::uint8_t> NumberedPage(int lines) {
    std::vector<std::uint8_t> page(static_cast<std::size_t>(lines) * 160);
    for (int r = 0; r < lines; ++r) {
        for (int c = 0; c < 80; ++c) {
            page[(r * 80 + c) * 2] = static_cast<std::uint8_t>('A' + r % 26);
            page[(r * 80 + c) * 2 + 1] = static_cast<std::uint8_t>(1 + r % 127);
        }
    }
    return page;
}

}  // namespace retrace::testing
