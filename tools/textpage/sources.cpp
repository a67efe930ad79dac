/*
 * Picks a loader by the suffix of the file name and returns the finished page; a given line count
 * is the height to build or, for a compiled page, the height to require.
 */
#include "sources.h"

#include "ansi.h"
#include "files.h"
#include "patch.h"
#include "text.h"

namespace retrace::textpage {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Page LoadPage(const std::string& path, std::optional<int> lines) {
    if (EndsWith(path, ".ans")) {
        const auto bytes = ReadFile(path);
        return ConvertAnsi(bytes, lines.value_or(AnsiLinesUsed(bytes, path)), path);
    }
    if (EndsWith(path, ".txt")) {
        const std::string text = ReadText(path);
        return CompileText(text, lines.value_or(MeasureText(text, path)), path);
    }
    // A stored page already has its height, so a line count cannot resize it and is just compared.
    Page page = Deserialize(ReadFile(path), path);
    if (lines && *lines != page.lines) {
        throw SourceError(
            path, 0, 0,
            "holds " + std::to_string(page.lines) + " lines, not " + std::to_string(*lines));
    }
    return page;
}

Page LoadPatchedPage(const std::string& spec, int lines) {
    const auto plus = spec.find(kPatchSeparator);
    // Without a separator the whole spec is a path. The first '+' splits it, so the patch's path
    // may hold another.
    if (plus == std::string::npos) return LoadPage(spec, lines);
    const std::string patch = spec.substr(plus + 1);
    return ApplyPatch(LoadPage(spec.substr(0, plus), lines),
                      ParsePatch(ReadText(patch), lines, patch));
}

}  // namespace retrace::textpage
