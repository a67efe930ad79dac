// retrace-icon: the program's icon at one size, drawn from the compiled logo page, as a PNG for
// the desktop or as a C++ definition of its pixels for the window.
//
//   retrace-icon LOGO.page SIDE OUT.png
//   retrace-icon LOGO.page SIDE OUT.cpp HEADER SYMBOL
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
#include "icon.h"
#include "output/png_writer.h"
#include "sources.h"

namespace {

using namespace retrace::textpage;

// Past the size a desktop asks for the most.
constexpr int kLargestSide = 1024;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    int side = 0;
    const bool png = args.size() == 3 && EndsWith(args[2], ".png");
    const bool source = args.size() == 5 && EndsWith(args[2], ".cpp");
    if ((!png && !source) ||
        std::from_chars(args[1].data(), args[1].data() + args[1].size(), side).ptr !=
            args[1].data() + args[1].size() ||
        side < 1 || side > kLargestSide) {
        std::cerr << "usage: retrace-icon LOGO.page SIDE OUT.png\n"
                     "       retrace-icon LOGO.page SIDE OUT.cpp HEADER SYMBOL\n"
                     "  SIDE: 1 to "
                  << kLargestSide << " pixels\n";
        return 2;
    }
    try {
        const RgbaImage icon =
            ScaleSquare(IconArt(Render(LoadPage(args[0], std::nullopt)), kLogoFloppy), side);
        if (png) {
            retrace::output::WritePngRgba(args[2], icon.width, icon.height, icon.rgba);
        } else {
            const std::string text = PixelSource(icon, args[3], args[4]);
            WriteFiles({{args[2], std::vector<std::uint8_t>(text.begin(), text.end())}});
        }
    } catch (const std::exception& e) {
        std::cerr << "retrace-icon: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
