/*
 * Compiles a text table into the stroke set of the Small Font, giving each glyph exactly the
 * number of points its table line asks for. ParseSmallFontTable turns lines into entries;
 * PlaceGlyph puts an entry's Hershey strokes and literal paths on the grid, checks them and joins
 * those that meet; Simplify then drops the interior points that matter least to the shape.
 * BuildGlyph encodes the result with its end flags. BuildSmallFont requires one entry per code,
 * runs BuildGlyph in code order and tests the finished set with ContractViolations. Bad input is
 * reported by throwing SourceError.
 */
#include "small_font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>

#include "source_error.h"

namespace retrace::fonts {
namespace {

constexpr double kOriginX = 12;      // grid x of a Hershey glyph's ink centre
constexpr double kBaselineY = 21;    // grid y of the Hershey baseline
constexpr int kHersheyBaseline = 9;  // Hershey y of the baseline
constexpr int kHersheyDotSize = 2;   // the largest extent of a closed stroke that is a dot
constexpr std::uint8_t kEndOfStroke = 1;
// This code and kCodeNbsp must have no points at all; ContractViolations reports the set
// otherwise.
constexpr int kCodeQuote = 0x22;
constexpr int kCodeNbsp = 0xFF;
constexpr int kCodeDarkShade = 0xB2;
constexpr int kCodeVertical = 0xB3;
// End flags required on the last two points of kCodeDarkShade, in point order. BuildGlyph doesn't
// add them by itself: the table has to give them with flags=.
constexpr std::uint8_t kDarkShadeFlags[] = {3, 24};
// Reserved byte required on the last point of kCodeVertical; elsewhere the byte must be 0.
constexpr std::uint8_t kVerticalReserved = 1;

// Codes that may exceed the general limit of 16 points. The count is exact, so a glyph listed here
// with fewer points is also a violation.
struct LongGlyph {
    int code;
    std::size_t points;
};
constexpr LongGlyph kLongGlyphs[] = {{0x26, 20}, {0xB1, 19}, {0xB2, 22}, {0xE8, 17}};

std::string Hex(int code) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh", code);
    return s;
}

// The whole token must be a finite number: "1.5x" fails because only 3 of its 4 characters are
// used, and "inf" or "nan", which stod accepts, fail the isfinite test. A conversion that throws
// is turned into the same error.
double ParseNumber(const std::string& s, const std::string& file, int line) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(s, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != s.size() || !std::isfinite(v)) {
        throw SourceError(file, line, "\"" + s + "\" is not a number");
    }
    return v;
}

// Accepts 0 to 65535, so the result always fits an int. Signs are refused outright, because stol
// would take "-1" or "+1". An empty string makes stol throw, which leaves used at 0 and ends the
// test before s[0] matters.
int ParseInt(const std::string& s, int base, const std::string& file, int line) {
    std::size_t used = 0;
    long v = 0;
    try {
        v = std::stol(s, &used, base);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != s.size() || s[0] == '-' || s[0] == '+' || v > 0xFFFF) {
        throw SourceError(file, line, "\"" + s + "\" is not a whole number");
    }
    return static_cast<int>(v);
}

std::vector<std::string> SplitList(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep)) out.push_back(item);
    // getline yields nothing after a final separator, so "1,2," would pass as two items. The empty
    // item added here makes the number parsers reject it. An empty string gives an empty list.
    if (!s.empty() && s.back() == sep) out.push_back("");
    return out;
}

GridPoint ParsePoint(const std::string& s, const std::string& file, int line) {
    const auto xy = SplitList(s, ',');
    if (xy.size() != 2) throw SourceError(file, line, "\"" + s + "\" is not a point X,Y");
    return {ParseNumber(xy[0], file, line), ParseNumber(xy[1], file, line)};
}

std::uint8_t ParseByte(const std::string& s, const std::string& file, int line) {
    const int v = ParseInt(s, 10, file, line);
    if (v > 0xFF) throw SourceError(file, line, "\"" + s + "\" does not fit a byte");
    return static_cast<std::uint8_t>(v);
}

