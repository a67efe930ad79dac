// What changed in a composed frame: the rows that differ from the previous frame's and a name
// for each row's content. The hosts redraw, copy and checksum from this alone.
#pragma once

#include <cstdint>
#include <span>

namespace retrace::machine {

struct RowChanges {
    // Rows [first, end) hold every row that differs from the previous frame (both 0 when none
    // does; a row inside may be one drawn again as it was).
    int first = 0, end = 0;
    // One number per row naming its content: rows with the same number, in this frame or any
    // other of the run, hold the same pixels. The numbers start at 1; empty when composing is
    // off.
    std::span<const std::uint64_t> ids;

    bool any() const { return end > first; }

    // What a host takes a row's number to be where the frame names none (composing off): it
    // differs from whatever the host holds.
    static constexpr std::uint64_t kUnnamed = ~std::uint64_t{0};
    std::uint64_t Id(int row) const {
        return static_cast<std::size_t>(row) < ids.size() ? ids[static_cast<std::size_t>(row)]
                                                          : kUnnamed;
    }
};

}  // namespace retrace::machine
