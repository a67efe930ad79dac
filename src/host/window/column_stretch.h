// A row of pixels stretched to a wider one by nearest columns, written to one or more rows of
// the window at once. The window's default 960 columns from a text mode's 720 take four columns
// for every three, a pattern no whole factor gives; a table of each column's source, read one
// pixel at a time, made the stretch the largest part of drawing a frame. Where the processor has
// the vectors for it, each block of 8 (AVX2) or 16 (AVX-512) destination columns is one load of
// the source pixels it spans and one permute, the same pixels as the table gives.
#pragma once

#include <cstdint>
#include <vector>

namespace retrace::host {

enum class StretchVectors : std::uint8_t { Widest, Avx2, None };

class ColumnStretch {
  public:
    // Widest: the widest vectors this processor has; Avx2 or None: at most those (for tests).
    explicit ColumnStretch(StretchVectors vectors = StretchVectors::Widest);

    // Destination column d of target_w takes source column SourceUnder(d) of source_w.
    void Configure(int source_w, int target_w);
    int source_column(int d) const { return source_column_[static_cast<std::size_t>(d)]; }

    // The source row `from` (source_w pixels) stretched into each of rows[0, count).
    void Draw(const std::uint32_t* from, std::uint32_t* const* rows, int count) const;

  private:
    int source_w_ = 0, target_w_ = 0;
    int lanes_ = 0;                   // columns a block; 0: the table alone
    int whole_ = 0;                   // columns per source column when whole, else 0
    std::vector<int> source_column_;  // per destination column
    // Per block of lanes_ destination columns: the first source column its load reads, which
    // keeps the load inside the row, and each lane's source column from there.
    std::vector<int> block_start_;
    std::vector<std::int32_t> lane_source_;
    int widest_lanes_ = 0;  // what the processor and the choice allow
};

// The source column under the centre of destination column d of n, for a source of m.
int SourceUnder(int d, int n, int m);

}  // namespace retrace::host
