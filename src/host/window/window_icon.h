// The window's icon: the floppy disk from the logo page, drawn by the build
// (tools/textpage/icon.h), the same picture as the desktop's icons.
#pragma once

#include <cstdint>

namespace retrace::host {

inline constexpr int kWindowIconSide = 64;
// kWindowIconSide squared pixels, 4 bytes each (red, green, blue, alpha), rows top first.
extern const std::uint8_t kWindowIcon[];

}  // namespace retrace::host
