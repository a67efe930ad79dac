#include "host/session/frame_checksum.h"

#include <isa-l/crc.h>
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
// The same eight pixels at a time: a byte shuffle packs each half's four pixels into its first
// twelve bytes, a permutation of words closes the gap, and each store writes eight bytes past
// its 24, which the next overwrites (the last lands in the slack). AVX2, not SSE: the CRC runs
// on 512-bit registers, and SSE code after them pays for the registers' upper halves.
__attribute__((target("avx2"))) void PackRgbShuffled(std::span<const std::uint32_t> row,
                                                     std::uint8_t* out) {
    const __m256i to_rgb = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i close_gap = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t x = 0;
    for (; x + 8 <= row.size(); x += 8, out += 24) {
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&row[x]));
        const __m256i rgb =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(eight, to_rgb), close_gap);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), rgb);
    }
    PackRgb(row.subspan(x), out);
}
#endif

}  // namespace

void FrameChecksum::StartShape(int width, int height) {
    width_ = width;
    height_ = height;
    crc_.reset();
    summed_ids_.assign(static_cast<std::size_t>(height), 0);
    row_crcs_.assign(static_cast<std::size_t>(height), 0);
    crc_through_.assign(static_cast<std::size_t>(height), 0);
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
    // ISA-L's gzip CRC-32 is zlib's, computed with the processor's carry-less multiply on the
    // widest vectors it has.
    return crc32_gzip_refl(0, rgb_.data(), row.size() * 3);
}

std::uint32_t FrameChecksum::Of(const machine::Frame& frame) {
    if (frame.width != width_ || frame.height != height_) StartShape(frame.width, frame.height);
    if (crc_ && !frame.changes.any()) return *crc_;
    const std::size_t width = static_cast<std::size_t>(width_);
    const std::span<const std::uint64_t> ids = frame.changes.ids;
    auto id_of = [&](std::size_t y) { return ids.empty() ? 0 : ids[y]; };
    // Down to the first row that changed, the frame's CRC is the previous frame's.
    std::size_t y = 0;
    while (y < row_crcs_.size() && id_of(y) != 0 && id_of(y) == summed_ids_[y]) ++y;
    std::uint32_t crc = y == 0 ? 0 : crc_through_[y - 1];
    for (; y < row_crcs_.size(); ++y) {
        const std::uint64_t id = id_of(y);
        if (id == 0 || id != summed_ids_[y]) {
            Known& known = known_[id % kKnownRows];
            if (id == 0 || known.id != id) {
                known.id = id;
                known.crc = RowCrc(frame.pixels.subspan(y * width, width));
            }
            summed_ids_[y] = id;
            row_crcs_[y] = known.crc;
        }
        crc = append_row_[0][crc & 0xFF] ^ append_row_[1][(crc >> 8) & 0xFF] ^
              append_row_[2][(crc >> 16) & 0xFF] ^ append_row_[3][crc >> 24] ^ row_crcs_[y];
        crc_through_[y] = crc;
    }
    crc_ = crc;
    return crc;
}

}  // namespace retrace::host
