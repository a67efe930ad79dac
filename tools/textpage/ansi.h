// ANSI art sources: CP437 bytes with the escape sequences of the DOS console driver, as the
// scene's ANSI editors save them, optionally followed by an end-of-file mark (1Ah) and a SAUCE
// record with its comment block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/sauce.h"
#include "page.h"

namespace retrace::textpage {

inline constexpr std::size_t kSauceBytes = formats::sauce::kRecordBytes;
inline constexpr std::size_t kCommentLineBytes = formats::sauce::kCommentLineBytes;
inline constexpr std::uint8_t kEndOfFile = 0x1A;

// The fields of a SAUCE record that bear on a text page.
struct Sauce {
    std::string title;
    std::string author;
    std::string group;
    std::string date;   // CCYYMMDD
    int data_type = 0;  // 1 character stream
    int file_type = 0;  // with data type 1: 0 ASCII, 1 ANSi
    int width = 0;      // TInfo1: columns, 0 when not given
    int height = 0;     // TInfo2: lines, 0 when not given
    int comment_lines = 0;
    bool ice_colours = false;  // TFlags bit 0: bright backgrounds in place of blink
    std::size_t data_end = 0;  // bytes of art before the comment block and the record
};

// The SAUCE record at the end of the bytes, if there is one; throws SourceError when the record
// announces a comment block that is not there.
std::optional<Sauce> ReadSauce(std::span<const std::uint8_t> bytes, const std::string& file);

// Renders the art into a page of exactly `lines` lines. Cells the art never writes are blanks
// in light grey on black. Throws SourceError (file, source line, column, reason) for text that
// falls below the last line, for bright backgrounds (the page shows on a VGA in blink mode), for
// escape sequences the console driver does not know, and for a SAUCE width other than 80.
Page ConvertAnsi(std::span<const std::uint8_t> bytes, int lines, const std::string& file);

// The number of lines the art writes to (at least 1), for previews of a source on its own.
int AnsiLinesUsed(std::span<const std::uint8_t> bytes, const std::string& file);

}  // namespace retrace::textpage
