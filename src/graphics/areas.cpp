// Bars with the 8x8 fill patterns, images from an ImageBlock, and rectangle copies.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "graphics/graphics.h"

namespace retrace::graphics {
namespace {

constexpr int kPatternRows = 8;
// Eight is a power of two, so an AND with 7 wraps a coordinate into the pattern; the mask serves
// columns as well as rows.
constexpr int kPatternRowMask = kPatternRows - 1;
// Byte offsets of two little-endian words in the image header; each holds its count less one, so
// an image 16 pixels wide stores 15.
constexpr std::uint32_t kImageColumnsField = 0;
constexpr std::uint32_t kImageRowsField = 2;

}  // namespace

// Rows go top to bottom, bytesPerLine apart in 16-bit offsets. A row that stays inside the
// window is one part; the window steps before it when its offset wrapped, unless the row before
// already stepped. A row that reaches the window's end is split there around a NextBank.
void Graphics::WalkRows(std::uint16_t off, int rows, int n,
                        const std::function<void(int row, std::uint16_t at, int first, int count,
                                                 bool second_part)>& write) {
    // True when the row just written has already moved the bank on, so that the wrap of the next
    // offset does not move it again. Banks are only stepped forward here: the one holding the
    // first row must be selected on entry.
    bool stepped = false;
    for (int row = 0; row < rows; ++row) {
        if (row > 0) {
            const auto next = static_cast<std::uint16_t>(off + bytes_per_line_);
            const bool wrapped = next < off;
            off = next;
            if (wrapped && !stepped) CallNextBank();
        }
        stepped = false;
        // Strictly less: a row that ends exactly on the window's last byte also takes the split
        // path, which steps the bank at once.
        if (off + n < static_cast<int>(kWindowBytes)) {
            write(row, off, 0, n, false);
            continue;
        }
        // With off = 65,280 and n = 640, head is 256: that many bytes fill the window and the
        // other 384 go to offset 0 of the next bank.
        const int head = static_cast<int>(kWindowBytes) - off;
        write(row, off, 0, head, false);
        CallNextBank();
        if (n > head) write(row, 0, head, n - head, true);
        stepped = true;
    }
}

void Graphics::SetFillStyle(std::uint16_t style, std::uint8_t colour) {
    if (style >= kFillPatternCount) return;  // no such pattern: the call is ignored
    fill_colour_ = colour;
    fill_pattern_ = kFillPatterns[style];
    fill_style_ = style;
}

// Expands one pattern byte into count pixels in a temporary row, then copies that out. Bit 0 is
// the leftmost of each eight columns, and first_column sets the phase: a part starting at column
// 10 tests bit 2 first. This keeps both parts of a split row in step.
void Graphics::PatternRow(std::uint16_t dest, std::uint16_t count, std::uint8_t foreground,
                          std::uint8_t background, int first_column, std::uint8_t pattern) {
    std::vector<std::uint8_t> row(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        row[i] = (pattern >> ((first_column + i) & kPatternRowMask)) & 1 ? foreground : background;
    }
    CopyAlignDest(row.data(), dest, count);
}

void Graphics::Bar(std::int16_t ax1, std::int16_t ay1, std::int16_t ax2, std::int16_t ay2) {
    int x1 = ax1, y1 = ay1, x2 = ax2, y2 = ay2;
    if (y1 > y2) std::swap(y1, y2);
    if (x1 > x2) std::swap(x1, x2);
    if (x1 > max_x_ || x2 < 0 || y2 < 0 || x1 >= screen_width_ ||
        (clip_on_ && y1 >= screen_height_)) {
        return;
    }
    const int c1 = std::max(x1, 0);
    // Columns are bounded in both modes, while the bottom row is cut only with clipping on.
    const int c2 =
        clip_on_ ? std::min<int>(x2, max_x_) : std::min(x2, screen_width_ - 1 - origin_x_);
    const int r1 = std::max(y1, 0);
    const int r2 = clip_on_ ? std::min<int>(y2, max_y_) : y2;
    const int n = c2 - c1 + 1;
    if (r2 < r1 || n <= 0 || !ops_.pixel_address) return;
    const std::uint16_t off = CallPixelAddress(static_cast<std::int16_t>(c1),
                                               static_cast<std::int16_t>(r1 + page_start_row_));
    WalkRows(off, r2 - r1 + 1, n, [&](int row, std::uint16_t at, int first, int count, bool) {
        const auto bytes = static_cast<std::uint16_t>(count);
        if (fill_style_ <= kSolidStyleLast) {
            FillAlignDest(at, bytes, fill_colour_);
        } else {
            // The pattern is anchored to the row in video memory, page start included, not to the
            // top of the bar, so bars that touch continue one pattern. Row 9 with page start 0
            // uses pattern row 1.
            const std::uint8_t pattern =
                fill_pattern_[(r1 + row + page_start_row_) & kPatternRowMask];
            PatternRow(at, bytes, fill_colour_, back_colour_, c1 + first, pattern);
        }
    });
}

// The image is drawn only when it holds all the pixels its two size fields declare.
void Graphics::PutImage(std::int16_t ax, std::int16_t ay, std::span<const std::uint8_t> image) {
    if (image.size() < kImageHeaderSize) return;
    const std::uint32_t columns =
        static_cast<std::uint32_t>(image[kImageColumnsField] | image[kImageColumnsField + 1] << 8) +
        1;
    const std::uint32_t last_row =
        static_cast<std::uint32_t>(image[kImageRowsField] | image[kImageRowsField + 1] << 8);
    // Tested before the full size is computed: the largest product here, 65,536 * 65,535, still
    // fits in 32 bits, but one more row would wrap it to 0.
    if (columns * last_row > kImageLimit) return;
    if (image.size() < kImageHeaderSize + columns * (last_row + 1)) return;
    const int w = static_cast<int>(columns);
    // h is the index of the last row, not a count: 0 still means one row, hence the h + 1 passed
    // to WalkRows.
    int x = ax, y = ay, h = static_cast<int>(last_row);
    if (!(x <= max_x_ && x + w > 0 && y + h >= 0 && (!clip_on_ || y <= max_y_))) return;
    if (clip_on_ && y + h > max_y_) h = max_y_ - y;
    std::size_t source = kImageHeaderSize;
    // Rows above the screen are skipped in the source: w = 10, y = -3, h = 7 moves source on by 30
    // bytes and leaves h = 4, five rows.
    if (y < 0) {
        source += static_cast<std::size_t>(w) * -y;
        h += y;
        y = 0;
    }
    // n is the visible width, while w stays the distance between source rows. With x = -3 and w =
    // 10, 3 bytes are skipped and 7 drawn per row.
    int n = w;
    if (x < 0) {
        source += static_cast<std::size_t>(-x);
        n = w + x;
        x = 0;
    }
    if (clip_on_) n = std::min(n, max_x_ - x + 1);
    n = std::min(n, screen_width_ - x);
    if (n <= 0 || h < 0 || !ops_.pixel_address) return;
    y += page_start_row_;
    const std::uint16_t off =
        CallPixelAddress(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    WalkRows(off, h + 1, n, [&](int row, std::uint16_t at, int first, int count, bool second) {
        const std::uint8_t* from =
            image.data() + source + static_cast<std::size_t>(row) * w + first;
        const auto bytes = static_cast<std::uint16_t>(count);
        // The second part of a split row starts at window offset 0, which is already a dword
        // boundary.
        if (second) {
            CopyDwordsTo(from, at, bytes);
        } else {
            CopyAlignDest(from, at, bytes);
        }
    });
}

// Only the part of the source that lies on the screen (columns 0 to screenWidth - 1, rows from
// 0) is copied, each row to the matching place of the destination: every byte that goes out
// has been read from the screen. The row buffer is the library's own and goes with the call.
void Graphics::CopyRect(std::int16_t ax1, std::int16_t ay1, std::int16_t ax2, std::int16_t ay2,
                        std::int16_t adx, std::int16_t ady) {
    const std::uint8_t saved_clip = clip_on_;
    // GetRow and PutRow test clip_on_ and would drop rows from screen_height_ down. The saved
    // value is put back at the end even when no columns are left to copy.
    clip_on_ = 0;
    int x1 = ax1, y1 = ay1, y2 = ay2, dx = adx;
    int w = std::min(std::abs(ax2 - ax1) + 1, static_cast<int>(screen_width_));
    if (y1 > y2) std::swap(y1, y2);
    // dx moves with the trimmed left edge so that the remaining columns keep their place: x1 = -5,
    // w = 20 becomes x1 = 0, w = 15, and dx grows by 5.
    if (x1 < 0) {
        w += x1;
        dx -= x1;
        x1 = 0;
    }
    w = std::min(w, screen_width_ - x1);
    if (w > 0) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w));
        auto copy_row = [&](int r) {
            // GetRow leaves the buffer alone for such a row, so PutRow would write out stale
            // pixels.
            if (r < 0) return;
            GetRow(x1, r, w, buffer.data());
            PutRow(dx, ady + r - y1, w, buffer.data());
        };
        // The row order protects overlapping copies: moving down from row 10 to row 12, a top-down
        // pass would overwrite row 12 before reading it, so that case runs bottom-up.
        if (y1 > ady) {
            for (int r = y1; r <= y2; ++r) copy_row(r);
        } else {
            for (int r = y2; r >= y1; --r) copy_row(r);
        }
    }
    clip_on_ = saved_clip;
}

