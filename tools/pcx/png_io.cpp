#include "png_io.h"

#include <png.h>

#include "png_file.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

namespace retrace::pcx {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::filesystem::path& path, const char* mode) {
    File f(std::fopen(path.c_str(), mode));
    if (!f) throw PcxError(path.string() + ": cannot open");
    return f;
}

// libpng reports an error through a callback that must not return: it keeps the message and
// jumps back to the setjmp point of the call that started the read or write, which throws.
struct PngErrorSink {
    std::string message;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    static_cast<PngErrorSink*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

constexpr int kPngBitDepth = 8;

void WriteRows(const std::filesystem::path& path, int width, int height, int colour_type,
               const std::vector<std::uint8_t>& bytes, int bytes_per_pixel,
               const Palette* palette) {
    const std::string name = path.string();
    File f = Open(path, "wb");
    PngErrorSink sink;
    WriteGuard g;
    g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    if (!g.png) throw PcxError(name + ": out of memory");
    g.info = png_create_info_struct(g.png);
    if (!g.info) throw PcxError(name + ": out of memory");
    std::vector<png_color> entries;
    if (palette) {
        for (const Rgb& c : *palette) entries.push_back({c.r, c.g, c.b});
    }
    if (setjmp(png_jmpbuf(g.png))) throw PcxError(name + ": " + sink.message);
    png_init_io(g.png, f.get());
    png_set_IHDR(g.png, g.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 kPngBitDepth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_set_PLTE(g.png, g.info, entries.data(), static_cast<int>(entries.size()));
    }
    png_write_info(g.png, g.info);
    const auto stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes_per_pixel);
    for (int y = 0; y < height; ++y) {
        png_write_row(g.png, bytes.data() + static_cast<std::size_t>(y) * stride);
    }
    png_write_end(g.png, nullptr);
    if (std::fflush(f.get()) != 0) throw PcxError(name + ": write failed");
}

}  // namespace

IndexedImage ReadIndexedPng(const std::filesystem::path& path) {
    const std::string name = path.string();
    File f = Open(path, "rb");
    PngErrorSink sink;
    ReadGuard g;
    g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    if (!g.png) throw PcxError(name + ": out of memory");
    g.info = png_create_info_struct(g.png);
    if (!g.info) throw PcxError(name + ": out of memory");
    IndexedImage image;
    if (setjmp(png_jmpbuf(g.png))) throw PcxError(name + ": " + sink.message);
    png_init_io(g.png, f.get());
    png_read_info(g.png, g.info);
    const png_uint_32 width = png_get_image_width(g.png, g.info);
    const png_uint_32 height = png_get_image_height(g.png, g.info);
    if (png_get_color_type(g.png, g.info) != PNG_COLOR_TYPE_PALETTE) {
        throw PcxError(name + ": not a palette (indexed) PNG");
    }
    if (width != kWidth || height != kHeight) {
        throw PcxError(name + ": " + std::to_string(width) + "x" + std::to_string(height) +
                       " pixels, expected 320x200");
    }
    png_set_packing(g.png);  // depths 1, 2 and 4 become one byte per pixel
    png_read_update_info(g.png, g.info);
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(g.png, g.info, &entries, &count);
    for (int i = 0; i < count && i < static_cast<int>(kPaletteEntries); ++i) {
        image.palette[static_cast<std::size_t>(i)] = {entries[i].red, entries[i].green,
                                                      entries[i].blue};
    }
    for (int y = 0; y < kHeight; ++y) {
        png_read_row(g.png, image.pixels.data() + static_cast<std::size_t>(y) * kWidth, nullptr);
    }
    png_read_end(g.png, nullptr);
    return image;
}

void WriteIndexedPng(const std::filesystem::path& path, const IndexedImage& image) {
    WriteRows(path, kWidth, kHeight, PNG_COLOR_TYPE_PALETTE, image.pixels, 1, &image.palette);
}

void WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint8_t>& rgb) {
    if (rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        throw PcxError(path.string() + ": pixel buffer does not match " + std::to_string(width) +
                       "x" + std::to_string(height));
    }
    try {
        png::WriteRgb(path.string(), width, height, rgb);
    } catch (const std::runtime_error& e) {
        throw PcxError(e.what());
    }
}

}  // namespace retrace::pcx
