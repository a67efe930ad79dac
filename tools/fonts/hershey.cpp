/*
 * Turns .jhf text into glyphs made of strokes and finds glyphs by code or by number. LoadJhf reads
 * a whole file and hands the text to ParseJhf, which completes one record at a time from as many
 * lines as its vertex count needs, then splits the coordinate pairs at the pen-up marks. Glyphs
 * keep their file order, and ForCode relies on that order alone, while ForNumber searches the
 * numbers stored in the records.
 */
#include "hershey.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "source_error.h"

namespace retrace::fonts {
namespace {

constexpr int kNumberColumns = 5;
constexpr int kCountColumns = 3;
constexpr char kOrigin = 'R';
constexpr char kPenUpX = ' ';

// Numbers are right-aligned: leading spaces are skipped, but the digits must reach the end of the
// field. With width 5, "   12" gives digits 3 and used 2, which add up to 5; "12   " is refused.
int Field(const std::string& s, std::size_t at, std::size_t width, const std::string& name,
          int line) {
    const std::string f = s.substr(at, width);
    const auto digits = f.find_first_not_of(' ');
    if (digits == std::string::npos) throw SourceError(name, line, "empty number field");
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(f.substr(digits), &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || digits + used != f.size()) {
        throw SourceError(name, line, "\"" + f + "\" is not a number");
    }
    return value;
}

}  // namespace

// The result points into glyphs, so it stays valid only until that vector changes.
const HersheyGlyph* HersheyFont::ForCode(int code) const {
    const int index = code - kHersheyFirstCode;
    if (index < 0 || index >= static_cast<int>(glyphs.size())) return nullptr;
    return &glyphs[index];
}

std::vector<const HersheyGlyph*> HersheyFont::ForNumber(int number) const {
    std::vector<const HersheyGlyph*> out;
    for (const HersheyGlyph& g : glyphs) {
        if (g.number == number) out.push_back(&g);
    }
    return out;
}

HersheyFont ParseJhf(const std::string& text, const std::string& name) {
    HersheyFont font;
    font.name = name;
    std::istringstream in(text);
    std::string record;
    int line = 0;
    while (std::getline(in, record)) {
        ++line;
        if (!record.empty() && record.back() == '\r') record.pop_back();
        if (record.find_first_not_of(' ') == std::string::npos) continue;
        const int first_line = line;
        const std::size_t head = kNumberColumns + kCountColumns;
        if (record.size() < head) throw SourceError(name, line, "record shorter than its header");
        HersheyGlyph glyph;
        glyph.number = Field(record, 0, kNumberColumns, name, line);
        const int vertices = Field(record, kNumberColumns, kCountColumns, name, line);
        if (vertices < 1) throw SourceError(name, line, "a record needs its edge pair");
        // The count includes the edge pair: 9 vertices make 8 + 18 = 26 characters, and a count of
        // 1 gives a glyph with edges but no strokes.
        const std::size_t length = head + static_cast<std::size_t>(vertices) * 2;
        std::string more;
        while (record.size() < length && std::getline(in, more)) {
            ++line;
            if (!more.empty() && more.back() == '\r') more.pop_back();
            record += more;
        }
        // The input ran out, so the error names the line where the record began, not the last one
        // read.
        if (record.size() < length) {
            throw SourceError(name, first_line,
                              "record ends before its " + std::to_string(vertices) + " vertices");
        }
        // Coordinates are character distances: 'M' (77) minus 'R' (82) gives -5.
        glyph.left = record[head] - kOrigin;
        glyph.right = record[head + 1] - kOrigin;
        HersheyStroke stroke;
        for (std::size_t at = head + 2; at < length; at += 2) {
            if (record[at] == kPenUpX && record[at + 1] == kOrigin) {
                if (!stroke.empty()) glyph.strokes.push_back(std::move(stroke));
                stroke.clear();
                continue;
            }
            stroke.push_back({record[at] - kOrigin, record[at + 1] - kOrigin});
        }
        if (!stroke.empty()) glyph.strokes.push_back(std::move(stroke));
        font.glyphs.push_back(std::move(glyph));
    }
    return font;
}

HersheyFont LoadJhf(const std::string& path) {
    // Binary mode passes line ends through unchanged; ParseJhf strips a final '\r' itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError(path + ": cannot open the Hershey font");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseJhf(text.str(), std::filesystem::path(path).stem().string());
}

}  // namespace retrace::fonts
