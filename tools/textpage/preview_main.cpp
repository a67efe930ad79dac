// retrace-page: draws a page as the magazine shows it, into a PNG, so that an editor sees an
// art page or a text without running the magazine.
#include <cctype>
#include <charconv>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "issue/manifest.h"
#include "menus.h"
#include "page.h"
#include "patch.h"
#include "render.h"
#include "sources.h"

namespace {

using namespace retrace::textpage;

// What the options add up to. Empty optionals, an empty patch name and a null menu mean the option
// was not given, and main then skips that step or falls back to a default.
struct Settings {
    std::optional<int> lines;
    std::optional<int> top;
    std::string patch;
    const Menu* menu = nullptr;
    int highlight = 1;
    RenderOptions render;
};

constexpr int kHexBase = 16;
constexpr int kRgbDigits = 6;

// True only when the whole text is a number that fits: "12x" stops early, and an empty text or an
// overflow sets ec. The value may have been written even when the result is false, as with "12x".
bool Number(const std::string& text, int& value, int base = 10) {
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value, base);
    return ec == std::errc() && end == last;
}

// The manifest names the menus Main, JukeBox...; the command line takes main, jukebox.
std::string Lower(std::string_view name) {
    std::string lower(name);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 7Fh can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A text of the manifest's blocks, by its file's stem, is laid out in its lines there.
std::optional<int> ManifestLines(const std::string& path) {
    // Only the stem is compared, so the directory of the file plays no part. A file without the
    // .txt extension gives nullopt even if its stem matches a text.
    const std::string stem = std::filesystem::path(path).stem().string();
    if (std::filesystem::path(path).extension() != ".txt") return std::nullopt;
    for (const retrace::assets::TextBlock& block : retrace::assets::kTextBlocks) {
        for (const retrace::assets::Text& text : block.texts) {
            if (text.source == stem) return text.lines;
        }
    }
    return std::nullopt;
}

// One row of the option table. Both the parser in main and the help in Usage walk the table, so a
// new option needs only a new row. Each option takes exactly one argument, and apply returns false
// to refuse it.
struct Option {
    std::string_view name;
    std::string_view argument;
    std::string_view help;
    std::function<bool(const std::string&, Settings&)> apply;
};

const std::vector<Option>& Options() {
    // Static, so the pointer main keeps to a row stays valid after the call returns.
    static const std::vector<Option> options = {
        {"--lines", "N",
         "lines of the page (art: those it writes to; text: its lines in the manifest, or the "
         "fewest it fits in)",
         [](const std::string& v, Settings& s) {
             // Parsed into a local first, so a refused value never reaches the settings.
             int n = 0;
             if (!Number(v, n) || n <= 0) return false;
             s.lines = n;
             return true;
         }},
        {"--patch", "FILE", "apply an attribute patch to the page (the articles menu page)",
         [](const std::string& v, Settings& s) {
             s.patch = v;
             return true;
         }},
        {"--menu", "NAME",
         "write a menu over the page as the program does: main, articles, "
         "interviews or jukebox",
         [](const std::string& v, Settings& s) {
             for (const Menu& menu : kMenus) {
                 // Both sides are lowered, so "JukeBox" and "jukebox" pick the same menu.
                 if (Lower(menu.name) == Lower(v)) s.menu = &menu;
             }
             return s.menu != nullptr;
         }},
        {"--highlight", "N", "the menu entry drawn highlighted (default 1, 0 for none)",
         [](const std::string& v, Settings& s) { return Number(v, s.highlight); }},
        {"--top", "N", "show only the first N lines (the main menu shows 23)",
         [](const std::string& v, Settings& s) {
             int n = 0;
             if (!Number(v, n) || n <= 0) return false;
             s.top = n;
             return true;
         }},
        {"--band", "SCANLINE",
         "show the title raster band over colour 0, starting on this scan "
         "line (0-272)",
         [](const std::string& v, Settings& s) {
             int n = 0;
             if (!Number(v, n)) return false;
             s.render.band_scan_line = n;
             return true;
         }},
        {"--colour0", "RRGGBB", "show colour 0 in this colour (FFFFFF: the end of the fade)",
         [](const std::string& v, Settings& s) {
             int rgb = 0;
             // The length is tested because a short form such as FFF would parse as a number but
             // mean another colour. FF8000 splits into red FF, green 80 and blue 00, each cast
             // keeping the low eight bits of its shift.
             if (v.size() != kRgbDigits || !Number(v, rgb, kHexBase)) return false;
             s.render.colour0 =
                 Rgb{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb)};
             return true;
         }},
    };
    return options;
}

void Usage() {
    std::cerr << "usage: retrace-page [options] SOURCE OUT.png\n"
                 "  SOURCE: .ans art, .txt text, or a compiled page\n";
    for (const Option& option : Options()) {
        std::string left = "  " + std::string(option.name) + " " + std::string(option.argument);
        // Pads the option and its argument to 22 characters so that the help texts line up; a
        // longer pair would be cut.
        left.resize(22, ' ');
        std::cerr << left << option.help << "\n";
    }
}

}  // namespace

// Options and file names may come in any order; the first file name is the source and the second
// the PNG. Exit code 2 is a usage error, 1 a failure while loading, drawing or writing.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Settings settings;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Option* found = nullptr;
        for (const Option& option : Options()) {
            if (option.name == args[i]) found = &option;
        }
        // A mistyped option lands among the file names and is caught by the count of two below.
        if (!found) {
            files.push_back(args[i]);
            continue;
        }
        // The bound is tested first, so an option at the very end of the line never reads past the
        // arguments.
        if (i + 1 >= args.size() || !found->apply(args[i + 1], settings)) {
            std::cerr << "retrace-page: bad value for " << args[i] << "\n";
            Usage();
            return 2;
        }
        ++i;
    }
    if (files.size() != 2) {
        Usage();
        return 2;
    }
    try {
        // An explicit --lines wins over the manifest; if neither has a number, LoadPage gets an
        // empty optional.
        Page page = LoadPage(files[0], settings.lines ? settings.lines : ManifestLines(files[0]));
        // Patch, menu, then cut: the patch is parsed against the full number of lines, so a change
        // below the --top limit is still accepted although it is not shown.
        if (!settings.patch.empty()) {
            page =
                ApplyPatch(page, ParsePatch(ReadText(settings.patch), page.lines, settings.patch));
        }
        if (settings.menu) DrawMenu(page, *settings.menu, settings.highlight);
        // Only ever shortens the page. The cells shrink with the line count to keep the two in
        // step: 23 lines leave 23 * 80 = 1840 cells.
        if (settings.top && *settings.top < page.lines) {
            page.lines = *settings.top;
            page.cells.resize(static_cast<std::size_t>(page.lines * kColumns));
        }
        WritePng(Render(page, settings.render), files[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