// Applies one key=value word to a Hershey part. A second scale or move replaces the first, while
// strokes lists add up and mirror=x and mirror=y can both be set.
void ParseModifier(GlyphPart& part, const std::string& token, const std::string& file, int line) {
    const auto eq = token.find('=');
    if (eq == std::string::npos) {
        throw SourceError(file, line,
                          "\"" + token +
                              "\" is not a modifier (scale=, move=, "
                              "strokes=, mirror=)");
    }
    const std::string key = token.substr(0, eq);
    const std::string value = token.substr(eq + 1);
    if (key == "scale") {
        // One number scales both axes; with a comma, as in scale=0.8,0.7, x and y get their own
        // factor.
        if (value.find(',') == std::string::npos) {
            part.scale_x = part.scale_y = ParseNumber(value, file, line);
        } else {
            const GridPoint s = ParsePoint(value, file, line);
            part.scale_x = s.x;
            part.scale_y = s.y;
        }
        // Zero would flatten the glyph onto a line and a negative factor would flip it; flipping
        // is done with mirror=.
        if (part.scale_x <= 0 || part.scale_y <= 0) {
            throw SourceError(file, line, "a scale must be positive");
        }
    } else if (key == "move") {
        const GridPoint d = ParsePoint(value, file, line);
        part.dx = d.x;
        part.dy = d.y;
    } else if (key == "strokes") {
        for (const std::string& s : SplitList(value, ',')) {
            // The numbers stay 1-based here. Whether the glyph has that many strokes is checked in
            // PlaceHershey, once the font is at hand.
            const int i = ParseInt(s, 10, file, line);
            if (i < 1) throw SourceError(file, line, "strokes are numbered from 1");
            part.strokes.push_back(i);
        }
    } else if (key == "mirror") {
        if (value == "x") {
            part.mirror_x = true;
        } else if (value == "y") {
            part.mirror_y = true;
        } else {
            throw SourceError(file, line, "mirror=x or mirror=y, not \"" + value + "\"");
        }
    } else {
        throw SourceError(file, line, "unknown modifier \"" + key + "\"");
    }
}

// Two forms name a glyph: futural#501 by Hershey number, futural:A or futural:0x41 by ASCII code.
// The hexadecimal form also reaches characters that can't stand in a table word, such as the
// space.
GlyphPart ParseHersheyRef(const std::string& token, const std::string& file, int line) {
    if (const auto hash = token.find('#'); hash != std::string::npos && hash > 0) {
        GlyphPart part;
        part.font = token.substr(0, hash);
        part.number = ParseInt(token.substr(hash + 1), 10, file, line);
        // PlaceHershey takes number 0 to mean that the part is chosen by its ASCII code, so 0
        // can't be allowed as a glyph number.
        if (part.number == 0) throw SourceError(file, line, "Hershey glyphs are numbered from 1");
        return part;
    }
    const auto colon = token.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= token.size()) {
        throw SourceError(
            file, line,
            "\"" + token + "\" is neither \"path\" nor a Hershey glyph FONT#NUMBER or FONT:CHAR");
    }
    GlyphPart part;
    part.font = token.substr(0, colon);
    const std::string ch = token.substr(colon + 1);
    if (ch.size() == 1) {
        part.ascii = static_cast<unsigned char>(ch[0]);
    } else if (ch.rfind("0x", 0) == 0) {
        part.ascii = ParseInt(ch.substr(2), 16, file, line);
    } else {
        throw SourceError(file, line, "\"" + ch + "\" is not one character nor 0xNN");
    }
    return part;
}

// Reads one word after "|". The values in flags= are meant for the last points of the glyph, so
// their count can only be checked in BuildGlyph, when the points exist.
void ParseOption(TableEntry& e, const std::string& token, const std::string& file, int line) {
    if (token == "fine") {
        e.fine = true;
        return;
    }
    const auto eq = token.find('=');
    const std::string key = token.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : token.substr(eq + 1);
    if (key == "flags" && !value.empty()) {
        for (const std::string& s : SplitList(value, ','))
            e.tail_flags.push_back(ParseByte(s, file, line));
    } else if (key == "reserved" && !value.empty()) {
        e.last_reserved = ParseByte(value, file, line);
    } else {
        throw SourceError(file, line, "unknown option \"" + token + "\" (fine, flags=, reserved=)");
    }
}

