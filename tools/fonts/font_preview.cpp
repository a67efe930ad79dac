// Writes preview sheets of the font sets as PNG files.
// Usage: font_preview system SYSTEM.set OUT.png
//        font_preview small SMALL.set SYSTEM.set OUT.png
//        font_preview hershey FONT.jhf SYSTEM.set OUT.png
// The System Font set supplies the glyphs of the cell labels.
#include <iostream>
#include <string>
#include <vector>

#include "font_set.h"
#include "hershey.h"
#include "preview.h"

namespace fonts = retrace::fonts;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "system") {
            const auto set = fonts::DecodeBitmapSet(fonts::ReadFile(args[1]));
            fonts::WritePng(args[2], fonts::RenderBitmapSheet(set));
            return 0;
        }
        if (args.size() == 4 && args[0] == "small") {
            const auto set = fonts::DecodeStrokeSet(fonts::ReadFile(args[1]));
            const auto labels = fonts::DecodeBitmapSet(fonts::ReadFile(args[2]));
            fonts::WritePng(args[3], fonts::RenderStrokeSheet(set, labels));
            return 0;
        }
        if (args.size() == 4 && args[0] == "hershey") {
            const auto font = fonts::LoadJhf(args[1]);
            const auto labels = fonts::DecodeBitmapSet(fonts::ReadFile(args[2]));
            fonts::WritePng(args[3], fonts::RenderHersheySheet(font, labels));
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "font_preview: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: font_preview system SYSTEM.set OUT.png\n"
                 "       font_preview small SMALL.set SYSTEM.set OUT.png\n"
                 "       font_preview hershey FONT.jhf SYSTEM.set OUT.png\n";
    return 2;
}
