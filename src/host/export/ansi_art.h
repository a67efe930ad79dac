// Text screens as ANSI art files: the cells in the escape codes of the DOS console driver, then
// an end-of-file mark and a SAUCE record, which says who drew the art, when, and how a viewer
// should show it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace retrace::host::exporter {

// The fields of a SAUCE00 record for character art; the strings are CP437 bytes, cut to their
// fields' widths (title 35, author and group 20), the date CCYYMMDD.
struct Sauce {
    std::string title, author, group, date;
    int columns = 80;
    int rows = 25;
    // The attribute's bit 7 means a bright background (iCE colours), not blinking.
    bool ice_colours = false;
    // The VGA's 9-dot cells, and pixels meant to be shown taller than wide (720x400 at 4:3).
    bool nine_dot_cells = true;
    bool legacy_aspect = true;
};

// The 128 bytes of the record.
std::vector<std::uint8_t> SauceRecord(const Sauce& sauce, std::uint32_t file_size);

// Rows of 160 bytes (character, attribute) as ANSI art with its SAUCE record. Each row is all 80
// cells, so a viewer that wraps at column 80 needs no line break; the colours change only where
// the attribute does, and a character 00h, which shows nothing, is written as a blank.
std::vector<std::uint8_t> AnsiArt(std::span<const std::uint8_t> cells, const Sauce& sauce);

}  // namespace retrace::host::exporter
