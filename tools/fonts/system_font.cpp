/*
 * Turns the hand-drawn glyph text and a list of console fonts into one bitmap set with a glyph for
 * each of the 256 codes. ParseDrawnGlyphs runs first and yields glyphs keyed by code, each with
 * the line it began on, so that BuildSystemFont can still report a conflict at its source line.
 * BuildSystemFont then searches the console fonts in the order given, lets a drawn glyph override
 * the result, and throws unless each code ends up with a glyph. The helpers at the top are
 * stateless and shared by both steps.
 */
#include "system_font.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "formats/cp437.h"
#include "source_error.h"
#include "tools/common/psf.h"

namespace retrace::fonts {
namespace {

constexpr int kGlyphWidth = 8;
constexpr char kInk = '#';
constexpr char kPaper = '.';
constexpr char kComment = ';';
constexpr std::string_view kCodeKeyword = "code";
constexpr std::string_view kReplacesKeyword = "replaces";
constexpr std::uint8_t kLeftmostPixel = 0x80;

// Two digits and the terminator fit in the buffer because callers pass codes already known to lie
// between 0 and 255.
std::string Hex(int code) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", code);
    return s;
}

// Dropping the carriage return as well lets a file with CRLF line ends pass the exact row-width
// check in ParseDrawnGlyphs.
std::string Trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

int ParseCode(const std::string& token, const std::string& file, int line) {
    int code = -1;
    std::size_t used = 0;
    try {
        code = std::stoi(token, &used, 16);
    } catch (const std::exception&) {
        used = 0;
    }
    // An absent code arrives as an empty token, for which stoi throws and used equals the size, 0;
    // the length test is what rejects it. "4G" fails because stoi stops after one character.
    if (used != token.size() || token.size() != 2 || code < 0 || code >= kSystemFontCodes) {
        throw SourceError(file, line, "\"" + token + "\" is not a code from 00 to FF");
    }
    return code;
}

}  // namespace

DrawnGlyphs ParseDrawnGlyphs(const std::string& text, const std::string& file) {
    DrawnGlyphs out;
    out.file = file;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    int code = -1;  // glyph being read
    int code_line = 0;
    int rows = 0;
    DrawnGlyph glyph;
    // Closes the glyph being read, at the next "code" line and again at the end of the text. With
    // code at -1 it stores nothing, which covers the first "code" line and an empty source. A
    // short glyph is reported at the line where it began, since the current line already belongs
    // to something else.
    auto finish = [&]() {
        if (code >= 0 && rows != kBitmapRows) {
            throw SourceError(file, code_line,
                              "the glyph of code " + Hex(code) + " has " + std::to_string(rows) +
                                  " rows, it needs 8");
        }
        if (code >= 0) out.glyphs[code] = glyph;
        code = -1;
    };
    while (std::getline(in, raw)) {
        ++line;
        const std::string s = Trim(raw);
        if (s.empty() || s[0] == kComment) continue;
        if (s.compare(0, kCodeKeyword.size(), kCodeKeyword) == 0) {
            // The previous glyph must be stored before the duplicate test below, or the same code
            // drawn twice in a row would go unnoticed.
            finish();
            std::istringstream words(s.substr(kCodeKeyword.size()));
            std::string token, word, extra;
            words >> token >> word >> extra;
            code = ParseCode(token, file, line);
            if (out.glyphs.count(code)) {
                throw SourceError(file, line, "code " + token + " is drawn twice");
            }
            if ((!word.empty() && word != kReplacesKeyword) || !extra.empty()) {
                throw SourceError(file, line,
                                  "after the code only the word \"replaces\" may follow");
            }
            code_line = line;
            rows = 0;
            glyph = {};
            // A non-empty word can only be "replaces" here, as the check above has thrown on
            // anything else.
            glyph.replaces = !word.empty();
            glyph.line = line;
            continue;
        }
        if (code < 0) throw SourceError(file, line, "glyph rows before any \"code XX\" line");
        // Tested before the row is stored, so rows never indexes past the end of the glyph's
        // array.
        if (rows == kBitmapRows) {
            throw SourceError(
                file, line, "a ninth row in the glyph begun on line " + std::to_string(code_line));
        }
        if (s.size() != kGlyphWidth) {
            throw SourceError(file, line,
                              "a glyph row has 8 characters, this one " + std::to_string(s.size()));
        }
        std::uint8_t bits = 0;
        for (int x = 0; x < kGlyphWidth; ++x) {
            if (s[x] == kInk) {
                // The leftmost character becomes the highest bit: "#......#" gives 0x80 | 0x01,
                // that is 0x81.
                bits |= static_cast<std::uint8_t>(kLeftmostPixel >> x);
            } else if (s[x] != kPaper) {
                throw SourceError(
                    file, line,
                    std::string("'") + s[x] + "' in a glyph row, only '#' and '.' are allowed");
            }
        }
        glyph.rows[rows++] = bits;
    }
    finish();
    return out;
}

