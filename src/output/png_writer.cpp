/*
 * Turns raw pixels into PNG bytes in memory; the writing functions hand them to WriteFile only
 * once they are complete, so a failed encoding throws before the target is touched. Each public
 * function runs Check first, because Encode steps through the rows by pointer with no bounds test
 * of its own. The libpng callbacks share one Encoding: its bytes grow as libpng writes, and its
 * error carries the message out of a failure.
 */
#include "output/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "output/output_file.h"

namespace retrace::output {
namespace {

// At this depth a sample or a palette index fills one whole byte, so the callers' rows go to
// libpng without any packing.
constexpr int kBitDepth = 8;
constexpr std::size_t kRgbBytes = 3;
constexpr std::size_t kRgbaBytes = 4;
constexpr std::size_t kMaxPaletteEntries = 256;

// libpng reports an error through a callback that must not return: it keeps the message and
// jumps back to the setjmp point in Encode, which throws.
struct Encoding {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    static_cast<Encoding*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr; a warning does not stop the
// encoding.
void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Encoding*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + size);
}

// Frees libpng's structs on return and on throw alike. If png was made but info was not, info is
// still null and is left out of the call.
struct WriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The sign test comes before the casts, since a negative int would become a huge size_t. A 4x2 RGB
// picture must bring exactly 4 * 2 * 3 = 24 bytes.
void Check(const std::string& path, int width, int height, std::size_t bytes_per_pixel,
           std::size_t size) {
    if (width <= 0 || height <= 0 ||
        size !=
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytes_per_pixel) {
        throw OutputError("cannot write " + path + ": the pixels do not make a " +
                          std::to_string(width) + "x" + std::to_string(height) + " picture");
    }
}

std::vector<std::uint8_t> Encode(const std::string& path, int width, int height, int colour_type,
                                 std::span<const std::uint8_t> pixels, std::size_t bytes_per_pixel,
                                 std::span<const std::uint8_t> palette_rgb) {
    Encoding out;
    WriteGuard g;
    g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnError, OnWarning);
    if (g.png) g.info = png_create_info_struct(g.png);
    if (!g.info) throw OutputError("cannot write " + path + ": out of memory");
    std::vector<png_color> entries;
    for (std::size_t i = 0; i + 2 < palette_rgb.size(); i += kRgbBytes) {
        entries.push_back({palette_rgb[i], palette_rgb[i + 1], palette_rgb[i + 2]});
    }
    // setjmp returns 0 at first and 1 when OnError jumps back. The objects with destructors are
    // built above this point, so the jump skips none of them and the throw cleans them up.
    if (setjmp(png_jmpbuf(g.png))) {
        throw OutputError("cannot write " + path + ": " + out.error);
    }
    png_set_write_fn(g.png, &out, OnWrite, nullptr);
    png_set_IHDR(g.png, g.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 kBitDepth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette must be set before png_write_info, which writes the chunks that precede the
    // pixels.
    if (!entries.empty()) {
        png_set_PLTE(g.png, g.info, entries.data(), static_cast<int>(entries.size()));
    }
    png_write_info(g.png, g.info);
    const std::size_t stride = static_cast<std::size_t>(width) * bytes_per_pixel;
    for (int y = 0; y < height; ++y) {
        png_write_row(g.png, pixels.data() + static_cast<std::size_t>(y) * stride);
    }
    png_write_end(g.png, nullptr);
    return std::move(out.bytes);
}

}  // namespace

std::vector<std::uint8_t> EncodePngRgb(const std::string& path, int width, int height,
                                       std::span<const std::uint8_t> rgb) {
    Check(path, width, height, kRgbBytes, rgb.size());
    return Encode(path, width, height, PNG_COLOR_TYPE_RGB, rgb, kRgbBytes, {});
}

void WritePngRgb(const std::string& path, int width, int height,
                 std::span<const std::uint8_t> rgb) {
    WriteFile(path, EncodePngRgb(path, width, height, rgb));
}

void WritePngRgba(const std::string& path, int width, int height,
                  std::span<const std::uint8_t> rgba) {
    Check(path, width, height, kRgbaBytes, rgba.size());
    WriteFile(path, Encode(path, width, height, PNG_COLOR_TYPE_RGBA, rgba, kRgbaBytes, {}));
}

void WritePngIndexed(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> indices,
                     std::span<const std::uint8_t> palette_rgb) {
    Check(path, width, height, 1, indices.size());
    // Three bytes make a colour, so 768 bytes is the limit: 48 give 16 colours, while 50 leave a
    // broken triple and are refused.
    if (palette_rgb.empty() || palette_rgb.size() % kRgbBytes != 0 ||
        palette_rgb.size() > kMaxPaletteEntries * kRgbBytes) {
        throw OutputError("cannot write " + path + ": a palette of 1 to 256 colours is needed");
    }
    WriteFile(path, Encode(path, width, height, PNG_COLOR_TYPE_PALETTE, indices, 1, palette_rgb));
}

}  // namespace retrace::output
