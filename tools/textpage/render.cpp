/*
 * Turns a page of character cells into an RGB picture, one scan line at a time, and passes
 * pictures on to the PNG writer. Colour 0 is settled once per scan line, so the band or the
 * replacement colour shows wherever ink or paper uses it. The pixel loops append through one
 * running index, so their nesting must stay scan line, column, pixel.
 */
#include "render.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "formats/vga_font.h"
#include "output/png_writer.h"

namespace retrace::textpage {
namespace {

constexpr int kGlyphColumns = 8;
constexpr std::uint8_t kLeftmostPixel = 0x80;
constexpr int kDacShift = 2;  // 6-bit DAC component to 8 bits: c << 2 | c >> 4
constexpr int kDacLowBits = 4;

// Repeating the top bits in the low ones reaches both ends of the range: 63 gives 252 | 3 = 255, 0
// stays 0, and 32 gives 128 | 2 = 130.
std::uint8_t DacTo8Bit(int component) {
    return static_cast<std::uint8_t>((component << kDacShift) | (component >> kDacLowBits));
}

// Colour 0 on a scan line: the band's red where it covers the line, else the chosen colour 0.
Rgb ColourZero(int scan_line, const RenderOptions& options) {
    if (options.band_scan_line) {
        const int into = scan_line - *options.band_scan_line;
        if (into >= 0 && into < kBandLines) {
            // 64 lines rising 0..63, then 64 falling 63..0.
            const int red = into <= kDacMax ? into : kBandLines - 1 - into;
            return Rgb{DacTo8Bit(red), 0, 0};
        }
    }
    return options.colour0.value_or(kVgaColours[0]);
}

}  // namespace

Image Render(const Page& page, const RenderOptions& options) {
    Image image;
    image.width = kColumns * kCellWidth;
    image.height = page.lines * kCellHeight;
    image.rgb.resize(static_cast<std::size_t>(image.width) *
                     static_cast<std::size_t>(image.height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < image.height; ++y) {
        const int row = y / kCellHeight;
        const int glyph_line = y % kCellHeight;
        const Rgb zero = ColourZero(y, options);
        for (int column = 0; column < kColumns; ++column) {
            const Cell& cell = page.At(row, column);
            const std::uint8_t bits = retrace::vgafont::Glyph(cell.code)[glyph_line];
            const int fg = Foreground(cell.attribute);
            const int bg = Background(cell.attribute);
            const Rgb ink = fg == 0 ? zero : kVgaColours[static_cast<std::size_t>(fg)];
            const Rgb paper = bg == 0 ? zero : kVgaColours[static_cast<std::size_t>(bg)];
            const bool line_graphic =
                cell.code >= kFirstLineGraphic && cell.code <= kLastLineGraphic;
            for (int x = 0; x < kCellWidth; ++x) {
                // Pixels 0 to 7 read their own bit; the ninth rereads bit 7 for line graphics, so
                // horizontal lines join across cells, and elsewhere gets -1, which means paper.
                const int source = x < kGlyphColumns ? x : (line_graphic ? kGlyphColumns - 1 : -1);
                // The sign test comes first because a shift by -1 is undefined.
                const bool lit = source >= 0 && (bits & (kLeftmostPixel >> source)) != 0;
                const Rgb& colour = lit ? ink : paper;
                image.rgb[at++] = colour.red;
                image.rgb[at++] = colour.green;
                image.rgb[at++] = colour.blue;
            }
        }
    }
    return image;
}

void WritePng(const Image& image, const std::string& path) {
    output::WritePngRgb(path, image.width, image.height, image.rgb);
}

}  // namespace retrace::textpage
