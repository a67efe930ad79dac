#include "render.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "vga_font.h"

namespace retrace::textpage {
namespace {

constexpr int kGlyphColumns = 8;
constexpr std::uint8_t kLeftmostPixel = 0x80;
constexpr int kDacShift = 2;  // 6-bit DAC component to 8 bits: c << 2 | c >> 4
constexpr int kDacLowBits = 4;
constexpr int kPngBitDepth = 8;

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
                const int source = x < kGlyphColumns ? x : (line_graphic ? kGlyphColumns - 1 : -1);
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

namespace {

// The libpng part alone, with no C++ object alive across its long jump.
bool EncodePng(std::FILE* file, int width, int height, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // libpng reports failures by a long jump back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 kPngBitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void WritePng(const Image& image, const std::string& path) {
    const std::string temporary = path + ".tmp";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(temporary.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) throw std::runtime_error(path + ": cannot be written");
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.rgb.data() + static_cast<std::size_t>(y) *
                                                         static_cast<std::size_t>(image.width) * 3);
    }
    if (!EncodePng(file.get(), image.width, image.height, rows.data())) {
        file.reset();
        std::remove(temporary.c_str());
        throw std::runtime_error(path + ": cannot be written");
    }
    if (std::fclose(file.release()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error(path + ": cannot be written");
    }
}

}  // namespace retrace::textpage
