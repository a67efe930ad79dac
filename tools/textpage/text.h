// The text compiler: plain UTF-8 articles and interviews with a small markup, wrapped and framed
// into text-page lines in the house style.
//
// Source: a header of "key: value" lines, a blank line, then blocks separated by blank lines.
//   title: Fax Tricks        the title in the frame (required)
//   by: Marrowby             the byline beside it
//   q: Retrace               who asks, in an interview
//   a: Tonebrew              who answers
//   ## Heading               a heading; the block after it follows without a gap
//   > quoted words           a quote; every line of it begins with '>'
//   Q: text / A: text        a turn of the interview; a plain paragraph after a turn goes on
//                            with the same speaker
//   - item, 1. item          list items; items follow each other without gaps, an item's
//                            further lines begin with blanks
//   | text                   preformatted: kept as it stands, never wrapped
//   ; comment                a line the compiler skips
// Within text, *words* are emphasised; \* and \\ stand for '*' and '\'. A no-break space
// (U+00A0) joins two words into one for the wrap, which also keeps a figure with the word after it
// and a capitalised name with its number.
#pragma once

#include <string>
#include <string_view>

#include "page.h"

namespace retrace::textpage {

// The frame's geometry: 0-based columns of its borders and of the text inside.
inline constexpr int kFrameLeft = 1;
inline constexpr int kFrameRight = 78;
inline constexpr int kTextLeft = 6;
inline constexpr int kTextWidth = 68;
// Lines every text spends outside its body: the leading blank line, the top border, the title
// line, the rule under it and the bottom border.
inline constexpr int kFixedLines = 5;

// Compiles a source into exactly `lines` lines, the first a blank of character 0 on 07h.
// Throws SourceError with file, line and column: for a character without a CP437 glyph, for
// markup it does not know, for a word or a preformatted line wider than the frame, and for a
// text that needs more lines than it has (never cut). With `outline_out`, also gives the text's
// outline (formats/text_outline.h), one letter a line.
Page CompileText(std::string_view source, int lines, const std::string& file,
                 std::string* outline_out = nullptr);

// The fewest lines the source can be laid out in.
int MeasureText(std::string_view source, const std::string& file);

}  // namespace retrace::textpage
