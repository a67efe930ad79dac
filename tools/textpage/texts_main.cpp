// Build step: compiles articles or interviews into one block of text-page lines.
// Usage: retrace-texts OUT SOURCE.txt:LINES ...    writes OUT, or nothing at all
//        retrace-texts --measure SOURCE.txt ...     prints the fewest lines each text fits in
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
#include "page.h"
#include "text.h"

namespace {

using namespace retrace::textpage;

constexpr std::string_view kMeasure = "--measure";
constexpr std::string_view kUsage =
    "usage: retrace-texts OUT SOURCE.txt:LINES ...\n"
    "       retrace-texts --measure SOURCE.txt ...\n";

// Splits at the last colon, so a path may itself contain colons: "a:b.txt:25" gives path "a:b.txt"
// and 25 lines. The number must run to the end of the argument and be positive, so "a.txt:",
// "a.txt:25x" and "a.txt:0" are all refused. On failure, path and lines may already have been
// changed.
bool ParseSource(const std::string& text, std::string& path, int& lines) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    path = text.substr(0, colon);
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, lines);
    return ec == std::errc() && end == last && lines > 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Both forms need at least two arguments: OUT or the switch, then one source.
    if (args.size() < 2) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        if (args.front() == kMeasure) {
            for (std::size_t i = 1; i < args.size(); ++i) {
                // Here the whole argument is the path; no line count is split off.
                std::cout << args[i] << ": " << MeasureText(ReadText(args[i]), args[i])
                          << " lines at the fewest\n";
            }
            return 0;
        }
        // Texts are joined in argument order with nothing added between them, so reordering the
        // arguments moves each text's offset.
        std::vector<std::uint8_t> block;
        for (std::size_t i = 1; i < args.size(); ++i) {
            std::string path;
            int lines = 0;
            if (!ParseSource(args[i], path, lines)) {
                std::cerr << "retrace-texts: bad source '" << args[i] << "'\n" << kUsage;
                return 2;
            }
            const auto bytes = Serialize(CompileText(ReadText(path), lines, path), false);
            block.insert(block.end(), bytes.begin(), bytes.end());
        }
        // Writing waits until every source has compiled, so an error in the last one still leaves
        // OUT untouched.
        WriteFiles({{args.front(), block}});
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\nretrace-texts: nothing written\n";
        return 1;
    }
    return 0;
}
