// The art-page readers on any bytes: the ANSI converter with its SAUCE record, the attribute
// patch and the stored-page reader. The first byte picks the page's line count (1 to 64); every
// failure must be a SourceError, and a page that converts has exactly the lines asked for.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ansi.h"
#include "fuzz_check.h"
#include "page.h"
#include "patch.h"

namespace {

using retrace::fuzz::Check;
namespace tp = retrace::textpage;

constexpr int kMaxLines = 64;

void Art(std::span<const std::uint8_t> bytes, int lines) {
    try {
        if (auto sauce = tp::ReadSauce(bytes, "fuzz.ans")) {
            Check(sauce->data_end <= bytes.size(), "SAUCE data end inside the file");
        }
    } catch (const tp::SourceError&) {
    }
    try {
        const tp::Page page = tp::ConvertAnsi(bytes, lines, "fuzz.ans");
        Check(page.lines == lines, "converted page has the lines asked for");
        Check(page.cells.size() == static_cast<std::size_t>(lines) * tp::kColumns,
              "converted page has 80 cells per line");
        const std::vector<std::uint8_t> stored = tp::Serialize(page, false);
        Check(tp::Deserialize(stored, "fuzz.page").cells == page.cells, "stored page reads back");
        const int used = tp::AnsiLinesUsed(bytes, "fuzz.ans");
        Check(used >= 1 && used <= lines, "art uses no more lines than it converts into");
    } catch (const tp::SourceError&) {
    }
}

void Patch(std::span<const std::uint8_t> bytes, int lines) {
    const std::string text(bytes.begin(), bytes.end());
    try {
        const auto changes = tp::ParsePatch(text, lines, "fuzz.patch");
        const tp::Page page = tp::ApplyPatch(tp::MakePage(lines), changes);
        Check(page.cells.size() == static_cast<std::size_t>(lines) * tp::kColumns,
              "a patch keeps the page's size");
    } catch (const tp::SourceError&) {
    }
}

void Stored(std::span<const std::uint8_t> bytes) {
    try {
        const tp::Page page = tp::Deserialize(bytes, "fuzz.page");
        Check(page.cells.size() == static_cast<std::size_t>(page.lines) * tp::kColumns,
              "a stored page reads into whole lines");
    } catch (const tp::SourceError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int lines = data[0] % kMaxLines + 1;
    // An exact copy, so that the sanitizers see any read past the end.
    const std::vector<std::uint8_t> rest(data + 1, data + size);
    Art(rest, lines);
    Patch(rest, lines);
    Stored(rest);
    return 0;
}
