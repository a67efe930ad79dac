// A page derived from another by a declared list of attribute changes, so that two pages that
// must stay alike are drawn once. Patch source, one change per line (';' starts a comment):
//   attribute ROW COLUMN HEX     ROW 1-25 and COLUMN 1-80 as on screen, HEX the new attribute
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "page.h"

namespace retrace::textpage {

struct AttributeChange {
    int row;     // 1-based
    int column;  // 1-based
    std::uint8_t attribute;
    int source_line;
};

// Throws SourceError (file, line, reason) for a malformed line or a cell outside `lines` lines.
std::vector<AttributeChange> ParsePatch(std::string_view source, int lines,
                                        const std::string& file);
Page ApplyPatch(Page page, const std::vector<AttributeChange>& changes);

}  // namespace retrace::textpage
