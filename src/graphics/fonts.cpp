// Font sets: the "GSCharset>>" format, the four font slots and the stroke table.
#include <algorithm>

#include "graphics/graphics.h"

namespace retrace::graphics {
namespace {

std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

bool Graphics::LoadFontSet(std::span<const std::uint8_t> set, std::uint8_t slot) {
    if (slot >= kFontSlots) return false;
    FontSetHeader& header = font_headers_[slot];
    header.fill(0);
    std::copy_n(set.begin(), std::min(set.size(), kFontSetHeaderSize), header.begin());
    const bool signed_ok = header[kFontSignatureLength] == kFontSignature.size() &&
                           std::equal(kFontSignature.begin(), kFontSignature.end(),
                                      header.begin() + kFontSignatureText);
    if (!signed_ok || set.size() < kFontSetHeaderSize) {
        result_code_ = kResultFontInvalid;
        return false;
    }
    const std::uint16_t first = Word(header, kFontFirstCode);
    const std::uint16_t last = Word(header, kFontLastCode);
    switch (header[kFontType]) {
        case kFontTypeStroke:
            if (!LoadStrokes(set, first, last)) {
                result_code_ = kResultFontInvalid;
                return false;
            }
            break;
        case kFontTypeBitmap: {
            // The table holds codes up to 255; their 8-byte records must lie inside the set.
            const std::size_t codes = first <= std::min(last, kLastTableCode)
                                          ? std::min(last, kLastTableCode) - first + 1u
                                          : 0u;
            if (kFontSetHeaderSize + codes * kBitmapGlyphBytes > set.size()) {
                result_code_ = kResultFontInvalid;
                return false;
            }
            font_data_[slot] = set.data() + kFontSetHeaderSize;
            break;
        }
        case kFontTypeBitmapKept:
            font_data_[slot] = set.data() + kFontSetHeaderSize;
            break;
        default:
            break;
    }
    return true;
}

// Entries are as large as the largest glyph of the set needs (at least 16 points), so that
// every record is kept whole. Codes above 255 have no entry and their records are not read; a
// record that would run past the end of the set stops the loading there and fails it.
bool Graphics::LoadStrokes(std::span<const std::uint8_t> set, std::uint16_t first,
                           std::uint16_t last) {
    const std::uint16_t end_code = std::min(last, kLastTableCode);
    std::size_t most_points = kStrokeEntryMinPoints;
    bool whole = true;
    for (std::size_t at = kFontSetHeaderSize, c = first; c <= end_code && first <= last; ++c) {
        if (at >= set.size() || at + 1 + set[at] * kStrokePointBytes > set.size()) {
            whole = false;
            break;
        }
        most_points = std::max<std::size_t>(most_points, set[at]);
        at += 1 + set[at] * kStrokePointBytes;
    }
    stroke_entry_size_ = 1 + most_points * kStrokePointBytes;
    stroke_table_ = runtime_.GetMem(kStrokeTableCodes * stroke_entry_size_, kStrokeTableAllocSite);
    std::fill_n(stroke_table_, kStrokeTableCodes * stroke_entry_size_, 0);
    if (first > last) return true;
    std::size_t at = kFontSetHeaderSize;
    for (std::size_t c = first; c <= end_code; ++c) {
        if (at >= set.size()) break;
        const std::uint8_t points = set[at];
        const std::size_t bytes = points * kStrokePointBytes;
        if (at + 1 + bytes > set.size()) break;
        std::uint8_t* entry = stroke_table_ + c * stroke_entry_size_;
        entry[0] = points;
        std::copy_n(set.begin() + static_cast<std::ptrdiff_t>(at + 1), bytes, entry + 1);
        at += 1 + bytes;
    }
    return whole;
}

}  // namespace retrace::graphics
