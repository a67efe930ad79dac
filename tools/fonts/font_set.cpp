/*
 * Converts font sets between their byte form and the structures in memory. Both directions share
 * one header layout, which carries the type and the range of character codes; that range decides
 * how many glyph records follow, since no count is stored. Encoders refuse a set whose number of
 * glyphs disagrees with its range, and decoders refuse data that ends too early or runs on, so
 * what Encode returns decodes to an equal set. File access is kept apart: the codecs see only byte
 * vectors.
 */
#include "font_set.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "output/output_file.h"

namespace retrace::fonts {
namespace {

// The signature fills bytes 1 to 11 after its length in byte 0, and the name has bytes 15 to 34.
// Bytes from 44 on have no field: they are written as zero and lost when a set is decoded and
// encoded again.
constexpr std::size_t kSignatureAt = 1;
constexpr std::size_t kWord12At = 12;
constexpr std::size_t kNameLengthAt = 14;
constexpr std::size_t kNameAt = 15;
constexpr std::size_t kByte35At = 35;
constexpr std::size_t kByte36At = 36;
constexpr std::size_t kByte37At = 37;
constexpr std::size_t kTypeAt = 38;
constexpr std::size_t kByte39At = 39;
constexpr std::size_t kFirstAt = 40;
constexpr std::size_t kLastAt = 42;
constexpr std::size_t kMaxStrokePoints = 255;  // the count is one byte

// Low byte first: 0x1234 is stored as 34 12.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Both ends count, so codes 32 to 127 make 96 and equal ends make one. A first code above the last
// means an empty set.
std::size_t CodeCount(const Header& h) {
    return h.first <= h.last ? static_cast<std::size_t>(h.last - h.first) + 1 : 0;
}

void ExpectType(const Header& h, std::uint8_t type) {
    if (h.type != type) {
        throw FormatError("font set of type " + std::to_string(h.type) + ", expected type " +
                          std::to_string(type));
    }
}

}  // namespace

std::vector<std::uint8_t> EncodeHeader(const Header& h) {
    if (h.name.size() > kNameCapacity) {
        throw FormatError("font name \"" + h.name + "\" is longer than 20 characters");
    }
    std::vector<std::uint8_t> b(kHeaderSize, 0);
    // Signature and name are stored as a length byte and the characters, without a terminating
    // zero.
    b[0] = kSignatureLength;
    std::memcpy(&b[kSignatureAt], kSignature, kSignatureLength);
    Put16(b, kWord12At, h.word12);
    b[kNameLengthAt] = static_cast<std::uint8_t>(h.name.size());
    std::memcpy(&b[kNameAt], h.name.data(), h.name.size());
    b[kByte35At] = h.byte35;
    b[kByte36At] = h.byte36;
    b[kByte37At] = h.byte37;
    b[kTypeAt] = h.type;
    b[kByte39At] = h.byte39;
    Put16(b, kFirstAt, h.first);
    Put16(b, kLastAt, h.last);
    return b;
}

Header DecodeHeader(const std::vector<std::uint8_t>& b) {
    if (b.size() < kHeaderSize) throw FormatError("font set shorter than its 64-byte header");
    if (b[0] != kSignatureLength || std::memcmp(&b[kSignatureAt], kSignature, kSignatureLength)) {
        throw FormatError("font set without the GSCharset>> signature");
    }
    // Checked before the name is copied, since a larger length would take in the fields behind it.
    if (b[kNameLengthAt] > kNameCapacity) throw FormatError("font name longer than 20 characters");
    Header h;
    h.word12 = Get16(b, kWord12At);
    h.name.assign(reinterpret_cast<const char*>(&b[kNameAt]), b[kNameLengthAt]);
    h.byte35 = b[kByte35At];
    h.byte36 = b[kByte36At];
    h.byte37 = b[kByte37At];
    h.type = b[kTypeAt];
    h.byte39 = b[kByte39At];
    h.first = Get16(b, kFirstAt);
    h.last = Get16(b, kLastAt);
    return h;
}

std::vector<std::uint8_t> Encode(const BitmapSet& set) {
    ExpectType(set.header, kTypeBitmap);
    if (set.glyphs.size() != CodeCount(set.header)) {
        throw FormatError("bitmap set has " + std::to_string(set.glyphs.size()) + " glyphs for " +
                          std::to_string(CodeCount(set.header)) + " codes");
    }
    std::vector<std::uint8_t> b = EncodeHeader(set.header);
    for (const BitmapGlyph& g : set.glyphs) b.insert(b.end(), g.begin(), g.end());
    return b;
}

std::vector<std::uint8_t> Encode(const StrokeSet& set) {
    ExpectType(set.header, kTypeStroke);
    if (set.glyphs.size() != CodeCount(set.header)) {
        throw FormatError("stroke set has " + std::to_string(set.glyphs.size()) + " records for " +
                          std::to_string(CodeCount(set.header)) + " codes");
    }
    std::vector<std::uint8_t> b = EncodeHeader(set.header);
    // A record is its point count and the points, so three points take 13 bytes and a code without
    // strokes takes a single zero byte.
    for (const StrokeGlyph& g : set.glyphs) {
        if (g.size() > kMaxStrokePoints) throw FormatError("stroke record of more than 255 points");
        b.push_back(static_cast<std::uint8_t>(g.size()));
        for (const StrokePoint& p : g) b.insert(b.end(), {p.x, p.y, p.end_flag, p.reserved});
    }
    return b;
}

BitmapSet DecodeBitmapSet(const std::vector<std::uint8_t>& b) {
    BitmapSet set;
    set.header = DecodeHeader(b);
    ExpectType(set.header, kTypeBitmap);
    const std::size_t count = CodeCount(set.header);
    // Bitmap records have a fixed size, so the length is known before reading: 96 codes need 64 +
    // 96 * 8 = 832 bytes.
    if (b.size() != kHeaderSize + count * kBitmapRows) {
        throw FormatError("bitmap set of " + std::to_string(b.size()) +
                          " bytes, its header asks for " +
                          std::to_string(kHeaderSize + count * kBitmapRows));
    }
    for (std::size_t i = 0; i < count; ++i) {
        BitmapGlyph g;
        std::memcpy(g.data(), &b[kHeaderSize + i * kBitmapRows], kBitmapRows);
        set.glyphs.push_back(g);
    }
    return set;
}

StrokeSet DecodeStrokeSet(const std::vector<std::uint8_t>& b) {
    StrokeSet set;
    set.header = DecodeHeader(b);
    ExpectType(set.header, kTypeStroke);
    // Stroke records vary in length, so a code's record can be found only by walking all those
    // before it; each count and its points are checked against the end before they are read.
    std::size_t at = kHeaderSize;
    const std::size_t count = CodeCount(set.header);
    for (std::size_t i = 0; i < count; ++i) {
        if (at >= b.size()) throw FormatError("stroke set ends before its last record");
        const std::size_t n = b[at++];
        if (at + n * kStrokePointSize > b.size()) {
            throw FormatError("stroke record of code " + std::to_string(set.header.first + i) +
                              " runs past the end of the set");
        }
        StrokeGlyph g;
        for (std::size_t k = 0; k < n; ++k, at += kStrokePointSize) {
            g.push_back({b[at], b[at + 1], b[at + 2], b[at + 3]});
        }
        set.glyphs.push_back(std::move(g));
    }
    if (at != b.size()) {
        throw FormatError(std::to_string(b.size() - at) + " bytes after the last stroke record");
    }
    return set;
}

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    output::WriteFile(path, bytes);
}

// A file that cannot be opened throws a plain runtime_error, while FormatError stands for wrong
// contents.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace retrace::fonts
