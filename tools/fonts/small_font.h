// The Small Font: a stroke set for codes 33-255 on a grid of x 0-27 and y 0-28 (y down), built
// from Hershey glyphs as a committed table says. One line of the table per code:
//
//   <code hex> <points> <part> [+ <part> ...] [| <option> ...]     # comment
//
// A part is a Hershey glyph, <font>#<Hershey number> or <font>:<character> (the glyph at that
// ASCII position; <font>:0xNN by code) for the files that carry no glyph numbers, followed by
// any of scale=S or scale=SX,SY, move=DX,DY (grid units), strokes=I,J,... (1-based, the strokes to
// keep), mirror=x or mirror=y; or a polyline in grid units, path X,Y X,Y ... (one point is a dot).
// Options: fine (round Hershey points to whole units, except stroke ends and extremes, which
// stay on the grid of 3), flags=A,B,...
// (the end flags of the last points), reserved=R (the reserved byte of the last point).
//
// A Hershey glyph is placed with the centre of its ink at x 12 and its baseline (Hershey y 9) at
// y 21, then scaled about that point and moved; its points snap to multiples of 3, and its dots
// (closed strokes at most 2 units across) become single points. Strokes that
// meet end to end are chained into one polyline, points repeated in place or retraced at once
// are dropped, and then the glyph is simplified to exactly <points> points: the interior points
// of each polyline are ranked by Douglas-Peucker (a point's rank is its distance from the chord
// that it splits, capped by the rank of the point that split before it) and the highest-ranked
// are kept. Every polyline keeps its two ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "font_set.h"
#include "hershey.h"

namespace retrace::fonts {

inline constexpr int kSmallFontFirst = 33;
inline constexpr int kSmallFontLast = 255;
inline constexpr int kSmallFontRecords = kSmallFontLast - kSmallFontFirst + 1;
inline constexpr int kSmallFontPoints = 1684;
inline constexpr std::size_t kSmallFontSize =
    kHeaderSize + kSmallFontRecords + kSmallFontPoints * kStrokePointSize;
inline constexpr int kGridMaxX = 27;
inline constexpr int kGridMaxY = 28;
inline constexpr int kGridStep = 3;
// Points a glyph may have so that it fits a 16-point stroke-table entry; the set has four
// deliberate exceptions that exercise the loader (see ContractViolations).
inline constexpr std::size_t kStrokeEntryPoints = 16;

struct GridPoint {
    double x = 0;
    double y = 0;
};
using Polyline = std::vector<GridPoint>;

struct GlyphPart {
    bool is_path = false;
    // A Hershey glyph:
    std::string font;
    int ascii = 0;   // the glyph at this ASCII position, or
    int number = 0;  // the glyph with this Hershey number when nonzero
    double scale_x = 1.0;
    double scale_y = 1.0;
    double dx = 0;
    double dy = 0;
    std::vector<int> strokes;  // 1-based; empty keeps all
    bool mirror_x = false;
    bool mirror_y = false;
    // A path:
    Polyline path;
};

struct TableEntry {
    int line = 0;
    int code = 0;
    int points = 0;
    std::vector<GlyphPart> parts;
    bool fine = false;
    std::vector<std::uint8_t> tail_flags;
    std::optional<std::uint8_t> last_reserved;
};

struct SmallFontTable {
    std::string file;
    std::vector<TableEntry> entries;  // in table order

    std::vector<std::string> HersheyFonts() const;  // the font names the parts use
};

// Throws SourceError("file:line: reason").
SmallFontTable ParseSmallFontTable(const std::string& text, const std::string& file);

// The polylines of an entry after placement, snapping, chaining and clean-up, before the
// simplification to the asked count.
std::vector<Polyline> PlaceGlyph(const TableEntry& entry, const HersheyLibrary& fonts,
                                 const std::string& file);
// Keeps `target` points: both ends of every polyline and the best-ranked interior points.
std::vector<Polyline> Simplify(const std::vector<Polyline>& lines, std::size_t target);
std::size_t PointCount(const std::vector<Polyline>& lines);
// Points every polyline keeps: its two ends (one for a dot).
std::size_t EndCount(const std::vector<Polyline>& lines);
// The ranks of the interior points, best first: the error that keeping each one removes.
std::vector<double> InteriorRanks(const std::vector<Polyline>& lines);

StrokeGlyph BuildGlyph(const TableEntry& entry, const HersheyLibrary& fonts,
                       const std::string& file);

Header SmallFontHeader();

// Builds and checks the whole set; throws SourceError when an entry or the totals are off.
// With check_totals false (for drafting the table), only the entries themselves are checked.
StrokeSet BuildSmallFont(const SmallFontTable& table, const HersheyLibrary& fonts,
                         bool check_totals = true);

// The required shape of the set: record and point totals, the empty codes, the glyphs of more
// than 16 points and the odd flag and reserved bytes. Empty when all hold.
std::vector<std::string> ContractViolations(const StrokeSet& set);

}  // namespace retrace::fonts
