// Build step: compiles the Small Font set from its glyph table and the Hershey fonts.
// Usage: make_small_font OUT TABLE HERSHEY_DIR [--natural | --draft]
// For tuning the table: --natural lists, per code, the points the sources give before
// simplification, the points the table asks for, the ends every stroke keeps and the ranks of
// the interior points (best first); --draft writes the set without checking
// the totals and the required shape (and lists what is off).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "font_set.h"
#include "small_font.h"

namespace fonts = retrace::fonts;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool natural = false;
    bool draft = false;
    std::erase_if(args, [&](const std::string& a) {
        if (a == "--natural") return natural = true;
        if (a == "--draft") return draft = true;
        return false;
    });
    if (args.size() != 3) {
        std::cerr << "usage: make_small_font OUT TABLE HERSHEY_DIR [--natural | --draft]\n";
        return 2;
    }
    try {
        std::ifstream in(args[1], std::ios::binary);
        if (!in) throw std::runtime_error(args[1] + ": cannot open");
        std::ostringstream text;
        text << in.rdbuf();
        const fonts::SmallFontTable table = fonts::ParseSmallFontTable(text.str(), args[1]);
        fonts::HersheyLibrary library;
        for (const std::string& name : table.HersheyFonts()) {
            library[name] = fonts::LoadJhf(args[2] + "/" + name + ".jhf");
        }
        if (natural) {
            int asked = 0;
            for (const fonts::TableEntry& e : table.entries) {
                asked += e.points;
                try {
                    const auto placed = fonts::PlaceGlyph(e, library, table.file);
                    std::cout << std::hex << e.code << std::dec << " natural "
                              << fonts::PointCount(placed) << " asked " << e.points << " ends "
                              << fonts::EndCount(placed) << " ranks";
                    for (double r : fonts::InteriorRanks(placed)) std::cout << " " << r;
                    std::cout << "\n";
                } catch (const std::exception& err) {
                    std::cout << std::hex << e.code << std::dec << " " << err.what() << "\n";
                }
            }
            std::cout << "asked in all " << asked << " of " << fonts::kSmallFontPoints << "\n";
            return 0;
        }
        const fonts::StrokeSet set = fonts::BuildSmallFont(table, library, !draft);
        if (draft) {
            for (const std::string& v : fonts::ContractViolations(set)) std::cout << v << "\n";
        }
        fonts::WriteFileAtomically(args[0], fonts::Encode(set));
    } catch (const std::exception& e) {
        std::cerr << "make_small_font: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
