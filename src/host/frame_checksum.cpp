#include "host/frame_checksum.h"

#include <libdeflate.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <span>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace retrace::host {
namespace {

constexpr std::size_t kSlack = 16;  // bytes past a row's end that the packing may write

// 0x00RRGGBB pixels to R G B bytes.
void PackRgb(std::span<const std::uint32_t> row, std::uint8_t* out) {
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels as three words of R G B bytes.
        for (; x + 4 <= row.size(); x += 4, out += 12) {
            const std::uint32_t a = __builtin_bswap32(row[x]) >> 8;
            const std::uint32_t b = __builtin_bswap32(row[x + 1]) >> 8;
            const std::uint32_t c = __builtin_bswap32(row[x + 2]) >> 8;
            const std::uint32_t d = __builtin_bswap32(row[x + 3]) >> 8;
            const std::uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
            std::memcpy(out, &w0, 4);
            std::memcpy(out + 4, &w1, 4);
            std::memcpy(out + 8, &w2, 4);
        }
    }
    for (; x < row.size(); ++x, out += 3) {
        out[0] = (row[x] >> 16) & 0xFF;
        out[1] = (row[x] >> 8) & 0xFF;
        out[2] = row[x] & 0xFF;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with one byte shuffle per four pixels; each store writes four bytes past its twelve,
// which the next overwrites (the last lands in the slack).
__attribute__((target("ssse3"))) void PackRgbShuffled(std::span<const std::uint32_t> row,
                                                      std::uint8_t* out) {
    const __m128i to_rgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t x = 0;
    for (; x + 4 <= row.size(); x += 4, out += 12) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&row[x]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(four, to_rgb));
    }
    PackRgb(row.subspan(x), out);
}
#endif

}  // namespace

void FrameChecksum::StartShape(int width, int height) {
    width_ = width;
    height_ = height;
    crc_.reset();
    row_ids_.assign(static_cast<std::size_t>(height), 0);
    row_crcs_.assign(static_cast<std::size_t>(height), 0);
    std::fill(known_.begin(), known_.end(), Known{});
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    rgb_.resize(row_bytes + kSlack);
    // Joining CRCs is linear in the first one: four tables of its bytes do it.
    const uLong op = crc32_combine_gen(static_cast<z_off_t>(row_bytes));
    for (int byte = 0; byte < 4; ++byte) {
        for (std::uint32_t v = 0; v < 256; ++v) {
            append_row_[byte][v] =
                static_cast<std::uint32_t>(crc32_combine_op(v << (8 * byte), 0, op));
        }
    }
}

std::uint32_t FrameChecksum::RowCrc(std::span<const std::uint32_t> row) {
#if defined(__x86_64__) || defined(__i386__)
    if (shuffle_) {
        PackRgbShuffled(row, rgb_.data());
    } else {
        PackRgb(row, rgb_.data());
    }
#else
    PackRgb(row, rgb_.data());
#endif
    // libdeflate's CRC-32 is zlib's, computed with the processor's carry-less multiply.
    return libdeflate_crc32(0, rgb_.data(), row.size() * 3);
}

std::uint32_t FrameChecksum::Of(const machine::Frame& frame) {
    if (frame.width != width_ || frame.height != height_) StartShape(frame.width, frame.height);
    if (crc_ && !frame.changed) return *crc_;
    const std::size_t width = static_cast<std::size_t>(width_);
    std::uint32_t crc = 0;
    for (std::size_t y = 0; y < row_crcs_.size(); ++y) {
        const std::uint64_t id = frame.row_ids.empty() ? 0 : frame.row_ids[y];
        if (id == 0 || id != row_ids_[y]) {
            Known& known = known_[id % kKnownRows];
            if (id == 0 || known.id != id) {
                known.id = id;
                known.crc = RowCrc(frame.pixels.subspan(y * width, width));
            }
            row_ids_[y] = id;
            row_crcs_[y] = known.crc;
        }
        crc = append_row_[0][crc & 0xFF] ^ append_row_[1][(crc >> 8) & 0xFF] ^
              append_row_[2][(crc >> 16) & 0xFF] ^ append_row_[3][crc >> 24] ^ row_crcs_[y];
    }
    crc_ = crc;
    return crc;
}

}  // namespace retrace::host
