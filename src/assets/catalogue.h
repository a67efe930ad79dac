// The asset catalogue: every page, picture, tune and font set of the issue, bound into the
// program image as read-only bytes. The program addresses an asset by its first byte and reads it
// in place; the size travels alongside for the readers that must not run past an asset's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "issue/manifest.h"

namespace retrace::assets {

enum class Kind : std::uint8_t { TextPage, TextBlock, Pcx, Hsc, FontSet };

struct Asset {
    std::string_view name;
    Kind kind;
    const std::uint8_t* data;  // first byte the program addresses (past any TextPageHeader)
    std::size_t size;          // bytes from data on
    std::string_view sha256;   // hex digest of those bytes
};

// Every asset the build embedded, in catalogue order.
std::span<const Asset> All();
// The asset by role (the manifest's ids); a build always carries all of them.
const Asset& Get(Id id);
// The asset by name, or nullptr.
const Asset* Find(std::string_view name);
std::string_view KindName(Kind kind);

}  // namespace retrace::assets
