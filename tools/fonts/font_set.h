// The GSCharset font-set format: a 64-byte header, then one glyph record per character code from
// the first to the last. Bitmap sets (type 2) hold 8 bytes per code, one per pixel row, bit 7 the
// leftmost pixel. Stroke sets (type 1) hold, per code, a point count and that many 4-byte points.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace retrace::fonts {

inline constexpr std::size_t kHeaderSize = 64;
inline constexpr char kSignature[] = "GSCharset>>";
inline constexpr std::size_t kSignatureLength = 11;
inline constexpr std::size_t kNameCapacity = 20;
inline constexpr std::uint8_t kTypeStroke = 1;
inline constexpr std::uint8_t kTypeBitmap = 2;
inline constexpr int kBitmapRows = 8;
inline constexpr std::size_t kStrokePointSize = 4;

// The fields of a header; the bytes the loader never reads are kept under their offsets.
struct Header {
    std::uint16_t word12 = 1;
    std::string name;
    std::uint8_t byte35 = 0;
    std::uint8_t byte36 = 0;  // cell width in bitmap sets
    std::uint8_t byte37 = 0;  // cell height in bitmap sets
    std::uint8_t type = 0;
    std::uint8_t byte39 = 0;
    std::uint16_t first = 0;
    std::uint16_t last = 0;

    bool operator==(const Header&) const = default;
};

using BitmapGlyph = std::array<std::uint8_t, kBitmapRows>;

struct StrokePoint {
    std::uint8_t x = 0;
    std::uint8_t y = 0;         // grows downwards
    std::uint8_t end_flag = 0;  // nonzero on the last point of a stroke
    std::uint8_t reserved = 0;

    bool operator==(const StrokePoint&) const = default;
};
using StrokeGlyph = std::vector<StrokePoint>;

struct BitmapSet {
    Header header;
    std::vector<BitmapGlyph> glyphs;  // first..last
};

struct StrokeSet {
    Header header;
    std::vector<StrokeGlyph> glyphs;  // first..last
};

struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::uint8_t> EncodeHeader(const Header& header);
Header DecodeHeader(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> Encode(const BitmapSet& set);
std::vector<std::uint8_t> Encode(const StrokeSet& set);

// Readers: check the signature, the type and that the records end exactly at the end of the data.
BitmapSet DecodeBitmapSet(const std::vector<std::uint8_t>& bytes);
StrokeSet DecodeStrokeSet(const std::vector<std::uint8_t>& bytes);

// Writes the bytes to a temporary file beside the target and renames it into place, so that a
// failed build never leaves a partial asset behind.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);

}  // namespace retrace::fonts
