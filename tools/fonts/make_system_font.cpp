// Build step: compiles the System Font set from the hand-drawn glyphs and the console fonts.
// Usage: make_system_font OUT DRAWN.txt FONT.psf.gz... [--origins]
// The console fonts are searched in the order given; --origins lists where each glyph came from.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "font_set.h"
#include "system_font.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool origins_wanted = false;
    std::erase_if(args, [&](const std::string& a) {
        return a == "--origins" ? (origins_wanted = true) : false;
    });
    if (args.size() < 3) {
        std::cerr << "usage: make_system_font OUT DRAWN.txt FONT.psf.gz... [--origins]\n";
        return 2;
    }
    try {
        std::ifstream in(args[1], std::ios::binary);
        if (!in) throw std::runtime_error(args[1] + ": cannot open");
        std::ostringstream text;
        text << in.rdbuf();
        const auto drawn = retrace::fonts::ParseDrawnGlyphs(text.str(), args[1]);
        retrace::fonts::GlyphOrigins origins;
        const auto set = retrace::fonts::BuildSystemFont(
            drawn, std::vector<std::string>(args.begin() + 2, args.end()), &origins);
        if (origins_wanted) {
            for (int code = 0; code < retrace::fonts::kSystemFontCodes; ++code) {
                std::cout << std::hex << code << std::dec << " " << origins[code] << "\n";
            }
        }
        retrace::fonts::WriteFileAtomically(args[0], retrace::fonts::Encode(set));
    } catch (const std::exception& e) {
        std::cerr << "make_system_font: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
