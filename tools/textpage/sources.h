// A page from a file of any of its forms, told apart by the name: ".ans" ANSI art, ".txt" a text
// for the compiler, anything else the stored bytes of a compiled page.
#pragma once

#include <optional>
#include <string>

#include "page.h"

namespace retrace::textpage {

// Without a line count, art takes the lines it writes to and a text the fewest it fits in.
Page LoadPage(const std::string& path, std::optional<int> lines);

// A page from art plus an attribute patch: "base.ans+change.patch".
inline constexpr char kPatchSeparator = '+';
Page LoadPatchedPage(const std::string& spec, int lines);

}  // namespace retrace::textpage