// Reads a line such as "41 9 futural:A scale=0.8 + path 3,3 9,3 | fine": the code in hexadecimal,
// the point count in decimal, parts joined by "+", then options after "|". State tells how the
// next word is to be read.
TableEntry ParseEntry(const std::vector<std::string>& tokens, const std::string& file, int line) {
    TableEntry e;
    e.line = line;
    if (tokens[0].size() != 2) throw SourceError(file, line, "a code is two hexadecimal digits");
    e.code = ParseInt(tokens[0], 16, file, line);
    if (tokens.size() < 2) throw SourceError(file, line, "the point count is missing");
    e.points = ParseInt(tokens[1], 10, file, line);
    enum class State { PartStart, InPart, Options } state = State::PartStart;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (state == State::Options) {
            ParseOption(e, t, file, line);
        } else if (t == "|") {
            // A "|" straight after the count is allowed and gives an entry without parts, as a
            // glyph of 0 points needs; after a "+" a part must follow.
            if (state == State::PartStart && !e.parts.empty()) {
                throw SourceError(file, line, "a part is missing after \"+\"");
            }
            state = State::Options;
        } else if (t == "+") {
            if (state != State::InPart)
                throw SourceError(file, line, "\"+\" without a part before it");
            state = State::PartStart;
        } else if (state == State::PartStart) {
            if (t == "path") {
                GlyphPart p;
                p.is_path = true;
                e.parts.push_back(p);
            } else {
                e.parts.push_back(ParseHersheyRef(t, file, line));
            }
            // From here on words belong to this part: points if it is a path, modifiers if it is a
            // Hershey glyph.
            state = State::InPart;
        } else if (e.parts.back().is_path) {
            e.parts.back().path.push_back(ParsePoint(t, file, line));
        } else {
            ParseModifier(e.parts.back(), t, file, line);
        }
    }
    // The line may also end just after a "+", which the loop alone doesn't notice.
    if (state == State::PartStart && !e.parts.empty()) {
        throw SourceError(file, line, "a part is missing after \"+\"");
    }
    for (const GlyphPart& p : e.parts) {
        if (p.is_path && p.path.empty()) throw SourceError(file, line, "a path without points");
    }
    // The reverse, parts with a count of 0, passes here; BuildGlyph refuses it if those parts
    // leave any strokes.
    if (e.points > 0 && e.parts.empty()) {
        throw SourceError(file, line, "the glyph asks for points but has no parts");
    }
    return e;
}

// Exact comparison of doubles works here because PlaceGlyph has already checked that the
// coordinates are whole numbers.
bool Same(const GridPoint& a, const GridPoint& b) {
    return a.x == b.x && a.y == b.y;
}

