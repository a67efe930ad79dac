// Build step: writes the C++ source of the VGA's 8x16 text font from a TrueType copy of the ROM
// font whose outlines are the ROM's pixels, one square each (Px_IBM_VGA8.ttf of Debian's
// fonts-pc). FreeType rasterises every CP437 glyph at 16 pixels per em; each pixel it covers must
// be covered wholly or not at all, so the bitmap is the ROM's exactly and never a rounding of it.
// Usage: make_vga_font FONT.ttf OUT.cpp
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "formats/cp437.h"
#include "output/output_file.h"

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr unsigned char kFullCoverage = 255;

using GlyphRows = std::array<std::uint8_t, kCellHeight>;

struct FontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Hex(unsigned v) {
    char s[16];
    std::snprintf(s, sizeof s, "%02X", v);
    return s;
}

class OutlineFont {
  public:
    explicit OutlineFont(const std::string& path) : path_(path) {
        if (FT_Init_FreeType(&library_) != 0) throw FontError("FreeType does not start");
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
            FT_Done_FreeType(library_);
            throw FontError(path + ": not a font FreeType reads");
        }
        // One ROM pixel is upem/16 font units: the em is the cell's 16 rows, and the baseline
        // lies on a pixel edge, so that every square of the outline lands on whole pixels.
        const int upem = face_->units_per_EM;
        if (!FT_IS_SCALABLE(face_) || upem % kCellHeight != 0 ||
            face_->ascender % (upem / kCellHeight) != 0 ||
            FT_Set_Pixel_Sizes(face_, 0, kCellHeight) != 0) {
            Close();
            throw FontError(path + ": its em is not 16 whole pixels");
        }
        ascent_ = face_->ascender / (upem / kCellHeight);
    }
    ~OutlineFont() { Close(); }
    OutlineFont(const OutlineFont&) = delete;
    OutlineFont& operator=(const OutlineFont&) = delete;

    GlyphRows Rasterise(char32_t cp, int code) const {
        const std::string what = path_ + ": CP437 code " + Hex(static_cast<unsigned>(code)) +
                                 " (U+" + Hex(static_cast<unsigned>(cp)) + ")";
        const FT_UInt index = FT_Get_Char_Index(face_, cp);
        if (index == 0) throw FontError(what + ": no glyph");
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
            throw FontError(what + ": FreeType cannot render it");
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        GlyphRows rows{};
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            for (unsigned x = 0; x < bitmap.width; ++x) {
                const unsigned char coverage = bitmap.buffer[y * bitmap.pitch + x];
                if (coverage == 0) continue;
                if (coverage != kFullCoverage) {
                    throw FontError(what + ": an outline that covers part of a pixel");
                }
                const int cell_x = slot->bitmap_left + static_cast<int>(x);
                const int cell_y = ascent_ - slot->bitmap_top + static_cast<int>(y);
                if (cell_x < 0 || cell_x >= kCellWidth || cell_y < 0 || cell_y >= kCellHeight) {
                    throw FontError(what + ": a pixel outside the 8x16 cell");
                }
                rows[cell_y] |= static_cast<std::uint8_t>(0x80u >> cell_x);
            }
        }
        return rows;
    }

  private:
    void Close() {
        if (face_) FT_Done_Face(face_);
        face_ = nullptr;
        if (library_) FT_Done_FreeType(library_);
        library_ = nullptr;
    }

    std::string path_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int ascent_ = 0;
};

std::string FontSource(const OutlineFont& font) {
    std::string out =
        "#include \"formats/vga_font.h\"\n\nnamespace retrace::vgafont {\nnamespace {\n";
    out += "const std::uint8_t kGlyphs[256][kGlyphHeight] = {\n";
    for (int code = 0; code < 256; ++code) {
        const char32_t cp = retrace::cp437::kToUnicode[code];
        // Code 00h is blank in the ROM; the font has no glyph for U+0000.
        const GlyphRows rows = cp == 0 ? GlyphRows{} : font.Rasterise(cp, code);
        out += "    {";
        for (const std::uint8_t row : rows) out += "0x" + Hex(row) + ",";
        out += "},\n";
    }
    out +=
        "};\n}  // namespace\n\nconst std::uint8_t* Glyph(std::uint8_t code) { return "
        "kGlyphs[code]; }\n\n}  // namespace retrace::vgafont\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_vga_font FONT.ttf OUT.cpp\n";
        return 2;
    }
    try {
        const std::string source = FontSource(OutlineFont(argv[1]));
        retrace::output::WriteFile(argv[2], source);
    } catch (const retrace::output::OutputError& e) {
        std::cerr << "make_vga_font: " << e.what() << "\n";
        return 1;
    } catch (const FontError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
