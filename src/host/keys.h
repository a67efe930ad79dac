// Key names of the key scripts and of the window, and the BIOS codes they stand for (US layout).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/host_link.h"

namespace retrace::host {

// The stroke for a key name: Enter, Esc, Space, Up, Down, Left, Right, PgUp, PgDn, Home, End,
// Tab, Backspace, F1-F10, a letter (upper case is Shift+letter) or a digit.
std::optional<machine::KeyStroke> KeyByName(std::string_view name);

// The name KeyByName takes for a stroke; nothing for a stroke no name stands for.
std::optional<std::string> KeyName(const machine::KeyStroke& stroke);

}  // namespace retrace::host
