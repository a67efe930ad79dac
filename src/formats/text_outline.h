// The outline of a compiled article or interview: what each of its lines is, so that a reader
// outside the program (the whole-issue export's HTML) can give the lines their structure again.
// The text compiler writes one letter a line; an upper-case letter begins a new element (a
// paragraph, a list item, a turn of the interview), a lower-case one goes on with the element
// of the line above.
#pragma once

#include <string_view>

namespace retrace::formats::text_outline {

inline constexpr char kArt = 'f';    // the frame, its rules and the closing ornament
inline constexpr char kTitle = 't';  // the title bar and the byline
inline constexpr char kBlank = ' ';  // a blank line inside the frame
inline constexpr char kHeading = 'h';
inline constexpr char kParagraph = 'p';
inline constexpr char kQuote = 'q';
inline constexpr char kBullet = 'l';    // an item of a list marked with squares
inline constexpr char kNumbered = 'n';  // an item of a numbered list
inline constexpr char kPreformatted = 'r';
inline constexpr char kAsks = 's';     // the interviewer's words
inline constexpr char kAnswers = 'a';  // the interviewee's words

// The outline of the text compiled from content/texts/SOURCE.txt, one letter for each of its
// lines; empty for a source the issue has not. Written at build time by the text compiler.
std::string_view Outline(std::string_view source);

}  // namespace retrace::formats::text_outline
