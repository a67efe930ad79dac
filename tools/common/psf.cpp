/*
 * Turns a console font file into glyph bitmaps and a map from code points to glyph indexes. Load
 * collects the decompressed bytes and hands them to Parse, which tells the two formats apart by
 * their magic numbers, brings both headers to the same few values and then reads glyphs and
 * Unicode table with one shared cursor. A file that ends inside the glyphs or inside a glyph's
 * code point list is an Error; one that ends between two lists leaves the remaining glyphs
 * unmapped.
 */
#include "psf.h"

#include <zlib.h>

namespace retrace::psf {
namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36, kPsf1Magic1 = 0x04;
constexpr std::uint8_t kPsf1Mode512 = 0x01;       // 512 glyphs instead of 256
constexpr std::uint8_t kPsf1ModeHasTab = 0x02;    // a Unicode table follows the glyphs
constexpr std::uint8_t kPsf1ModeSeq = 0x04;       // the table has sequences
constexpr std::uint16_t kPsf1Separator = 0xFFFF;  // ends the list of one glyph
constexpr std::uint16_t kPsf1StartSeq = 0xFFFE;
constexpr std::uint32_t kPsf2Magic = 0x864AB572;
constexpr std::uint32_t kPsf2HasUnicodeTable = 0x01;
constexpr std::uint8_t kPsf2Separator = 0xFF;
constexpr std::uint8_t kPsf2StartSeq = 0xFE;

// Reads a little-endian value without a bounds check, so the caller checks the size first. The top
// byte is widened to unsigned before its shift, which could otherwise reach the sign bit of int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Need(const std::vector<std::uint8_t>& b, std::size_t end, const std::string& name) {
    if (end > b.size()) throw Error(name + ": truncated font file");
}

// Decodes one UTF-8 sequence at b[at], advancing at; returns U+FFFD on a malformed byte.
char32_t NextUtf8(const std::vector<std::uint8_t>& b, std::size_t& at) {
    std::uint8_t lead = b[at++];
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // The shift leaves the payload bits of the lead byte: with two bytes to follow the mask is
    // 0x0F, so E2 94 80 starts from 2 and becomes U+2500.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The byte that breaks a sequence is not consumed, so a separator there is still seen by
        // the caller.
        if (at >= b.size() || (b[at] & 0xC0) != 0x80) return 0xFFFD;
        cp = cp << 6 | (b[at++] & 0x3F);
    }
    return cp;
}

}  // namespace

const std::vector<std::uint8_t>* Font::Find(char32_t cp) const {
    auto it = by_unicode.find(cp);
    return it == by_unicode.end() ? nullptr : &glyphs[it->second];
}

Font Parse(const std::vector<std::uint8_t>& b, const std::string& name) {
    Font font;
    std::size_t at = 0;
    std::size_t count = 0;
    bool has_table = false;
    bool psf1 = false;
    if (b.size() >= 4 && b[0] == kPsf1Magic0 && b[1] == kPsf1Magic1) {
        psf1 = true;
        font.width = 8;
        font.height = b[3];
        count = (b[2] & kPsf1Mode512) ? 512 : 256;
        has_table = (b[2] & (kPsf1ModeHasTab | kPsf1ModeSeq)) != 0;
        at = 4;
    } else if (b.size() >= 32 && Le32(b, 0) == kPsf2Magic) {
        // The glyphs start where the header says, so a longer header is skipped over.
        at = Le32(b, 8);
        has_table = (Le32(b, 12) & kPsf2HasUnicodeTable) != 0;
        count = Le32(b, 16);
        font.height = static_cast<int>(Le32(b, 24));
        font.width = static_cast<int>(Le32(b, 28));
        if (Le32(b, 20) != ((Le32(b, 28) + 7) / 8) * Le32(b, 24)) {
            throw Error(name + ": glyph size does not match width and height");
        }
    } else {
        throw Error(name + ": not a PSF font");
    }
    // These limits keep the size arithmetic below small: at most 64 * 8 bytes for each of 4096
    // glyphs, 2 MiB. Header values too large for int turn negative in the cast and fail here too.
    if (font.width <= 0 || font.height <= 0 || font.height > 64 || font.width > 64 ||
        count > 4096) {
        throw Error(name + ": unreasonable glyph geometry");
    }
    font.bytes_per_row = (font.width + 7) / 8;
    const std::size_t glyph_bytes = static_cast<std::size_t>(font.bytes_per_row) * font.height;
    Need(b, at + glyph_bytes * count, name);
    for (std::size_t g = 0; g < count; ++g, at += glyph_bytes) {
        font.glyphs.emplace_back(b.begin() + at, b.begin() + at + glyph_bytes);
    }
    if (!has_table) return font;
    // Only single code points are mapped; sequences (combining forms) are skipped.
    for (std::size_t g = 0; g < count && at < b.size(); ++g) {
        // Once a sequence starts, the rest of this glyph's list is read but not mapped, up to its
        // separator.
        bool in_seq = false;
        while (true) {
            if (psf1) {
                Need(b, at + 2, name);
                std::uint16_t u = b[at] | b[at + 1] << 8;
                at += 2;
                if (u == kPsf1Separator) break;
                if (u == kPsf1StartSeq)
                    in_seq = true;
                else if (!in_seq)
                    font.by_unicode.emplace(u, static_cast<int>(g));
            } else {
                Need(b, at + 1, name);
                if (b[at] == kPsf2Separator) {
                    ++at;
                    break;
                }
                if (b[at] == kPsf2StartSeq) {
                    ++at;
                    in_seq = true;
                    continue;
                }
                char32_t cp = NextUtf8(b, at);
                // emplace keeps the first entry, so a code point listed for two glyphs stays with
                // the lower index.
                if (!in_seq) font.by_unicode.emplace(cp, static_cast<int>(g));
            }
        }
    }
    return font;
}

// gzread passes data that is not gzipped through unchanged, so plain and compressed fonts take the
// same path.
Font Load(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw Error(path + ": cannot open");
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool failed = n < 0;
    gzclose(f);
    if (failed) throw Error(path + ": cannot decompress");
    return Parse(bytes, path);
}

}  // namespace retrace::psf
