/*
 * Turns character and attribute pairs into a stream of ANSI colour codes and characters, closed by
 * an end-of-file byte and a SAUCE record. AnsiArt builds the stream first, because the record
 * needs its length, and then appends what SauceRecord returns. Sgr translates an attribute
 * whenever it changes, while PutField and PutLe16 place text and numbers at fixed offsets in the
 * record.
 */
#include "host/export/ansi_art.h"

#include <algorithm>

#include "formats/sauce.h"

namespace retrace::host::exporter {
namespace {

using formats::sauce::kAuthorAt, formats::sauce::kAuthorBytes, formats::sauce::kDataTypeAt,
    formats::sauce::kDataTypeCharacter, formats::sauce::kDateAt, formats::sauce::kDateBytes,
    formats::sauce::kFileSizeAt, formats::sauce::kFileTypeAnsi, formats::sauce::kFileTypeAt,
    formats::sauce::kFlagIceColours, formats::sauce::kFlagLegacyAspect,
    formats::sauce::kFlagNineDots, formats::sauce::kGroupAt, formats::sauce::kGroupBytes,
    formats::sauce::kTInfo1At, formats::sauce::kTInfo2At, formats::sauce::kTitleAt,
    formats::sauce::kTitleBytes;
constexpr std::string_view kSauceId = formats::sauce::kId;
constexpr std::size_t kSauceBytes = formats::sauce::kRecordBytes;
constexpr std::size_t kFlagsAt = formats::sauce::kTFlagsAt;
constexpr std::size_t kFontNameAt = formats::sauce::kTInfoSAt;
constexpr std::size_t kFontNameBytes = formats::sauce::kTInfoSBytes;
constexpr std::string_view kFontName = "IBM VGA";

constexpr char kEsc = 0x1B;
constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr std::size_t kCellBytes = 2;
// The VGA's colour numbers (bit 0 blue, bit 1 green, bit 2 red) in ANSI's order (bit 0 red).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t kBright = 0x08;
constexpr std::uint8_t kBit7 = 0x80;

// Writes exactly `width` bytes: longer text is cut, shorter text is filled with `pad`. The caller
// must keep the field inside the record, as nothing here checks it.
void PutField(std::vector<std::uint8_t>& record, std::size_t at, std::size_t width,
              std::string_view text, std::uint8_t pad) {
    for (std::size_t i = 0; i < width; ++i) {
        record[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
    }
}

// Low byte first; bits above the sixteenth are dropped.
void PutLe16(std::vector<std::uint8_t>& record, std::size_t at, std::uint32_t v) {
    record[at] = static_cast<std::uint8_t>(v);
    record[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Starts from a reset, so brightness or blinking from the previous attribute cannot linger.
// Attribute 1Fh gives the parameters 0;1;37;44: bright, white on blue, blue being 1 on the VGA and
// 4 in ANSI.
std::string Sgr(std::uint8_t attribute) {
    std::string s = {kEsc, '[', '0'};
    if (attribute & kBright) s += ";1";
    // Bit 7 is written as blinking even for iCE colours; the record's flag tells the viewer to
    // read it as a bright background.
    if (attribute & kBit7) s += ";5";
    s += ";3" + std::to_string(kAnsiColour[attribute & 0x07]);
    s += ";4" + std::to_string(kAnsiColour[(attribute >> 4) & 0x07]);
    return s + "m";
}

}  // namespace

std::vector<std::uint8_t> SauceRecord(const Sauce& sauce, std::uint32_t file_size) {
    std::vector<std::uint8_t> record(kSauceBytes, 0);
    PutField(record, 0, kSauceId.size(), kSauceId, ' ');
    PutField(record, kTitleAt, kTitleBytes, sauce.title, ' ');
    PutField(record, kAuthorAt, kAuthorBytes, sauce.author, ' ');
    PutField(record, kGroupAt, kGroupBytes, sauce.group, ' ');
    PutField(record, kDateAt, kDateBytes, sauce.date, ' ');
    // The 32-bit size goes in as two 16-bit halves, the low one first.
    PutLe16(record, kFileSizeAt, file_size & 0xFFFF);
    PutLe16(record, kFileSizeAt + 2, file_size >> 16);
    record[kDataTypeAt] = kDataTypeCharacter;
    record[kFileTypeAt] = kFileTypeAnsi;
    PutLe16(record, kTInfo1At, static_cast<std::uint32_t>(sauce.columns));
    PutLe16(record, kTInfo2At, static_cast<std::uint32_t>(sauce.rows));
    record[kFlagsAt] = static_cast<std::uint8_t>((sauce.ice_colours ? kFlagIceColours : 0) |
                                                 (sauce.nine_dot_cells ? kFlagNineDots : 0) |
                                                 (sauce.legacy_aspect ? kFlagLegacyAspect : 0));
    // Unlike the text fields above, the font name is filled with zeros, not blanks.
    PutField(record, kFontNameAt, kFontNameBytes, kFontName, 0);
    return record;
}

std::vector<std::uint8_t> AnsiArt(std::span<const std::uint8_t> cells, const Sauce& sauce) {
    std::string art = {kEsc, '[', '0', 'm'};
    // No byte equals -1, so the first cell always writes its colours.
    int attribute = -1;
    // An odd byte at the end has no attribute and is left out.
    for (std::size_t i = 0; i + 1 < cells.size(); i += kCellBytes) {
        if (cells[i + 1] != attribute) {
            attribute = cells[i + 1];
            art += Sgr(cells[i + 1]);
        }
        art += cells[i] == 0 ? ' ' : static_cast<char>(cells[i]);
    }
    // Leaves the terminal in its default colours after the last cell.
    art += {kEsc, '[', '0', 'm'};
    std::vector<std::uint8_t> bytes(art.begin(), art.end());
    // Measured before the end-of-file mark is added, so the recorded size covers the art alone.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    bytes.push_back(kEndOfFile);
    const auto record = SauceRecord(sauce, size);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

}  // namespace retrace::host::exporter
