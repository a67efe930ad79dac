// Build step: compiles articles or interviews into one block of text-page lines.
// Usage: retrace-texts OUT SOURCE.txt:LINES ...    writes OUT, or nothing at all
//        retrace-texts --issue BLOCK OUT TEXTS_DIR  the manifest's text block BLOCK, each text
//                                                   TEXTS_DIR/SOURCE.txt in its lines
//        retrace-texts --measure SOURCE.txt ...     prints the fewest lines each text fits in
//        retrace-texts --outlines OUT.cpp TEXTS_DIR the C++ source of the outlines of every text
//                                                   of the manifest (formats/text_outline.h)
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
#include "issue/manifest.h"
#include "page.h"
#include "text.h"

namespace {

using namespace retrace::textpage;

// Turns text sources into text-page bytes, fewest-line counts or a C++ outline table, chosen by
// the first argument. For a block, both the command line and the manifest are reduced to one list
// of paths with line counts, which main compiles in order and joins in memory. Output goes to disk
// only after every text has compiled, so one bad text stops the run before the write. Bad
// arguments end with status 2, an exception with status 1.
constexpr std::string_view kMeasure = "--measure";
constexpr std::string_view kIssue = "--issue";
constexpr std::string_view kOutlines = "--outlines";
constexpr std::string_view kUsage =
    "usage: retrace-texts OUT SOURCE.txt:LINES ...\n"
    "       retrace-texts --issue BLOCK OUT TEXTS_DIR\n"
    "       retrace-texts --measure SOURCE.txt ...\n"
    "       retrace-texts --outlines OUT.cpp TEXTS_DIR\n";

// One text to compile. The line count is the exact length it must fill, not a limit.
struct Source {
    std::string path;
    int lines = 0;
};

// The texts of the manifest's block `name`, or none when it has no such block.
std::vector<Source> IssueSources(std::string_view name, const std::string& dir) {
    std::vector<Source> sources;
    for (const retrace::assets::TextBlock& block : retrace::assets::kTextBlocks) {
        if (retrace::assets::Fact(block.id).name != name) continue;
        for (const retrace::assets::Text& text : block.texts) {
            // Manifest order is kept, since it becomes the order of the texts in the written
            // block.
            sources.push_back({dir + "/" + std::string(text.source) + ".txt", text.lines});
        }
    }
    return sources;
}

// Splits "PATH:LINES". On false, path may already have been changed, so callers must drop both
// outputs.
bool ParseSource(const std::string& text, std::string& path, int& lines) {
    // The last colon splits, so a path may hold colons itself: "C:/a.txt:50" gives "C:/a.txt" and
    // 50.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    path = text.substr(0, colon);
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, lines);
    // The number must run to the end of the argument: "a.txt:25x" stops at the x and fails, as do
    // an empty number, one too big for an int, zero and negatives.
    return ec == std::errc() && end == last && lines > 0;
}

// formats/text_outline.h's Outline(), over every text of the manifest's blocks.
std::string OutlineSource(const std::string& dir) {
    std::string out =
        "// Written by retrace-texts --outlines from content/texts: the outline of every text of\n"
        "// the issue, one letter a line (formats/text_outline.h).\n"
        "#include \"formats/text_outline.h\"\n\n"
        "namespace retrace::formats::text_outline {\n\n"
        "std::string_view Outline(std::string_view source) {\n";
    for (const retrace::assets::TextBlock& block : retrace::assets::kTextBlocks) {
        for (const retrace::assets::Text& text : block.texts) {
            const std::string path = dir + "/" + std::string(text.source) + ".txt";
            std::string outline;
            // The compiled page is dropped; only the outline is wanted. Compiling at the
            // manifest's line count still makes a text that doesn't fit throw here.
            CompileText(ReadText(path), text.lines, path, &outline);
            // Each text becomes one if statement returning a string literal, so the view the
            // generated function hands out stays valid for the whole program.
            out += "    if (source == \"" + std::string(text.source) + "\") return \"" + outline +
                   "\";\n";
        }
    }
    // A source name that matches no text gets an empty view.
    out += "    return {};\n}\n\n}  // namespace retrace::formats::text_outline\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Every mode needs at least one argument after the first, so a lone OUT is refused too.
    if (args.size() < 2) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        if (args.front() == kMeasure) {
            for (std::size_t i = 1; i < args.size(); ++i) {
                // Results are printed as they come, so those before a failing text have already
                // been shown.
                std::cout << args[i] << ": " << MeasureText(ReadText(args[i]), args[i])
                          << " lines at the fewest\n";
            }
            return 0;
        }
        if (args.front() == kOutlines) {
            if (args.size() != 3) {
                std::cerr << kUsage;
                return 2;
            }
            const std::string source = OutlineSource(args[2]);
            WriteFiles({{args[1], std::vector<std::uint8_t>(source.begin(), source.end())}});
            return 0;
        }
        // Without a mode word the first argument is the output path; --issue replaces it below.
        std::string out = args.front();
        std::vector<Source> sources;
        if (args.front() == kIssue) {
            if (args.size() != 4) {
                std::cerr << kUsage;
                return 2;
            }
            out = args[2];
            sources = IssueSources(args[1], args[3]);
            if (sources.empty()) {
                std::cerr << "retrace-texts: the manifest has no text block " << args[1] << "\n";
                return 2;
            }
        }
        // Skipped for --issue, whose sources are already filled in from the manifest.
        for (std::size_t i = 1; args.front() != kIssue && i < args.size(); ++i) {
            Source source;
            if (!ParseSource(args[i], source.path, source.lines)) {
                std::cerr << "retrace-texts: bad source '" << args[i] << "'\n" << kUsage;
                return 2;
            }
            sources.push_back(source);
        }
        std::vector<std::uint8_t> block;
        // Texts follow each other with nothing between them: a.txt:50 b.txt:30 gives 50 lines of
        // a, then 30 of b. A reader finds b only by knowing a's count.
        for (const Source& source : sources) {
            const auto bytes =
                Serialize(CompileText(ReadText(source.path), source.lines, source.path), false);
            block.insert(block.end(), bytes.begin(), bytes.end());
        }
        WriteFiles({{out, block}});
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\nretrace-texts: nothing written\n";
        return 1;
    }
    return 0;
}
