// The score compiler on any text: diagnostics (each naming the file and a line of the text), or
// a module that encodes to the size its order list implies, decodes back to the same bytes, and
// prints as a score that compiles to those bytes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "score.h"

using retrace::fuzz::Check;
namespace sc = retrace::score;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = retrace::fuzz::AsText(data, size);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    const sc::ParseResult parsed = sc::ParseScore(text, "fuzz.score");
    if (!parsed.module) {
        Check(!parsed.diagnostics.empty(), "a refused score says why");
        for (const sc::Diagnostic& d : parsed.diagnostics) {
            Check(d.file == "fuzz.score", "a diagnostic names the file");
            Check(d.line >= 0 && d.line <= lines, "a diagnostic names a line of the score");
            Check(!d.message.empty(), "a diagnostic gives a reason");
        }
        return 0;
    }
    Check(parsed.diagnostics.empty(), "a compiled score has no diagnostics");
    const std::vector<std::uint8_t> bytes = sc::EncodeHsc(*parsed.module);
    Check(bytes.size() >= sc::ModuleSize(0), "a module holds its instruments and order list");
    Check((bytes.size() - sc::ModuleSize(0)) % sc::kPatternBytes == 0,
          "a module holds whole patterns");
    const sc::ParseResult decoded = sc::DecodeHsc(bytes, "fuzz.hsc");
    Check(decoded.module.has_value(), "an encoded module decodes");
    Check(sc::EncodeHsc(*decoded.module) == bytes, "decoding keeps every byte");
    const sc::ParseResult reprinted = sc::ParseScore(sc::FormatScore(*decoded.module), "re.score");
    Check(reprinted.module.has_value(), "a printed score compiles");
    Check(sc::EncodeHsc(*reprinted.module) == bytes, "a printed score keeps every byte");
    return 0;
}
