// A terminal for tests, as the terminal host's bytes drive it: cursor positioning (CUP, CUF), the
// erase of the whole screen, SGR colours of the three depths, UTF-8 characters, no wrap at the
// right margin. Anything else fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/session/screen_text.h"
#include "host/terminal/cell_renderer.h"

namespace retrace::host {

// GoogleTest finds this by the namespace of Cell and uses it to print cells that differ. Hex is
// switched off again so that later numbers in the message stay decimal.
inline void PrintTo(const Cell& c, std::ostream* out) {
    *out << "U+" << std::hex << static_cast<std::uint32_t>(c.glyph) << " fg " << c.fg << " bg "
         << c.bg << std::dec;
}

// Cursor, colours and scroll region last from one Feed to the next, as in a real terminal. A
// colour is kept as the number it was sent as: 0xRRGGBB for direct colour, the index for the
// 256-colour form, 0 to 15 for the basic ones. Expected cells must use the same form.
class VtScreen {
  public:
    VtScreen(int columns, int rows) : screen_(columns, rows) { Clear(); }

    void Feed(const std::string& bytes) {
        // No step in the loop header: each branch moves i past what it has read, a whole control
        // sequence or a whole character.
        for (std::size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '\x1b') {
                // No partial sequence is carried over, so each one must be complete within a
                // single Feed.
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "at " << i;
                // The scan starts after the '[', which itself lies in the range of final bytes and
                // would end it at once.
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                ASSERT_LT(end, bytes.size());
                Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
                continue;
            }
            // UTF-8
            const auto b = static_cast<unsigned char>(bytes[i]);
            const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
            // The lead byte gives its low bits and each further byte six more: E2 96 88 becomes 2,
            // then 0x96, then 0x2588, the full block.
            char32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : b & 0x0F;
            for (int k = 1; k < length; ++k) cp = cp << 6 | (bytes[i + k] & 0x3F);
            i += static_cast<std::size_t>(length);
            ASSERT_GE(cp, 0x20u);
            Cell& c = screen_.at(column_, row_);
            c.glyph = cp;
            c.fg = fg_;
            c.bg = bg_;
            // In the last column the cursor stays put, so a line that is too long overwrites its
            // last cell instead of reaching the next row.
            if (column_ < screen_.columns - 1) ++column_;
        }
    }

    // What the screen shows: a space with its background as its foreground, as CellScreen keeps
    // it.
    CellScreen Shown() const {
        // Works on a copy, so the foregrounds the terminal holds stay as they were written.
        CellScreen s = screen_;
        for (Cell& c : s.cells) {
            if (c.glyph == U' ') c.fg = c.bg;
        }
        return s;
    }

