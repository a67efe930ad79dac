// The text a text-mode frame shows, as UTF-8: what a person reads off the picture, for the key
// script's `text` action, the trace, the window's clipboard and the page's text layer.
//
// Each character goes through the code page 437 table the content tools compile the pages with,
// so box drawing, blocks and shading come out as their Unicode characters. A cell shows nothing
// when its glyph is empty (00h, 20h, FFh) or its foreground is its background colour; such a
// cell is a blank, and a row loses its trailing blanks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace retrace::host {

inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kCellBytes = 2;  // character, attribute

// The rows the frame shows, top to bottom, from its start address: 25 of them, and a 26th whose
// top scan lines come into view while the preset row scan is not 0. Empty for a graphics frame.
std::vector<std::string> VisibleRows(const machine::Frame& frame);
// The same rows as one text, each ended by a newline.
std::string VisibleText(const machine::Frame& frame);
// The cells of those rows, 160 bytes a row, for a host that turns them into text later.
std::vector<std::uint8_t> VisibleCells(const machine::Frame& frame);
// Rows of 160 bytes each as UTF-8.
std::vector<std::string> RowsOfCells(std::span<const std::uint8_t> cells);

// Every row of text memory from the first that shows anything to the last. A text that is read
// by moving the display start lies in text memory whole (the mode set before it cleared the
// rest), so this is the whole article or interview, first line to last, wherever the reader is;
// on a still page it is that page. Empty for a graphics frame.
std::vector<std::string> WholeTextRows(const machine::Frame& frame);
std::string WholeText(const machine::Frame& frame);

// Whether a cell shows nothing: an empty glyph, or its foreground its background colour.
bool BlankCell(std::uint8_t character, std::uint8_t attribute);
// A code point of the Basic Multilingual Plane (every CP437 character) appended as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// One row of cells as UTF-8, trailing blanks trimmed.
std::string RowText(std::span<const std::uint8_t> cells);

// Rows as one text, each ended by a newline.
std::string JoinRows(const std::vector<std::string>& rows);

}  // namespace retrace::host