// Distance to the segment, not to the endless line through it: t is clamped to the ends. For p
// (6,4), a (0,0), b (3,0), t would be 2 and becomes 1, giving hypot(3,4) = 5. When a and b
// coincide, as in a closed loop, t is 0 and the distance to that point results.
double SegmentDistance(const GridPoint& p, const GridPoint& a, const GridPoint& b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    double t = len2 == 0 ? 0 : ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// Douglas-Peucker ranks of the points strictly between a and b.
void Rank(const Polyline& p, std::size_t a, std::size_t b, double cap, std::vector<double>& rank) {
    // Neighbouring indices have nothing between them, which ends the recursion. Entries for a and
    // b are never written in this call.
    if (b <= a + 1) return;
    std::size_t best = a + 1;
    double best_d = -1;
    for (std::size_t k = a + 1; k < b; ++k) {
        const double d = SegmentDistance(p[k], p[a], p[b]);
        // The strict comparison keeps the first of several equally distant points, so the outcome
        // is repeatable.
        if (d > best_d) {
            best_d = d;
            best = k;
        }
    }
    // The cap keeps a point from outranking the one that split its span. A point 3 units off
    // inside a span whose split point has rank 2 gets rank 2, so detail isn't preferred to the
    // corner it depends on.
    rank[best] = std::min(best_d, cap);
    Rank(p, a, best, rank[best], rank);
    Rank(p, best, b, rank[best], rank);
}

// Joins polylines that meet end to end, reversing one where needed, lowest index first.
std::vector<Polyline> Chain(std::vector<Polyline> lines) {
    std::vector<Polyline> out;
    std::vector<bool> used(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        Polyline cur = lines[i];
        // Each join moves an end of cur, so lines passed over before may fit now; the search
        // starts again after i until a full pass joins nothing. The lines must not be empty, as
        // front() and back() are read.
        bool grew = true;
        while (grew) {
            grew = false;
            for (std::size_t j = i + 1; j < lines.size() && !grew; ++j) {
                if (used[j]) continue;
                Polyline next = lines[j];
                // Four cases: next is appended as it is or reversed, or put in front as it is or
                // reversed. The shared point is kept once by skipping one copy. (0,0) (6,0) and
                // (12,0) (6,0) meet at their backs and become (0,0) (6,0) (12,0). A single point
                // lying on an end of cur is absorbed.
                if (Same(next.front(), cur.back())) {
                    cur.insert(cur.end(), next.begin() + 1, next.end());
                } else if (Same(next.back(), cur.back())) {
                    cur.insert(cur.end(), next.rbegin() + 1, next.rend());
                } else if (Same(next.back(), cur.front())) {
                    next.insert(next.end(), cur.begin() + 1, cur.end());
                    cur = next;
                } else if (Same(next.front(), cur.front())) {
                    std::reverse(next.begin(), next.end());
                    next.insert(next.end(), cur.begin() + 1, cur.end());
                    cur = next;
                } else {
                    continue;
                }
                used[j] = true;
                grew = true;
            }
        }
        out.push_back(std::move(cur));
    }
    return out;
}

// Drops points repeated in place and the return leg of a retraced spike (A B A -> A B).
Polyline Clean(const Polyline& in) {
    // Points are compared with what was kept, not with the input. A A B B C becomes A B C, while
    // the closing point of a loop A B C A stays, since only the last two kept points are looked
    // at.
    Polyline out;
    for (const GridPoint& p : in) {
        if (!out.empty() && Same(out.back(), p)) continue;
        if (out.size() >= 2 && Same(out[out.size() - 2], p)) continue;
        out.push_back(p);
    }
    return out;
}

// Rounds to the nearest multiple of the step, with halves going up: on the fine grid 4.5 becomes 5
// and -0.5 becomes 0.
double Snap(double v, bool fine) {
    const double step = fine ? 1.0 : kGridStep;
    return std::floor(v / step + 0.5) * step;
}

// A Hershey dot is a tiny closed loop; on this grid it is drawn as one point.
bool IsDot(const HersheyStroke& s) {
    // The last point must repeat the first; an open stroke is never a dot, however small. Both
    // extents have to be within the limit, so a thin closed loop stays a loop.
    if (s.size() < 3 || !(s.front() == s.back())) return false;
    const auto [minx, maxx] = std::minmax_element(
        s.begin(), s.end(), [](const HersheyPoint& a, const HersheyPoint& b) { return a.x < b.x; });
    const auto [miny, maxy] = std::minmax_element(
        s.begin(), s.end(), [](const HersheyPoint& a, const HersheyPoint& b) { return a.y < b.y; });
    return maxx->x - minx->x <= kHersheyDotSize && maxy->y - miny->y <= kHersheyDotSize;
}

Polyline PlaceHersheyStroke(const HersheyStroke& stroke, const GlyphPart& part, double cx,
                            double minx, double maxx, double miny, double maxy, bool fine) {
    HersheyStroke s = stroke;
    if (IsDot(stroke)) {
        int sx = 0, sy = 0;
        // Starts at 1 because the first point is repeated at the end and would count twice. For
        // (0,8) (1,9) (0,10) (-1,9) (0,8) the other four average to (0,9).
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            sx += stroke[i].x;
            sy += stroke[i].y;
        }
        const int n = static_cast<int>(stroke.size()) - 1;
        s = {{static_cast<int>(std::lround(static_cast<double>(sx) / n)),
              static_cast<int>(std::lround(static_cast<double>(sy) / n))}};
    }
    Polyline exact;
    for (const HersheyPoint& hp : s) {
        double hx = hp.x, hy = hp.y;
        // Mirrors inside the bounds of the chosen strokes, so the ink keeps its place: with bounds
        // -5 and 7, x -5 becomes 7 and x 7 becomes -5.
        if (part.mirror_x) hx = minx + maxx - hx;
        if (part.mirror_y) hy = miny + maxy - hy;
        // Scaling works around the ink centre and the baseline, so neither moves when a scale is
        // changed; the move is added afterwards in grid units. At scale 1 and no move, Hershey y 9
        // lands on 21 and the capital top at -12 lands on 0.
        exact.push_back({kOriginX + part.scale_x * (hx - cx) + part.dx,
                         kBaselineY + part.scale_y * (hy - kHersheyBaseline) + part.dy});
    }
    // A fine glyph still puts its stroke ends and its extremes in x and in y (the tops, bottoms
    // and sides of its curves) on the grid, so that its height and width line up with the others.
    Polyline out;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        const bool end = i == 0 || i + 1 == exact.size();
        auto extreme = [&](double GridPoint::*axis) {
            // Returning early for the ends also keeps the neighbour accesses below within the
            // stroke.
            if (end) return true;
            const double v = exact[i].*axis, a = exact[i - 1].*axis, b = exact[i + 1].*axis;
            // Equal neighbours count, so points of a flat run are extremes too. With y values 3,
            // 0, 3 the middle one is an extreme; with 2, 5, 9 it is not. Each axis is judged
            // alone, so a point may take the coarse step in y and the fine one in x.
            return (v <= a && v <= b) || (v >= a && v >= b);
        };
        out.push_back({Snap(exact[i].x, fine && !extreme(&GridPoint::x)),
                       Snap(exact[i].y, fine && !extreme(&GridPoint::y))});
    }
    return out;
}

