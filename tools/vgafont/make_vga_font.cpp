// Build step: writes the C++ source of the VGA 8x16 font from a console font file.
// Usage: make_vga_font FONT.psf.gz OUT.cpp
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cp437.h"
#include "psf.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_vga_font FONT.psf.gz OUT.cpp\n";
        return 2;
    }
    try {
        const retrace::psf::Font font = retrace::psf::Load(argv[1]);
        if (font.width != 8 || font.height != 16) {
            std::cerr << argv[1] << ": not an 8x16 font\n";
            return 1;
        }
        std::string out = "#include \"vga_font.h\"\n\nnamespace retrace::vgafont {\nnamespace {\n";
        out += "const std::uint8_t kGlyphs[256][kGlyphHeight] = {\n";
        int missing = 0;
        for (int code = 0; code < 256; ++code) {
            const char32_t cp = retrace::cp437::kToUnicode[code];
            const auto* glyph = cp == 0 ? nullptr : font.Find(cp);
            if (!glyph && cp != 0) {
                std::cerr << argv[1] << ": no glyph for CP437 code " << code << "\n";
                ++missing;
            }
            out += "    {";
            for (int row = 0; row < 16; ++row) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X,", glyph ? (*glyph)[row] : 0);
                out += hex;
            }
            out += "},\n";
        }
        if (missing) return 1;
        out +=
            "};\n}  // namespace\n\nconst std::uint8_t* Glyph(std::uint8_t code) { return "
            "kGlyphs[code]; }\n\n}  // namespace retrace::vgafont\n";
        const std::string tmp = std::string(argv[2]) + ".tmp";
        std::ofstream(tmp, std::ios::binary) << out;
        if (std::rename(tmp.c_str(), argv[2]) != 0) return 1;
    } catch (const retrace::psf::Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
