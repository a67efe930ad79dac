#include "png_io.h"

#include <png.h>

#include "output/png_writer.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

namespace retrace::pcx {
namespace {

// The ancillary chunks libpng knows, each name with its NUL as png_set_keep_unknown_chunks takes
// them: none of them bears on a palette picture's pixels.
constexpr png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
    "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";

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

// Frees whatever part of the libpng state exists. The info struct is created second, so its
// address is passed only once it is set; libpng ignores a null png pointer.
struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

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
    // The encoder takes the palette and the pixels alone. libpng would read any other chunk
    // (a text, a colour profile) into memory whole, however large its length field says it is:
    // 2 GB for a text chunk of a fuzzed file. These it skips, reading them through.
    png_set_keep_unknown_chunks(g.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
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
    std::vector<std::uint8_t> palette;
    for (const Rgb& c : image.palette) palette.insert(palette.end(), {c.r, c.g, c.b});
    output::WritePngIndexed(path.string(), kWidth, kHeight, image.pixels, palette);
}

void WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::vector<std::uint8_t>& rgb) {
    output::WritePngRgb(path.string(), width, height, rgb);
}

}  // namespace retrace::pcx