// Reads one row so that buffer[i] is column x + i. Places for columns off the screen are left as
// they were, as is the whole buffer when the row is rejected.
void Graphics::GetRow(int x, int y, int count, std::uint8_t* buffer) {
    if (count < 1 || y < 0 || x + count <= 0 || x >= screen_width_ ||
        (clip_on_ && y >= screen_height_)) {
        return;
    }
    y += page_start_row_;
    int n = count;
    if (x < 0) {
        buffer += -x;
        n = count + x;
        x = 0;
    }
    n = std::min(n, screen_width_ - x);
    if (n <= 0 || !ops_.pixel_address) return;
    const std::uint16_t off =
        CallPixelAddress(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    if (off + n < static_cast<int>(kWindowBytes)) {
        CopyAlignSource(off, buffer, static_cast<std::uint16_t>(n));
        return;
    }
    const int head = static_cast<int>(kWindowBytes) - off;
    CopyAlignSource(off, buffer, static_cast<std::uint16_t>(head));
    CallNextBank();
    // The count is 0 when the row ended exactly at the window's end.
    CopyDwordsFrom(0, buffer + head, static_cast<std::uint16_t>(n - head));
}

// Mirrors GetRow's trimming and split, so an index means the same column offset in both. The
// address is worked out afresh on each call, because CopyRect alternates between source and
// destination rows that can lie in different banks.
void Graphics::PutRow(int x, int y, int count, const std::uint8_t* buffer) {
    if (count < 1 || y < 0 || x + count <= 0 || x >= screen_width_ ||
        (clip_on_ && y >= screen_height_)) {
        return;
    }
    y += page_start_row_;
    int n = count;
    if (x < 0) {
        buffer += -x;
        n = count + x;
        x = 0;
    }
    n = std::min(n, screen_width_ - x);
    if (n <= 0 || !ops_.pixel_address) return;
    const std::uint16_t off =
        CallPixelAddress(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    if (off + n < static_cast<int>(kWindowBytes)) {
        CopyAlignDest(buffer, off, static_cast<std::uint16_t>(n));
        return;
    }
    const int head = static_cast<int>(kWindowBytes) - off;
    CopyAlignDest(buffer, off, static_cast<std::uint16_t>(head));
    CallNextBank();
    CopyDwordsTo(buffer + head, 0, static_cast<std::uint16_t>(n - head));
}

}  // namespace retrace::graphics
