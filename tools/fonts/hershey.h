// Reader for Hershey vector fonts in the James Hurt text format (.jhf). Each glyph is one record:
// a 5-column glyph number, a 3-column vertex count, then that many coordinate pairs, each
// coordinate a letter whose distance from 'R' is the value. The first pair is the glyph's left
// and right edge; " R" lifts the pen. A record longer than a line continues on the next lines.
// y grows downwards; the capitals of the Roman fonts run from y -12 to the baseline at y 9.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace retrace::fonts {

struct HersheyPoint {
    int x = 0;
    int y = 0;
    bool operator==(const HersheyPoint&) const = default;
};
using HersheyStroke = std::vector<HersheyPoint>;

struct HersheyGlyph {
    int number = 0;
    int left = 0;
    int right = 0;
    std::vector<HersheyStroke> strokes;
};

// The Debian files hold 96 glyphs each, standing for the ASCII codes 32 to 127 in order.
inline constexpr int kHersheyFirstCode = 32;

struct HersheyFont {
    std::string name;
    std::vector<HersheyGlyph> glyphs;

    // The glyph standing for an ASCII code, or nullptr.
    const HersheyGlyph* ForCode(int code) const;
    // The glyphs with a Hershey glyph number (several when a file repeats a number).
    std::vector<const HersheyGlyph*> ForNumber(int number) const;
};

// Throws SourceError ("name:line: reason") on a malformed record.
HersheyFont ParseJhf(const std::string& text, const std::string& name);
HersheyFont LoadJhf(const std::string& path);

using HersheyLibrary = std::map<std::string, HersheyFont>;  // by font name, e.g. "futural"

}  // namespace retrace::fonts
