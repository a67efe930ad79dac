/*
 * Turns 80-column text screens into HTML, either as a picture of the cells or as structured text.
 * ArtHtml keeps each row as it stands, in coloured spans made by CellsHtml. TextHtml reads one
 * role letter per row, groups rows into headings, paragraphs, lists and quotes, and strips the
 * screen's own markers from them. Both name colours through the classes from Classes, which
 * StyleSheet defines, so the page must link that sheet. HtmlDocument wraps a finished body into a
 * page.
 */
#include "host/export/html.h"

#include <array>
#include <cstdio>
#include <map>

#include "formats/text_outline.h"
#include "host/session/screen_text.h"

namespace retrace::host::exporter {
namespace {

namespace outline = formats::text_outline;

constexpr std::size_t kCellBytes = 2;
constexpr std::size_t kColumns = 80;
constexpr std::size_t kRowBytes = kColumns * kCellBytes;
// The text compiler's frame: the words stand in columns 6 to 73 (0-based).
constexpr std::size_t kTextLeft = 6;
// One past the last text column: 6 + 68 = 74.
constexpr std::size_t kTextEnd = kTextLeft + 68;
constexpr std::uint8_t kBlink = 0x80;
constexpr std::uint8_t kTitleBar = 0x1F;
constexpr std::uint8_t kSquare = 0xFE;
constexpr std::uint8_t kQuoteBar = 0xDD;
constexpr std::uint8_t kRule = 0xC4;
constexpr std::uint8_t kShadeFirst = 0xB0, kShadeLast = 0xB2;

// Attribute 9Eh gives "f14 b1 k": foreground 14, background 1, blinking. The background has three
// bits, since bit 7 is the blink.
std::string Classes(std::uint8_t attribute) {
    std::string c =
        "f" + std::to_string(attribute & 0x0F) + " b" + std::to_string((attribute >> 4) & 0x07);
    if (attribute & kBlink) c += " k";
    return c;
}

struct Cell {
    std::uint8_t character, attribute;
};
using Cells = std::vector<Cell>;

// A blank counts as showing nothing even when its background is coloured.
bool Shows(const Cell& c) {
    return CellText(c.character, c.attribute) != " ";
}

// The cells of a line from `first` to `end`.
Cells CellsOf(std::span<const std::uint8_t> line, std::size_t first, std::size_t end) {
    // The caller must pass a line that reaches column `end`; the reads are not checked.
    Cells cells;
    for (std::size_t c = first; c < end; ++c) {
        cells.push_back({line[c * kCellBytes], line[c * kCellBytes + 1]});
    }
    return cells;
}

// Less the blanks at the end and, unless kept, at the start.
Cells Trim(Cells cells, bool keep_left = false) {
    while (!cells.empty() && !Shows(cells.back())) cells.pop_back();
    std::size_t lead = 0;
    while (!keep_left && lead < cells.size() && !Shows(cells[lead])) ++lead;
    return Cells(cells.begin() + static_cast<std::ptrdiff_t>(lead), cells.end());
}

Cells Trimmed(std::span<const std::uint8_t> line, std::size_t first, std::size_t end,
              bool keep_left = false) {
    return Trim(CellsOf(line, first, end), keep_left);
}

// A count beyond the line's length leaves it empty. The blanks that followed the dropped cells go
// too, so callers need not count them.
Cells DropLeading(Cells cells, std::size_t count) {
    cells.erase(cells.begin(),
                cells.begin() + static_cast<std::ptrdiff_t>(std::min(count, cells.size())));
    return Trim(std::move(cells));
}

// The colour most of the cells that show something have: the element's own.
std::uint8_t BaseAttribute(const Cells& cells) {
    std::map<std::uint8_t, int> count;
    for (const Cell& c : cells) {
        if (Shows(c)) ++count[c.attribute];
    }
    // The answer when no cell shows anything.
    std::uint8_t base = 0x07;
    int most = 0;
    for (const auto& [attribute, n] : count) {
        // The map runs in ascending order and a tie does not replace the leader, so of equally
        // common attributes the lowest wins.
        if (n > most) base = attribute, most = n;
    }
    return base;
}

// Words in the element's colour as they are; words in another (emphasis, a speaker's name) in
// a <strong> of their colour.
std::string Inline(const Cells& cells, std::uint8_t base) {
    // Alternates between plain runs and coloured ones. With base 07h, a plain "a", then "B C" in
    // 0Fh, then a plain "d" gives three runs: "a" with its blank, "B C" as one strong element, and
    // the blank with "d". The cell that opens a run always belongs to it, so the loop advances.
    std::string out;
    std::size_t i = 0;
    while (i < cells.size()) {
        const bool plain = !Shows(cells[i]) || cells[i].attribute == base;
        std::string run;
        const std::uint8_t attribute = cells[i].attribute;
        // A blank between two words of one colour belongs to them.
        auto goes_on = [&](std::size_t at) {
            if (plain) return !Shows(cells[at]) || cells[at].attribute == base;
            while (at < cells.size() && !Shows(cells[at])) ++at;
            return at < cells.size() && cells[at].attribute == attribute;
        };
        while (i < cells.size() && goes_on(i)) {
            run += CellText(cells[i].character, cells[i].attribute);
            ++i;
        }
        // Escaped before the tags are put round it, so that they stay markup.
        run = EscapeHtml(run);
        out += plain ? run : "<strong class=\"" + Classes(attribute) + "\">" + run + "</strong>";
    }
    return out;
}

Cells Joined(const std::vector<Cells>& lines) {
    Cells all;
    for (const Cells& line : lines) {
        // Trimmed lines have lost their edge blanks; without this one, the last word of a line
        // would run into the first of the next. Its attribute has no effect, since blanks count
        // towards no colour.
        if (!all.empty()) all.push_back({' ', 0x07});
        all.insert(all.end(), line.begin(), line.end());
    }
    return all;
}

// `extra` goes into the tag as it is, so it must bring its own leading blank.
std::string Element(std::string_view tag, const std::vector<Cells>& lines,
                    std::string_view extra = {}) {
    const Cells all = Joined(lines);
    const std::uint8_t base = BaseAttribute(all);
    return "<" + std::string(tag) + std::string(extra) + " class=\"" + Classes(base) + "\">" +
           Inline(all, base) + "</" + std::string(tag) + ">\n";
}

// The lower-case letter names the role. A capital has the same role but starts a new element,
// which is what Begins tests.
char Role(char letter) {
    return static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
}
bool Begins(char letter) {
    return letter >= 'A' && letter <= 'Z';
}

}  // namespace

// Quotes are escaped too, so the result also fits inside a quoted attribute. Bytes of multi-byte
// UTF-8 characters pass through unchanged, but text escaped twice would show its entities.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Decodes the cell as a row of its own. An empty result becomes a blank, so the cell still takes
// up its column.
std::string CellText(std::uint8_t character, std::uint8_t attribute) {
    const std::uint8_t cell[] = {character, attribute};
    const std::string shown = RowText(cell);
    return shown.empty() ? " " : shown;
}

std::string CellsHtml(std::span<const std::uint8_t> cells) {
    std::string out;
    std::size_t i = 0;
    while (i + 1 < cells.size()) {
        const std::uint8_t attribute = cells[i + 1];
        std::string run;
        // Neighbours with the same attribute share one span; a lone byte at the end is ignored.
        while (i + 1 < cells.size() && cells[i + 1] == attribute) {
            run += CellText(cells[i], cells[i + 1]);
            i += kCellBytes;
        }
        out += "<span class=\"" + Classes(attribute) + "\">" + EscapeHtml(run) + "</span>";
    }
    return out;
}

std::string StyleSheet(std::span<const std::uint32_t> colours, std::string_view font_url) {
    std::string css =
        "@font-face { font-family: \"IBM VGA\"; src: url(\"" + std::string(font_url) +
        "\") format(\"woff2\"); }\n"
        "body { background: #000; color: #aaa; margin: 2em auto; max-width: 82ch;\n"
        "  font: 16px/16px \"IBM VGA\", monospace; }\n"
        "a { color: #5ff; }\n"
        "h1, h2, h3, p, ul, ol, blockquote, pre { font: inherit; margin: 0 0 16px; }\n"
        "pre { white-space: pre; line-height: 16px; }\n"
        "pre.art { margin: 0; }\n"
        "article { width: 68ch; margin: 0 6ch; }\n"
        "strong { font-weight: normal; }\n"
        "blockquote { border-left: 1ch solid; padding-left: 1ch; }\n"
        "ul { list-style: none; padding-left: 2ch; }\n"
        "ul li::before { content: \"\\25A0\"; margin-left: -2ch; width: 2ch; display: "
        "inline-block; color: #5ff; }\n"
        "ol { padding-left: 3ch; }\n"
        "@keyframes blink { 50% { color: transparent; } }\n"
        "@media (prefers-reduced-motion: no-preference) {\n"
        "  .k { animation: blink 0.457s step-end infinite; } }\n";
    for (std::size_t c = 0; c < colours.size(); ++c) {
        // Room for the hash sign, six digits and the terminating zero; the mask below keeps the
        // number to six digits.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(colours[c] & 0xFFFFFF));
        css += ".f" + std::to_string(c) + " { color: " + hex + "; }\n";
        // Classes names backgrounds 0 to 7 only, so higher colours need just a foreground rule.
        if (c < 8) css += ".b" + std::to_string(c) + " { background-color: " + hex + "; }\n";
    }
    return css;
}

// The title and the address are escaped here, but `body` is inserted as it is and must already be
// HTML.
std::string HtmlDocument(std::string_view title, std::string_view css_url, std::string_view body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           EscapeHtml(title) + "</title>\n<link rel=\"stylesheet\" href=\"" + EscapeHtml(css_url) +
           "\">\n</head>\n<body>\n" + std::string(body) + "</body>\n</html>\n";
}

std::string ArtHtml(std::span<const std::uint8_t> cells, std::string_view label) {
    std::string out = "<pre class=\"art\"";
    // With a label, the art is announced as a single image instead of being read out character by
    // character.
    if (!label.empty()) out += " role=\"img\" aria-label=\"" + EscapeHtml(label) + "\"";
    out += ">";
    // Only whole rows of 160 bytes are written; a shorter remainder is dropped.
    for (std::size_t at = 0; at + kRowBytes <= cells.size(); at += kRowBytes) {
        out += CellsHtml(cells.subspan(at, kRowBytes)) + "\n";
    }
    return out + "</pre>\n";
}

std::string TextHtml(std::span<const std::uint8_t> cells, std::string_view roles) {
    auto line = [&](std::size_t i) { return cells.subspan(i * kRowBytes, kRowBytes); };
    std::string out;
    std::size_t i = 0;
    // The shorter of the two inputs sets the limit, so no row is read without a role, and no role
    // without a row.
    const std::size_t count = std::min(roles.size(), cells.size() / kRowBytes);
    while (i < count) {
        const char role = Role(roles[i]);
        // The lines of one element: this one and those that go on with it.
        std::size_t end = i + 1;
        // A row continues the element when it has the same role in lower case. Blank rows are
        // never gathered.
        while (end < count && Role(roles[end]) == role && !Begins(roles[end]) &&
               role != outline::kBlank) {
            ++end;
        }
        if (role == outline::kArt) {
            // Runs of art lines (frame, rules, ornament) together, decoration for the eye only.
            while (end < count && Role(roles[end]) == outline::kArt) ++end;
            out += "<pre class=\"art\" aria-hidden=\"true\">";
            for (std::size_t l = i; l < end; ++l) out += CellsHtml(line(l)) + "\n";
            out += "</pre>\n";
        } else if (role == outline::kTitle) {
            const auto l = line(i);
            // Becomes the column after the last cell in the title bar's colour; the byline is
            // looked for to the right of it. It stays 0 if the row has no such cell.
            std::size_t bar_end = 0;
            for (std::size_t c = 0; c < kColumns; ++c) {
                if (l[c * kCellBytes + 1] == kTitleBar) bar_end = c + 1;
            }
            Cells byline = Trimmed(l, bar_end, kTextEnd);
            // Removes the shading between bar and byline. DropLeading also trims, so blanks
            // between shade characters do not stop the loop.
            while (!byline.empty() && byline.front().character >= kShadeFirst &&
                   byline.front().character <= kShadeLast) {
                byline = DropLeading(byline, 1);
            }
            Cells title;
            // Cells before the bar's end in another colour are not part of the title.
            for (const Cell& c : CellsOf(l, 0, bar_end)) {
                if (c.attribute == kTitleBar) title.push_back(c);
            }
            title = Trim(std::move(title));
            out += "<header>\n" + Element("h1", {title});
            if (!byline.empty()) out += Element("p", {byline});
            out += "</header>\n";
        } else if (role == outline::kHeading) {
            // The loop below takes off the rule drawn after the heading's words, along with the
            // blanks between them.
            Cells h = Trimmed(line(i), kTextLeft, kTextEnd);
            while (!h.empty() && (h.back().character == kRule || !Shows(h.back()))) h.pop_back();
            out += Element("h2", {h});
        } else if (role == outline::kPreformatted) {
            out += "<pre>";
            for (std::size_t l = i; l < end; ++l) {
                // Leading blanks are kept here because the indentation carries meaning. Each line
                // finds its own base colour.
                const Cells kept = Trimmed(line(l), kTextLeft, kTextEnd, true);
                out += Inline(kept, BaseAttribute(kept)) + "\n";
            }
            out += "</pre>\n";
        } else if (role == outline::kBullet || role == outline::kNumbered) {
            // The items of one list: this one and those that follow it straight.
            const bool numbered = role == outline::kNumbered;
            // Capitals are accepted here, unlike in the search for `end`, so several items join
            // one list. Rows marked capital, small, capital make two items, the first with two
            // rows.
            std::size_t list_end = end;
            while (list_end < count && Role(roles[list_end]) == role) ++list_end;
            std::string items;
            std::string start;
            for (std::size_t item = i; item < list_end;) {
                std::size_t item_end = item + 1;
                while (item_end < list_end && !Begins(roles[item_end])) ++item_end;
                // An item has at least one row, so lines[0] exists below.
                std::vector<Cells> lines;
                for (std::size_t l = item; l < item_end; ++l) {
                    lines.push_back(Trimmed(line(l), kTextLeft, kTextEnd));
                }
                // The marker goes: a square, or the number and its dot.
                std::size_t marker = 0;
                if (numbered) {
                    std::string digits;
                    while (marker < lines[0].size() && lines[0][marker].character >= '0' &&
                           lines[0][marker].character <= '9') {
                        digits += static_cast<char>(lines[0][marker++].character);
                    }
                    // The first number found starts the list, and the browser counts on from
                    // there.
                    if (start.empty()) start = digits;
                    // Steps over the dot. For "12. Text" the marker grows from 2 to 3, and
                    // DropLeading removes the blank after it.
                    ++marker;
                } else if (!lines[0].empty() && lines[0][0].character == kSquare) {
                    marker = 1;
                }
                lines[0] = DropLeading(lines[0], marker);
                items += Element("li", lines);
                item = item_end;
            }
            out += numbered ? "<ol start=\"" + start + "\">\n" + items + "</ol>\n"
                            : "<ul>\n" + items + "</ul>\n";
            // The outer loop must continue after the whole list, not after its first item.
            end = list_end;
        } else if (role != outline::kBlank) {
            // Roles not handled above become paragraphs, and quotes are paragraphs inside a block
            // quote. Blank rows write nothing.
            std::vector<Cells> lines;
            for (std::size_t l = i; l < end; ++l) {
                Cells words = Trimmed(line(l), kTextLeft, kTextEnd);
                // The bar drawn in the screen's first text column goes, as the style sheet gives
                // quotes a border of their own.
                if (role == outline::kQuote && !words.empty() &&
                    words.front().character == kQuoteBar) {
                    words = DropLeading(words, 1);
                }
                lines.push_back(std::move(words));
            }
            out += role == outline::kQuote
                       ? "<blockquote>\n" + Element("p", lines) + "</blockquote>\n"
                       : Element("p", lines);
        }
        // `end` is at least one past `i`, so each pass consumes a row.
        i = end;
    }
    return "<article>\n" + out + "</article>\n";
}

}  // namespace retrace::host::exporter