// Finds the glyph, picks the strokes the part asks for and places them with bounds and centre in
// common, so that strokes keep their positions relative to each other.
std::vector<Polyline> PlaceHershey(const GlyphPart& part, const HersheyLibrary& fonts, bool fine,
                                   const std::string& file, int line) {
    const auto f = fonts.find(part.font);
    if (f == fonts.end()) throw SourceError(file, line, "no Hershey font \"" + part.font + "\"");
    const HersheyGlyph* g = nullptr;
    std::string name;
    if (part.number) {
        name = part.font + "#" + std::to_string(part.number);
        const auto found = f->second.ForNumber(part.number);
        // A number can occur several times in a font file, and picking one silently could draw the
        // wrong glyph. The FONT:CHAR form goes by position in the file and has no such doubt.
        if (found.size() != 1) {
            throw SourceError(file, line,
                              "Hershey font " + part.font + " has " + std::to_string(found.size()) +
                                  " glyphs numbered " + std::to_string(part.number) + ", not one");
        }
        g = found.front();
    } else {
        name = part.font + ":" + std::string(1, static_cast<char>(part.ascii));
        g = f->second.ForCode(part.ascii);
        if (!g) {
            throw SourceError(file, line,
                              "Hershey font " + part.font + " has no glyph for ASCII " +
                                  std::to_string(part.ascii));
        }
    }
    std::vector<const HersheyStroke*> chosen;
    // No list means the whole glyph in file order. Otherwise the strokes come in the order the
    // table lists them, which is also the order they reach Chain.
    if (part.strokes.empty()) {
        for (const HersheyStroke& s : g->strokes) chosen.push_back(&s);
    }
    for (int i : part.strokes) {
        if (i > static_cast<int>(g->strokes.size())) {
            throw SourceError(file, line,
                              name + " has " + std::to_string(g->strokes.size()) +
                                  " strokes, not " + std::to_string(i));
        }
        chosen.push_back(&g->strokes[i - 1]);
    }
    // A glyph without strokes, such as a space, ends here, before the bounds below would be used
    // without a single point in them.
    if (chosen.empty()) return {};
    double minx = std::numeric_limits<double>::max(), maxx = -minx, miny = minx, maxy = -minx;
    for (const HersheyStroke* s : chosen) {
        for (const HersheyPoint& p : *s) {
            minx = std::min<double>(minx, p.x);
            maxx = std::max<double>(maxx, p.x);
            miny = std::min<double>(miny, p.y);
            maxy = std::max<double>(maxy, p.y);
        }
    }
    // The centre comes from the ink of the chosen strokes, not from the glyph's left and right
    // edges. Strokes from x -5 to 8 give 1.5, and leaving out a stroke can shift the rest
    // sideways.
    const double cx = (minx + maxx) / 2;
    std::vector<Polyline> out;
    for (const HersheyStroke* s : chosen) {
        out.push_back(PlaceHersheyStroke(*s, part, cx, minx, maxx, miny, maxy, fine));
    }
    return out;
}

// Path points aren't snapped, so a path point such as 4.5,3 is stopped here. Clean and Chain
// compare coordinates exactly and BuildGlyph casts them to bytes; both depend on this check.
void CheckInGrid(const std::vector<Polyline>& lines, const TableEntry& e, const std::string& file) {
    for (const Polyline& l : lines) {
        for (const GridPoint& p : l) {
            if (p.x < 0 || p.x > kGridMaxX || p.y < 0 || p.y > kGridMaxY ||
                p.x != std::floor(p.x) || p.y != std::floor(p.y)) {
                std::ostringstream m;
                m << "glyph " << Hex(e.code) << " has the point (" << p.x << "," << p.y
                  << "), outside the whole-unit grid of x 0-27, y 0-28 (scale or move it)";
                throw SourceError(file, e.line, m.str());
            }
        }
    }
}

}  // namespace

// Gives each font name once, in sorted order, so that a caller can load just the fonts the table
// uses. Paths name no font and are left out.
std::vector<std::string> SmallFontTable::HersheyFonts() const {
    std::set<std::string> names;
    for (const TableEntry& e : entries) {
        for (const GlyphPart& p : e.parts) {
            if (!p.is_path) names.insert(p.font);
        }
    }
    return {names.begin(), names.end()};
}

