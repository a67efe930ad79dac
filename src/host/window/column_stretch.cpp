/*
 * Widens rows of 32-bit pixels by repeating source columns, with the column choices worked out
 * ahead of drawing. The constructor settles how many lanes a vector block may have, Configure
 * turns a pair of widths into a column table and, for uneven widening, load positions and lane
 * indices, and Draw only reads these. Configure has to run again whenever either width changes,
 * since Draw takes both from it.
 */
#include "host/window/column_stretch.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RETRACE_STRETCH_VECTORS 1
#include <immintrin.h>
#endif

namespace retrace::host {

// The column's centre, (d + 0.5) * m / n, with both sides doubled to stay in integers and the
// product taken in 64 bits against overflow. For n = 960 and m = 720, columns 0 to 4 give 0, 1, 1,
// 2, 3.
int SourceUnder(int d, int n, int m) {
    return static_cast<int>((2 * static_cast<std::int64_t>(d) + 1) * m / (2 * n));
}

namespace {

constexpr int kAvx2Lanes = 8, kAvx512Lanes = 16;

#ifdef RETRACE_STRETCH_VECTORS
// GCC 12 takes the intrinsics' own undefined registers for values used uninitialized.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Each block: its source pixels loaded from their first, and put into place by one permute.
__attribute__((target("avx2"))) void StretchAvx2(const std::uint32_t* from,
                                                 std::uint32_t* const* rows, int count,
                                                 const int* start, const std::int32_t* lane,
                                                 int blocks) {
    for (int b = 0; b < blocks; ++b) {
        const __m256i where = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane));
        // The load reads 8 whole pixels whichever of them the lanes use, so start[b] + 8 must not
        // pass the end of the row; Configure sees to that.
        const __m256i pixels = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + start[b])), where);
        for (int r = 0; r < count; ++r)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[r] + b * kAvx2Lanes), pixels);
        lane += kAvx2Lanes;
    }
}

__attribute__((target("avx512f"))) void StretchAvx512(const std::uint32_t* from,
                                                      std::uint32_t* const* rows, int count,
                                                      const int* start, const std::int32_t* lane,
                                                      int blocks) {
    for (int b = 0; b < blocks; ++b) {
        const __m512i where = _mm512_loadu_si512(lane);
        // The index operand comes first here, the reverse of the AVX2 permute.
        const __m512i pixels = _mm512_permutexvar_epi32(where, _mm512_loadu_si512(from + start[b]));
        for (int r = 0; r < count; ++r) _mm512_storeu_si512(rows[r] + b * kAvx512Lanes, pixels);
        lane += kAvx512Lanes;
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

ColumnStretch::ColumnStretch([[maybe_unused]] StretchVectors vectors) {
#ifdef RETRACE_STRETCH_VECTORS
    // Returning here leaves widest_lanes_ at 0, so Configure never chooses blocks and Draw never
    // reaches the vector functions.
    if (vectors == StretchVectors::None || !__builtin_cpu_supports("avx2")) return;
    widest_lanes_ = kAvx2Lanes;
    if (vectors == StretchVectors::Widest && __builtin_cpu_supports("avx512f"))
        widest_lanes_ = kAvx512Lanes;
#endif
}

void ColumnStretch::Configure(int source_w, int target_w) {
    source_w_ = source_w;
    target_w_ = target_w;
    // source_w must not be 0, as it divides here.
    whole_ = target_w % source_w == 0 ? target_w / source_w : 0;
    source_column_.resize(static_cast<std::size_t>(target_w));
    for (int d = 0; d < target_w; ++d) source_column_[d] = SourceUnder(d, target_w, source_w);
    // A block of n destination columns spans at most n source columns where the row is widened:
    // one load holds them all.
    lanes_ = whole_ == 0 && target_w >= source_w && source_w >= widest_lanes_ ? widest_lanes_ : 0;
    block_start_.clear();
    lane_source_.clear();
    if (lanes_ == 0) return;
    for (int d = 0; d + lanes_ <= target_w; d += lanes_) {
        // Near the right edge the load moves left to stay inside the row, and the lane indices
        // grow to match. With 8 lanes and 720 to 960, the block at d = 952 starts at min(714, 712)
        // = 712 and its lanes run from 2 to 7.
        const int start = std::min(source_column_[d], source_w - lanes_);
        block_start_.push_back(start);
        for (int i = 0; i < lanes_; ++i) lane_source_.push_back(source_column_[d + i] - start);
    }
}

void ColumnStretch::Draw(const std::uint32_t* from, std::uint32_t* const* rows, int count) const {
    if (count <= 0) return;
    std::uint32_t* const to = rows[0];
    int drawn = 0;  // columns already in every row
#ifdef RETRACE_STRETCH_VECTORS
    if (lanes_ != 0) {
        const int blocks = static_cast<int>(block_start_.size());
        if (lanes_ == kAvx512Lanes)
            StretchAvx512(from, rows, count, block_start_.data(), lane_source_.data(), blocks);
        else
            StretchAvx2(from, rows, count, block_start_.data(), lane_source_.data(), blocks);
        drawn = blocks * lanes_;
    }
#endif
    // The rest into the first row, and copied from there.
    switch (whole_) {
        case 1:
            std::memcpy(to, from, static_cast<std::size_t>(source_w_) * sizeof *to);
            break;
        case 2:
            for (int x = 0; x < source_w_; ++x) to[2 * x] = to[2 * x + 1] = from[x];
            break;
        case 3:
            for (int x = 0; x < source_w_; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
            break;
        default:
            // Whole factors of 4 and more also come here, with drawn at 0; after blocks, only the
            // columns past the last full one are left.
            for (int d = drawn; d < target_w_; ++d) to[d] = from[source_column_[d]];
    }
    // Blocks write every row themselves, so nothing is left to copy when they cover the width, as
    // 120 blocks of 8 do for 960.
    if (drawn == target_w_) return;
    const std::size_t bytes = static_cast<std::size_t>(target_w_ - drawn) * sizeof *to;
    for (int r = 1; r < count; ++r) std::memcpy(rows[r] + drawn, to + drawn, bytes);
}

}  // namespace retrace::host
