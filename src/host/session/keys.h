// Key names of the key scripts and of the window, and the BIOS codes they stand for (US layout).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine/host_link.h"

namespace retrace::host {

// The stroke for a key name: Enter, Esc, Space, Up, Down, Left, Right, PgUp, PgDn, Home, End,
// Tab, Backspace, F1-F10 in any case, a letter (upper case is Shift+letter) or a digit.
std::optional<machine::KeyStroke> KeyByName(std::string_view name);

// Whether two names are the same without regard to case.
bool SameName(std::string_view a, std::string_view b);

// The known name closest to a misspelt one (`also` names more that may be meant, such as the
// actions of a key script); empty when none is close.
std::string NearestName(std::string_view name, std::span<const std::string_view> also = {});

// The name KeyByName takes for a stroke; nothing for a stroke no name stands for.
std::optional<std::string> KeyName(const machine::KeyStroke& stroke);

}  // namespace retrace::host