SmallFontTable ParseSmallFontTable(const std::string& text, const std::string& file) {
    SmallFontTable table;
    table.file = file;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        std::istringstream words(raw);
        // A word that starts with '#' turns the rest of the line into a comment. Inside a word the
        // sign is kept, so futural#501 still reads as a glyph reference.
        std::vector<std::string> tokens;
        std::string t;
        while (words >> t && t[0] != '#') tokens.push_back(t);
        if (tokens.empty()) continue;
        // Double or missing codes aren't noticed here; BuildSmallFont looks for them when it has
        // the full table.
        table.entries.push_back(ParseEntry(tokens, file, line));
    }
    return table;
}

// Gives the glyph's polylines at full detail, before any points are dropped. The steps depend on
// their order: grid check first, then cleaning, joining and cleaning again.
std::vector<Polyline> PlaceGlyph(const TableEntry& e, const HersheyLibrary& fonts,
                                 const std::string& file) {
    std::vector<Polyline> raw;
    for (const GlyphPart& part : e.parts) {
        if (part.is_path) {
            raw.push_back(part.path);
        } else {
            for (Polyline& l : PlaceHershey(part, fonts, e.fine, file, e.line))
                raw.push_back(std::move(l));
        }
    }
    CheckInGrid(raw, e, file);
    // Snapping can put neighbouring points on the same spot; they are dropped before the ends are
    // compared.
    for (Polyline& l : raw) l = Clean(l);
    std::vector<Polyline> lines;
    for (Polyline& l : Chain(std::move(raw))) {
        // A join can make a new spike: A B and B A become A B A, which this second pass cuts to A
        // B.
        l = Clean(l);
        if (!l.empty()) lines.push_back(std::move(l));
    }
    return lines;
}

std::size_t PointCount(const std::vector<Polyline>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::size_t{0},
                           [](std::size_t n, const Polyline& l) { return n + l.size(); });
}

namespace {

// Names an interior point by its polyline and its place in it, so that Simplify can mark it after
// the sort has mixed the strokes.
struct Candidate {
    double rank;
    std::size_t line, index;
};

// Interior points of every polyline with their ranks, best first (ties in stroke order).
std::vector<Candidate> RankInterior(const std::vector<Polyline>& lines) {
    std::vector<Candidate> interior;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Polyline& l = lines[li];
        // One or two points are all ends, so there is nothing to rank.
        if (l.size() < 3) continue;
        std::vector<double> rank(l.size(), 0);
        // The outermost span has no parent, hence a cap that never takes effect.
        Rank(l, 0, l.size() - 1, std::numeric_limits<double>::max(), rank);
        for (std::size_t k = 1; k + 1 < l.size(); ++k) interior.push_back({rank[k], li, k});
    }
    // Points of all strokes compete in one list. The stable sort keeps ties in stroke order, so
    // the same table yields the same points on each run.
    std::stable_sort(interior.begin(), interior.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank > b.rank; });
    return interior;
}

}  // namespace

// A single-point stroke needs 1 point, any longer one 2: strokes of 1, 2 and 7 points need 1 + 2 +
// 2 = 5. A closed loop counts 2, since its start is stored again as its end.
std::size_t EndCount(const std::vector<Polyline>& lines) {
    std::size_t ends = 0;
    for (const Polyline& l : lines) ends += std::min<std::size_t>(l.size(), 2);
    return ends;
}

std::vector<double> InteriorRanks(const std::vector<Polyline>& lines) {
    std::vector<double> out;
    for (const Candidate& c : RankInterior(lines)) out.push_back(c.rank);
    return out;
}

// Keeps the stroke ends and fills up to the target with the best-ranked interior points. Strokes
// of 5 and 1 points have 3 ends, so a target of 5 adds 2 of the 3 interior points. The polylines
// must not be empty, which PlaceGlyph ensures.
std::vector<Polyline> Simplify(const std::vector<Polyline>& lines, std::size_t target) {
    std::vector<std::vector<bool>> keep;
    for (const Polyline& l : lines) {
        keep.emplace_back(l.size(), false);
        keep.back().front() = keep.back().back() = true;
    }
    const std::vector<Candidate> interior = RankInterior(lines);
    const std::size_t ends = EndCount(lines);
    // These are unsigned, so the subtraction needs the test. A target below the end count still
    // returns the ends, which is more than asked; BuildGlyph refuses that case beforehand.
    const std::size_t wanted = target > ends ? target - ends : 0;
    for (std::size_t i = 0; i < wanted && i < interior.size(); ++i) {
        keep[interior[i].line][interior[i].index] = true;
    }
    std::vector<Polyline> out;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        Polyline l;
        // Walking the input in order keeps the points in drawing order, whatever order they were
        // chosen in.
        for (std::size_t k = 0; k < lines[li].size(); ++k) {
            if (keep[li][k]) l.push_back(lines[li][k]);
        }
        out.push_back(std::move(l));
    }
    return out;
}

