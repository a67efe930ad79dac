// The export's HTML: text cells in the magazine's colours, the articles and interviews as
// headings, paragraphs, lists and turns again (from the outline their compiler wrote), and the
// art as preformatted text. No scripts; one stylesheet holds the colours and the VGA web font.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retrace::host::exporter {

// Text for HTML: &, <, > and both quotes as references, so it is safe in content and in
// attribute values alike.
std::string EscapeHtml(std::string_view text);

// The UTF-8 of one cell as the screen shows it: its CP437 glyph, or a blank for a glyph that
// shows nothing (00h, 20h, FFh) or a foreground in the background's colour.
std::string CellText(std::uint8_t character, std::uint8_t attribute);

// Cells (character, attribute pairs) as HTML: runs of one attribute in a span of its colour
// classes (fN, bN, and k where bit 7 blinks).
std::string CellsHtml(std::span<const std::uint8_t> cells);

// The stylesheet: the web font (at font_url), the 16 colours (0x00RRGGBB) as fN and bN.
std::string StyleSheet(std::span<const std::uint32_t> colours, std::string_view font_url);

// A whole document: title, the stylesheet's URL, the body's HTML.
std::string HtmlDocument(std::string_view title, std::string_view css_url, std::string_view body);

// Rows of 160 bytes as one preformatted block of art; `label` names it for a screen reader,
// which is given the label instead of the glyphs, or, empty, the glyphs themselves.
std::string ArtHtml(std::span<const std::uint8_t> cells, std::string_view label);

// A compiled article or interview (its lines of cells and its outline, one letter a line, see
// formats/text_outline.h) as semantic HTML.
std::string TextHtml(std::span<const std::uint8_t> cells, std::string_view outline);

}  // namespace retrace::host::exporter
