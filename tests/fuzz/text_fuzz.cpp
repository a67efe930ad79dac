// The text compiler on any source: a SourceError, or a page of exactly the lines asked for; and
// the measure agrees with the compiler (a text that compiles at all compiles into the lines it
// measures, and into no fewer).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "page.h"
#include "text.h"

namespace {

using retrace::fuzz::Check;
namespace tp = retrace::textpage;

constexpr int kMaxExtraLines = 8;

bool Compiles(const std::string& source, int lines) {
    try {
        const tp::Page page = tp::CompileText(source, lines, "fuzz.txt");
        Check(page.lines == lines, "compiled page has the lines asked for");
        Check(page.cells.size() == static_cast<std::size_t>(lines) * tp::kColumns,
              "compiled page has 80 cells per line");
        return true;
    } catch (const tp::SourceError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int extra = data[0] % kMaxExtraLines;
    const std::string source = retrace::fuzz::AsText(data + 1, size - 1);
    int fewest = 0;
    try {
        fewest = tp::MeasureText(source, "fuzz.txt");
    } catch (const tp::SourceError&) {
        // A source the measure refuses compiles into no page at all.
        Check(!Compiles(source, tp::kFixedLines + extra), "measure and compiler refuse alike");
        return 0;
    }
    Check(fewest >= tp::kFixedLines, "a text takes at least its frame's lines");
    // The measure looks at the layout only; a character without a glyph fails the compiler at
    // any length. Whatever compiles at all compiles into the lines measured.
    const bool compiles_at_all = Compiles(source, fewest + kMaxExtraLines);
    Check(Compiles(source, fewest + extra) == compiles_at_all,
          "a text compiles into the lines it measures");
    Check(!Compiles(source, fewest - 1), "a text never fits fewer lines than it measures");
    return 0;
}