// The two tests below make sure that ends <= asked <= natural, and under that condition Simplify
// returns exactly the asked number of points. Neither shortage nor excess is repaired silently:
// the table has to be changed.
StrokeGlyph BuildGlyph(const TableEntry& e, const HersheyLibrary& fonts, const std::string& file) {
    const std::vector<Polyline> placed = PlaceGlyph(e, fonts, file);
    const std::size_t natural = PointCount(placed);
    const std::size_t ends = EndCount(placed);
    const auto asked = static_cast<std::size_t>(e.points);
    if (natural < asked) {
        throw SourceError(file, e.line,
                          "glyph " + Hex(e.code) + " has " + std::to_string(natural) +
                              " points, fewer than the " + std::to_string(asked) +
                              " the table asks for");
    }
    if (ends > asked) {
        throw SourceError(file, e.line,
                          "glyph " + Hex(e.code) + " has " + std::to_string(placed.size()) +
                              " strokes that need " + std::to_string(ends) +
                              " end points, more than the " + std::to_string(asked) +
                              " asked; keep fewer strokes");
    }
    StrokeGlyph g;
    for (const Polyline& l : Simplify(placed, asked)) {
        for (std::size_t k = 0; k < l.size(); ++k) {
            // The casts lose nothing, as CheckInGrid has limited x to 0-27 and y to 0-28 in whole
            // units. Only the last point of a stroke gets the end flag.
            g.push_back({static_cast<std::uint8_t>(l[k].x), static_cast<std::uint8_t>(l[k].y),
                         static_cast<std::uint8_t>(k + 1 == l.size() ? kEndOfStroke : 0), 0});
        }
    }
    if (e.tail_flags.size() > g.size()) {
        throw SourceError(file, e.line, "more flags than the glyph has points");
    }
    for (std::size_t i = 0; i < e.tail_flags.size(); ++i) {
        // The table's flags replace those set above on the last points, in order: with 22 points
        // and flags 3,24, points 20 and 21 (counted from 0) are changed.
        g[g.size() - e.tail_flags.size() + i].end_flag = e.tail_flags[i];
    }
    // Tests whether the option was given, not its value, so reserved=0 also needs a point to go
    // on.
    if (e.last_reserved) {
        if (g.empty()) throw SourceError(file, e.line, "a reserved byte needs a point");
        g.back().reserved = *e.last_reserved;
    }
    return g;
}

// BuildSmallFont writes this header and ContractViolations compares against it, so a change here
// alters both at once.
Header SmallFontHeader() {
    Header h;
    h.word12 = 1;
    h.name = "Small Font";
    h.byte35 = 9;
    h.byte36 = 0;
    h.byte37 = 0;
    h.type = kTypeStroke;
    h.byte39 = 1;
    h.first = kSmallFontFirst;
    h.last = kSmallFontLast;
    return h;
}

// With check_totals false a wrong sum or shape doesn't stop the build, but unknown, double or
// missing codes and glyphs that can't be built still throw.
StrokeSet BuildSmallFont(const SmallFontTable& table, const HersheyLibrary& fonts,
                         bool check_totals) {
    // Indexed directly by code, so the slots below kSmallFontFirst stay unused. The pointers refer
    // to entries of table, which must outlive this call's work.
    std::vector<const TableEntry*> by_code(kSmallFontLast + 1, nullptr);
    for (const TableEntry& e : table.entries) {
        // Must come before the lookup by code, which would otherwise run past the end of by_code.
        if (e.code < kSmallFontFirst || e.code > kSmallFontLast) {
            throw SourceError(table.file, e.line, "code " + Hex(e.code) + " is outside 21h-FFh");
        }
        if (by_code[e.code]) {
            throw SourceError(table.file, e.line,
                              "code " + Hex(e.code) + " is already on line " +
                                  std::to_string(by_code[e.code]->line));
        }
        by_code[e.code] = &e;
    }
    // Missing codes are gathered first, so that one run names all of them.
    std::string missing;
    int asked = 0;
    for (int c = kSmallFontFirst; c <= kSmallFontLast; ++c) {
        if (!by_code[c]) missing += " " + Hex(c);
        if (by_code[c]) asked += by_code[c]->points;
    }
    if (!missing.empty()) throw SourceError(table.file + ": no entry for code" + missing);
    if (check_totals && asked != kSmallFontPoints) {
        throw SourceError(table.file + ": the point counts add up to " + std::to_string(asked) +
                          ", the Small Font holds exactly " + std::to_string(kSmallFontPoints) +
                          " (" + (asked > kSmallFontPoints ? "drop " : "add ") +
                          std::to_string(std::abs(asked - kSmallFontPoints)) + ")");
    }
    StrokeSet set;
    set.header = SmallFontHeader();
    for (int c = kSmallFontFirst; c <= kSmallFontLast; ++c) {
        // Glyph i of the set stands for code kSmallFontFirst + i; this loop and the check for
        // missing codes keep that true.
        set.glyphs.push_back(BuildGlyph(*by_code[c], fonts, table.file));
    }
    const std::vector<std::string> broken = ContractViolations(set);
    if (check_totals && !broken.empty()) {
        std::string m = table.file + ": the set breaks its required shape:";
        for (const std::string& b : broken) m += "\n  " + b;
        throw SourceError(m);
    }
    return set;
}