Header SystemFontHeader() {
    Header h;
    h.word12 = 1;
    h.name = "System Font";
    h.byte35 = 1;
    h.byte36 = kBitmapRows;  // cell width
    h.byte37 = kBitmapRows;  // cell height
    h.type = kTypeBitmap;
    h.byte39 = 1;
    h.first = 0;
    h.last = kSystemFontCodes - 1;
    return h;
}

BitmapSet BuildSystemFont(const DrawnGlyphs& drawn, const std::vector<std::string>& psf_paths,
                          GlyphOrigins* origins) {
    std::vector<psf::Font> fonts;
    for (const std::string& path : psf_paths) {
        psf::Font font = psf::Load(path);
        // The glyph copy below has no bounds check of its own and relies on this size test.
        if (font.width != kGlyphWidth || font.height != kBitmapRows) {
            throw SourceError(path + ": an 8x8 console font is needed, this one is " +
                              std::to_string(font.width) + "x" + std::to_string(font.height));
        }
        if (font.by_unicode.empty()) throw SourceError(path + ": the font has no Unicode table");
        fonts.push_back(std::move(font));
    }
    BitmapSet set;
    set.header = SystemFontHeader();
    std::string missing;
    for (int code = 0; code < kSystemFontCodes; ++code) {
        BitmapGlyph glyph{};
        std::string origin;
        // A non-empty origin doubles as the found flag, so the first font with the character ends
        // the search and later fonts only fill gaps.
        for (std::size_t f = 0; f < fonts.size() && origin.empty(); ++f) {
            if (const auto* g = fonts[f].Find(cp437::kToUnicode[code])) {
                std::copy(g->begin(), g->end(), glyph.begin());
                origin = std::filesystem::path(psf_paths[f]).filename().string();
            }
        }
        if (auto it = drawn.glyphs.find(code); it != drawn.glyphs.end()) {
            const DrawnGlyph& d = it->second;
            if (!origin.empty() && !d.replaces) {
                throw SourceError(drawn.file, d.line,
                                  "code " + Hex(code) + " has a glyph in " + origin +
                                      "; write \"code " + Hex(code) +
                                      " replaces\" to draw over it");
            }
            if (origin.empty() && d.replaces) {
                throw SourceError(drawn.file, d.line,
                                  "code " + Hex(code) + " has no console glyph to replace");
            }
            glyph = d.rows;
            origin = "drawn";
        }
        // Missing codes are collected rather than thrown at once, so one run names them all. A
        // blank glyph is still appended, which keeps each glyph's index equal to its code until
        // the throw after the loop.
        if (origin.empty()) {
            char entry[24];
            std::snprintf(entry, sizeof entry, " %02X (U+%04X)", code,
                          static_cast<unsigned>(cp437::kToUnicode[code]));
            missing += entry;
        }
        if (origins) (*origins)[code] = origin;
        set.glyphs.push_back(glyph);
    }
    if (!missing.empty()) {
        throw SourceError("no glyph in the console fonts nor among the drawn ones for code" +
                          missing);
    }
    return set;
}

}  // namespace retrace::fonts