    // Row `row`'s characters as UTF-8, trailing spaces trimmed.
    std::string Row(int row) const {
        std::string out;
        for (int c = 0; c < screen_.columns; ++c) AppendUtf8(out, screen_.at(c, row).glyph);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

  private:
    void Clear() {
        // Only the cells change; cursor, current colours and scroll region are kept.
        for (Cell& c : screen_.cells) c = Cell{U' ', kTerminalDefault, kTerminalDefault};
    }
    std::vector<int> Numbers(const std::string& params) {
        std::vector<int> n;
        std::size_t at = 0;
        // The <= gives an empty field its 0, even at the end: "" yields {0} and "5;" yields {5,
        // 0}. The result therefore has at least one element, and Control can read n[0] unchecked.
        while (at <= params.size()) {
            const std::size_t semi = std::min(params.find(';', at), params.size());
            n.push_back(semi > at ? std::stoi(params.substr(at, semi - at)) : 0);
            at = semi + 1;
        }
        return n;
    }
    void Control(const std::string& params, char final) {
        const std::vector<int> n = Numbers(params);
        switch (final) {
            case 'H':
                // Positions count from 1, and 0 or a missing number means 1: "4;11H" goes to row_
                // 3, column_ 10, and a bare "H" to the top left.
                row_ = std::max(n[0], 1) - 1;
                column_ = n.size() > 1 ? std::max(n[1], 1) - 1 : 0;
                return;
            case 'C':
                column_ = std::min(column_ + std::max(n[0], 1), screen_.columns - 1);
                return;
            case 'r':
                // Both bounds are kept from 0 and inclusive: "5;20r" gives rows 4 to 19. A bare
                // "r" restores the whole screen. Setting the region also sends the cursor home.
                top_ = n[0] ? n[0] - 1 : 0;
                bottom_ = n.size() > 1 ? n[1] - 1 : screen_.rows - 1;
                row_ = column_ = 0;
                return;
            case 'S':
            case 'T':
                for (int k = 0; k < std::max(n[0], 1); ++k) ScrollRegion(final == 'S');
                return;
            case 'J':
                ASSERT_EQ(n[0], 2);
                Clear();
                return;
            case 'm':
                // One sequence may hold several settings, applied from left to right; a bare "m"
                // arrives as a single 0 and resets both colours.
                for (std::size_t i = 0; i < n.size(); ++i) {
                    const int p = n[i];
                    if (p == 0) {
                        fg_ = bg_ = kTerminalDefault;
                    } else if (p == 38 || p == 48) {
                        std::uint32_t& pen = p == 38 ? fg_ : bg_;
                        if (n[i + 1] == 2) {
                            pen = static_cast<std::uint32_t>(n[i + 2] << 16 | n[i + 3] << 8 |
                                                             n[i + 4]);
                            // Skips the 2 and the three components, and the loop's own step skips
                            // the 38 or 48.
                            i += 4;
                        } else {
                            ASSERT_EQ(n[i + 1], 5);
                            pen = static_cast<std::uint32_t>(n[i + 2]);
                            i += 2;
                        }
                    } else if (p == 39 || p == 49) {
                        (p == 39 ? fg_ : bg_) = kTerminalDefault;
                    } else if (p >= 30 && p <= 37) {
                        fg_ = static_cast<std::uint32_t>(p - 30);
                    } else if (p >= 90 && p <= 97) {
                        // The bright colours follow the eight normal ones: 97 becomes 15.
                        fg_ = static_cast<std::uint32_t>(p - 90 + 8);
                    } else if (p >= 40 && p <= 47) {
                        bg_ = static_cast<std::uint32_t>(p - 40);
                    } else if (p >= 100 && p <= 107) {
                        bg_ = static_cast<std::uint32_t>(p - 100 + 8);
                    } else {
                        FAIL() << "SGR " << p;
                    }
                }
                return;
            default:
                FAIL() << "control " << final;
        }
    }

    // One row up (the top row lost) or down, within the region, a blank row in the current
    // background coming in.
    void ScrollRegion(bool up) {
        // Cells are stored row by row, so row(bottom_ + 1) is the end of the region, which may be
        // the end of the vector.
        auto row = [&](int r) { return screen_.cells.begin() + r * screen_.columns; };
        if (up) {
            std::copy(row(top_ + 1), row(bottom_ + 1), row(top_));
            std::fill(row(bottom_), row(bottom_ + 1), Cell{U' ', kTerminalDefault, bg_});
        } else {
            // Moving down, the target begins inside the source, so the copy runs from the end; a
            // forward copy would overwrite rows before reading them.
            std::copy_backward(row(top_), row(bottom_), row(bottom_ + 1));
            std::fill(row(top_), row(top_ + 1), Cell{U' ', kTerminalDefault, bg_});
        }
    }

    // Declared before bottom_, whose initial value reads screen_.rows.
    CellScreen screen_;
    int column_ = 0, row_ = 0;
    int top_ = 0, bottom_ = screen_.rows - 1;
    std::uint32_t fg_ = kTerminalDefault, bg_ = kTerminalDefault;
};

}  // namespace retrace::host