// Returns one message per breach instead of throwing, so a draft can list them and a strict build
// can refuse the set. An empty list means that the set has the required shape.
std::vector<std::string> ContractViolations(const StrokeSet& set) {
    std::vector<std::string> out;
    if (!(set.header == SmallFontHeader())) out.push_back("the header is not the Small Font's");
    if (set.glyphs.size() != kSmallFontRecords) {
        out.push_back(std::to_string(set.glyphs.size()) + " records, not 223");
        // The loop below takes one glyph for each code from 21h to FFh, so with another number of
        // records it could read past the end.
        return out;
    }
    std::size_t total = 0;
    for (int c = kSmallFontFirst; c <= kSmallFontLast; ++c) {
        const StrokeGlyph& g = set.glyphs[c - kSmallFontFirst];
        total += g.size();
        const bool empty_code = c == kCodeQuote || c == kCodeNbsp;
        // Works both ways: points on a code that must be blank are reported, and so is a blank on
        // any other code.
        if (empty_code != g.empty()) {
            out.push_back(Hex(c) + (empty_code ? " must have no points" : " has no points"));
        }
        std::optional<std::size_t> wanted;
        for (const LongGlyph& lg : kLongGlyphs) {
            if (lg.code == c) wanted = lg.points;
        }
        if (wanted && g.size() != *wanted) {
            out.push_back(Hex(c) + " has " + std::to_string(g.size()) + " points, not " +
                          std::to_string(*wanted));
        }
        // Codes with an exact count of their own are exempt from the general limit.
        if (!wanted && g.size() > kStrokeEntryPoints) {
            out.push_back(Hex(c) + " has " + std::to_string(g.size()) + " points, more than 16");
        }
        for (std::size_t i = 0; i < g.size(); ++i) {
            const StrokePoint& p = g[i];
            if (p.x > kGridMaxX || p.y > kGridMaxY) {
                out.push_back(Hex(c) + " has a point outside the grid");
            }
            // Counts from the end, 1 being the last point, because the special flags and the
            // reserved byte are tied to the tail whatever the glyph's length.
            const std::size_t from_end = g.size() - i;
            const bool dark_tail = c == kCodeDarkShade && from_end <= 2;
            // For the dark tail, from_end 2 selects flag 3 and from_end 1 selects 24. Otherwise
            // the last point must close its stroke, and earlier points may carry 0 or 1, as a
            // glyph can hold several strokes.
            const bool flag_ok = dark_tail       ? p.end_flag == kDarkShadeFlags[2 - from_end]
                                 : from_end == 1 ? p.end_flag == kEndOfStroke
                                                 : p.end_flag <= kEndOfStroke;
            if (!flag_ok) {
                out.push_back(Hex(c) + " point " + std::to_string(i + 1) + " has the end flag " +
                              std::to_string(p.end_flag));
            }
            const std::uint8_t reserved =
                c == kCodeVertical && from_end == 1 ? kVerticalReserved : std::uint8_t{0};
            if (p.reserved != reserved) {
                out.push_back(Hex(c) + " point " + std::to_string(i + 1) +
                              " has the reserved byte " + std::to_string(p.reserved));
            }
        }
    }
    // Sums the points really built, whereas BuildSmallFont's earlier test adds up the counts the
    // table asks for.
    if (total != kSmallFontPoints) {
        out.push_back(std::to_string(total) + " points in all, not " +
                      std::to_string(kSmallFontPoints));
    }
    return out;
}

}  // namespace retrace::fonts
