// A straightforward renderer of the library's operations on one linear frame buffer: every pixel
// is placed by its screen coordinates, with no windows, banks or 16-bit offsets. The tests draw
// the same things with the library on the machine and compare the memories byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace retrace::graphics::testing {

struct View {
    int screen_width = 0;
    int screen_height = 0;
    int bytes_per_line = 0;
    int origin_x = 0, origin_y = 0;
    int max_x = 0, max_y = 0;
    bool clip = true;
    int page_row = 0;
};

class ReferenceCanvas {
  public:
    ReferenceCanvas(std::span<const std::uint8_t> memory, const View& view)
        : memory_(memory.begin(), memory.end()), view_(view) {}

    const std::vector<std::uint8_t>& memory() const { return memory_; }
    View& view() { return view_; }

    // Viewport coordinates, as the library's operations take them.
    void PutPixel(int x, int y, std::uint8_t colour, bool xor_mode);
    void VerticalLine(int x, int y, int length, std::uint8_t colour);
    // A line between two points of the viewport (no clipping needed).
    void Line(int x1, int y1, int x2, int y2, std::uint8_t colour, bool xor_mode);
    // Any line: the segment cut exactly to the viewport rectangle, the cut ends rounded to the
    // nearest pixel (halves to even), then drawn as Line does.
    void ClippedLine(int x1, int y1, int x2, int y2, std::uint8_t colour, bool xor_mode);
    void Bar(int x1, int y1, int x2, int y2, std::uint16_t style, const std::uint8_t* pattern,
             std::uint8_t fill, std::uint8_t back);
    void Image(int x, int y, int columns, int rows, std::span<const std::uint8_t> pixels);
    void CopyRect(int x1, int y1, int x2, int y2, int dx, int dy);
    void ClearPage();

    // The pixels of a line from (x1, y1) to (x2, y2), the first endpoint first after ordering
    // by x: max(|dx|, |dy|) + 1 points of the Bresenham walk.
    static std::vector<std::pair<int, int>> LinePoints(int x1, int y1, int x2, int y2);

  private:
    void Store(int screen_x, int screen_y, std::uint8_t colour, bool xor_mode = false);
    std::uint8_t Load(int screen_x, int screen_y) const;

    std::vector<std::uint8_t> memory_;
    View view_;
};

}  // namespace retrace::graphics::testing
