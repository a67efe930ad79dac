// GRAPHICS: the 256-colour graphics library for VGA mode 13h and the VESA banked modes, one byte
// per pixel. The frame buffer is seen through a 64 KB window at segment windowSegment: linear
// byte L = y * bytesPerLine + x lies in bank L / 65536 at window offset L mod 65536, and the bank
// the window shows is moved through the VESA window function.
//
// Drawing goes through the operation table GraphicsOps; the drawing routines themselves reach
// PixelAddress, ForceBank, NextBank, PrevBank and RawLine through their entries only, so that
// replacing an entry changes every operation that uses it.
//
// The magazine uses GraphicsInit (fonts, palette buffer, VESA probe, operation table), the
// palette operations and VerticalLine; it never selects a mode through the library, so the
// geometry stays zero and VerticalLine draws nothing. SetGraphMode, UseScreen, SetViewport and
// SetPageStartRow select a screen for programs (and tests) that draw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "machine/console.h"
#include "machine/pc.h"
#include "machine/runtime.h"

namespace retrace::graphics {

// ---- modes --------------------------------------------------------------------------------------

struct ModeEntry {
    std::uint16_t mode_number = 0;  // 0: a row without a mode
    std::uint16_t max_x = 0;
    std::uint16_t max_y = 0;
    bool operator==(const ModeEntry&) const = default;
};
inline constexpr std::size_t kModeTableRows = 10;
using ModeTable = std::array<ModeEntry, kModeTableRows>;
inline constexpr std::uint16_t kMode13h = 0x13;
inline constexpr ModeTable kStartModeTable = {{
    {kMode13h, 319, 199},
    {0x100, 639, 399},
    {0x101, 639, 479},
    {0x103, 799, 599},
    {0x105, 1023, 767},
    {0x107, 1279, 1023},
    {0x120, 1599, 1199},
    {0, 1, 1},
    {0, 1, 1},
    {0, 1, 1},
}};

// ---- fill patterns ------------------------------------------------------------------------------

// Byte r of a pattern serves rows with (row & 7) = r; bit b serves columns with (x & 7) = b. A set
// bit is drawn in fillColour, a clear one in backColour; styles 0 and 1 are always solid.
using FillPattern = std::array<std::uint8_t, 8>;
inline constexpr std::size_t kFillPatternCount = 13;
inline constexpr std::array<FillPattern, kFillPatternCount> kFillPatterns = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1, 0x83},
    {0x07, 0x83, 0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E},
    {0x5A, 0x2D, 0x96, 0x4B, 0xA5, 0xD2, 0x69, 0xB4},
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},
    {0x18, 0x24, 0x42, 0x81, 0x81, 0x42, 0x24, 0x18},
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
}};
inline constexpr std::uint16_t kSolidStyleLast = 1;

// ---- state start values -------------------------------------------------------------------------

inline constexpr std::uint16_t kNoBank = 0xFFFF;  // forces the first bank selection
inline constexpr std::uint8_t kStartLineColour = 15;
inline constexpr std::uint8_t kStartFillColour = 15;
inline constexpr std::uint8_t kStartBackColour = 0;
inline constexpr FillPattern kStartFillPattern = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::uint32_t kWindowBytes = 0x10000;
inline constexpr std::size_t kPaletteBufferSize = 768;  // 256 entries of red, green, blue

// ---- font sets ----------------------------------------------------------------------------------

// A font set: a 64-byte header, then one glyph record per code from first to last.
inline constexpr std::size_t kFontSetHeaderSize = 64;
inline constexpr std::size_t kFontSignatureLength = 0;  // 11
inline constexpr std::size_t kFontSignatureText = 1;    // "GSCharset>>"
inline constexpr std::size_t kFontNameLength = 14;      // 0-20, the name follows, zero-padded
inline constexpr std::size_t kFontType = 38;
inline constexpr std::size_t kFontFirstCode = 40;  // 16-bit
inline constexpr std::size_t kFontLastCode = 42;   // 16-bit
inline constexpr std::string_view kFontSignature = "GSCharset>>";
inline constexpr std::uint8_t kFontTypeStroke = 1;      // point count, then 4-byte points
inline constexpr std::uint8_t kFontTypeBitmap = 2;      // 8 bytes per code, bit 7 leftmost
inline constexpr std::uint8_t kFontTypeBitmapKept = 3;  // registered in place, layout unread
inline constexpr std::size_t kBitmapGlyphBytes = 8;
inline constexpr std::size_t kStrokePointBytes = 4;  // x, y, end flag, reserved
inline constexpr std::size_t kStrokeTableCodes = 256;
inline constexpr std::size_t kStrokeEntryMinPoints = 16;  // an entry of 65 bytes at the least
inline constexpr std::uint16_t kLastTableCode = 0xFF;
inline constexpr std::size_t kFontSlots = 4;
inline constexpr std::uint8_t kSystemFontSlot = 0;
inline constexpr std::uint8_t kSmallFontSlot = 2;
inline constexpr std::uint16_t kResultFontInvalid = 13;  // resultCode: a set failed its check
using FontSetHeader = std::array<std::uint8_t, kFontSetHeaderSize>;

// The two built-in sets, each with its size.
struct FontSets {
    std::span<const std::uint8_t> system;
    std::span<const std::uint8_t> small;
};
FontSets CatalogueFontSets();

inline constexpr std::string_view kFontErrorTitle = "Error message from GRAPHICS:";
inline constexpr std::string_view kFontErrorText =
    "An error occured while loading standard fonts from memory";

// ---- VESA ---------------------------------------------------------------------------------------

inline constexpr std::size_t kAdapterInfoSize = 512;
inline constexpr std::string_view kVesaRequestSignature = "VBE2";
inline constexpr std::string_view kVesaReplySignature = "VESA";
inline constexpr std::size_t kModeInfoSize = 256;

// The VESA window-control call: sub-function (0 set, 1 read), window (0 first, 1 second) and
// for a set the position in granularity units; a read returns the position.
inline constexpr std::uint8_t kWindowSetPosition = 0;
inline constexpr std::uint8_t kWindowReadPosition = 1;
using WindowFunction =
    std::function<std::uint16_t(std::uint8_t sub, std::uint8_t window, std::uint16_t position)>;

// ---- images -------------------------------------------------------------------------------------

// ImageBlock: columns - 1 and rows - 1 as 16-bit words, then columns x rows pixel bytes, top row
// first. An image is drawn only when columns x (rows - 1) is at most kImageLimit.
inline constexpr std::size_t kImageHeaderSize = 4;
inline constexpr std::uint32_t kImageLimit = 65524;
std::vector<std::uint8_t> MakeImageBlock(std::uint16_t columns, std::uint16_t rows,
                                         std::span<const std::uint8_t> pixels);

// ---- the operation table ------------------------------------------------------------------------

struct GraphicsOps {
    std::function<void(std::int16_t, std::int16_t, std::int16_t, std::int16_t)> bar;   // 1
    std::function<void(std::int16_t, std::int16_t, std::int16_t, std::int16_t)> line;  // 2
    std::function<void(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                       std::int16_t)>
        copy_rect;                                                                             // 3
    std::function<void(std::int16_t, std::int16_t, std::span<const std::uint8_t>)> put_image;  // 4
    std::function<void(std::int16_t, std::int16_t, std::uint8_t)> put_pixel;                   // 5
    std::function<void()> clear_page;                                                          // 6
    std::function<void(std::uint16_t)> set_vesa_display_start;                                 // 7
    std::function<void(std::uint16_t, std::uint8_t)> set_fill_style;                           // 8
    std::function<std::uint16_t(std::int16_t, std::int16_t)> pixel_address;                    // 9
    std::function<void(std::uint16_t)> set_bank;                                               // 10
    std::function<std::uint16_t()> get_bank;                                                   // 11
    std::function<void(std::uint16_t)> force_bank;                                             // 12
    std::function<void()> next_bank;                                                           // 13
    std::function<void()> prev_bank;                                                           // 14
    std::function<void(std::uint8_t)> set_write_mode;                                          // 15
};
using RawLineEntry = std::function<void(std::int16_t, std::int16_t, std::int16_t, std::int16_t)>;

// A screen for the library to draw on: what SetGraphMode takes from the mode table and the VESA
// mode information, or what a test gives directly.
struct Screen {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::uint16_t bytes_per_line = 0;
    std::uint16_t window_segment = 0;
    std::uint16_t banked_mode = 0;  // nonzero: the window moves through window_function
    WindowFunction window_function;
    std::uint8_t granularity_shift = 0;  // 64 KB bank -> granularity units
    std::uint8_t second_window = 0;      // nonzero: this window moves with the first
};

// Where the library's own data and code lie in the program, for the BIOS's pointers and the
// run-time error's address.
inline constexpr std::uint16_t kGraphicsDataSegment = 0x2F4A;
inline constexpr std::uint16_t kAdapterInfoOffset = 0x0100;
inline constexpr std::uint16_t kModeInfoOffset = 0x0300;
inline constexpr std::uint32_t kStrokeTableAllocSite = 0x1C2E'0B7A;
inline constexpr std::uint32_t kPaletteAllocSite = 0x1C2E'0C51;

class Graphics {
  public:
    Graphics(machine::Pc& pc, machine::Console& console, machine::Runtime& runtime,
             FontSets fonts = CatalogueFontSets());

    // ---- initialisation ----
    // The two font sets into slots 0 and 2; on a failure the two error lines and an early
    // return; else the palette buffer, the VESA probe (pruning ModeTable without "VESA") and the
    // default operation table.
    void GraphicsInit();
    // VESA 4F00h into AdapterInfo; the status is not examined.
    void QueryVesaInfo();
    // Copies the header into the slot and checks the signature; a stroke set is expanded into a
    // new stroke table on the heap, a bitmap set registered in place. A set that cannot be read
    // whole (shorter than its header, or records running past its end) fails like a bad
    // signature: false and resultCode 13.
    bool LoadFontSet(std::span<const std::uint8_t> set, std::uint8_t slot);
    void InstallDefaultOps();

    // ---- banks ----
    void SetBank(std::uint16_t bank);
    std::uint16_t GetBank();
    void ForceBank(std::uint16_t bank);
    void KeepBank() {}

    // ---- byte runs: window offsets in windowSegment, aligned on the video side ----
    void CopyAlignDest(const std::uint8_t* source, std::uint16_t dest, std::uint16_t count);
    void CopyAlignSource(std::uint16_t source, std::uint8_t* dest, std::uint16_t count);
    void FillAlignDest(std::uint16_t dest, std::uint16_t count, std::uint8_t value);
    void FillDwords(std::uint16_t dest, std::uint16_t units, std::uint32_t value);

    // ---- primitives ----
    std::uint16_t PixelAddress(std::int16_t x, std::int16_t y);
    void PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour);
    void VerticalLine(std::int16_t x, std::int16_t y, std::int16_t length, std::uint8_t colour);
    void ClearPage();
    void SetVesaDisplayStart(std::uint16_t row);
    void SetWriteMode(std::uint8_t mode) { xor_mode_ = mode; }

    // ---- lines ----
    void Line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
    void RawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);

    // ---- palette ----
    void WaitRetraceEnd();
    void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void ReadPalette();
    void WritePalette();

    // ---- bars, images, copies ----
    void Bar(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
    void SetFillStyle(std::uint16_t style, std::uint8_t colour);
    void PutImage(std::int16_t x, std::int16_t y, std::span<const std::uint8_t> image);
    void CopyRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                  std::int16_t dx, std::int16_t dy);

    // ---- screen selection (not used by the magazine) ----
    // Sets the mode of a ModeTable row (13h through the video BIOS, the others through VESA
    // 4F01h/4F02h) and takes its geometry from the row and its window from the mode
    // information. False, with nothing changed, when the row has no mode, the adapter does not
    // list it or its mode information does not fit the row.
    bool SetGraphMode(std::size_t row);
    // Geometry and window; the viewport becomes the whole screen with clipping on, the bank is
    // forced at the next access, and slots 13 and 14 step the window in a banked screen (they
    // keep it in an unbanked one).
    void UseScreen(const Screen& screen);
    // Viewport from (x1, y1) to (x2, y2) in screen coordinates; false, with nothing changed,
    // unless it lies inside the screen.
    bool SetViewport(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                     std::uint8_t clip);
    void SetPageStartRow(std::int16_t row) { page_start_row_ = row; }

    // ---- state ----
    GraphicsOps& ops() { return ops_; }
    RawLineEntry& raw_line_entry() { return raw_line_; }
    std::uint16_t current_bank() const { return current_bank_; }
    std::int16_t page_start_row() const { return page_start_row_; }
    std::uint8_t line_colour() const { return line_colour_; }
    std::uint8_t fill_colour() const { return fill_colour_; }
    std::uint8_t back_colour() const { return back_colour_; }
    std::uint8_t xor_mode() const { return xor_mode_; }
    const FillPattern& fill_pattern() const { return fill_pattern_; }
    std::uint16_t fill_style() const { return fill_style_; }
    const ModeTable& mode_table() const { return mode_table_; }
    std::int16_t screen_width() const { return screen_width_; }
    std::int16_t screen_height() const { return screen_height_; }
    std::int16_t mode_max_x() const { return mode_max_x_; }
    std::int16_t mode_max_y() const { return mode_max_y_; }
    // The working PaletteBuffer; empty until GraphicsInit has allocated it.
    std::span<std::uint8_t> palette_buffer() const;
    std::uint16_t banked_mode() const { return banked_mode_; }
    std::uint8_t granularity_shift() const { return granularity_shift_; }
    std::uint8_t second_window() const { return second_window_; }
    std::uint16_t bytes_per_line() const { return bytes_per_line_; }
    std::uint16_t window_segment() const { return window_segment_; }
    std::int16_t origin_x() const { return origin_x_; }
    std::int16_t origin_y() const { return origin_y_; }
    std::uint16_t max_x() const { return max_x_; }
    std::uint16_t max_y() const { return max_y_; }
    std::uint8_t clip_on() const { return clip_on_; }
    std::uint16_t result_code() const { return result_code_; }
    const std::array<std::uint8_t, kAdapterInfoSize>& adapter_info() const { return adapter_info_; }
    const FontSetHeader& font_header(std::uint8_t slot) const { return font_headers_[slot]; }
    const std::uint8_t* font_data(std::uint8_t slot) const { return font_data_[slot]; }
    // The stroke table of the last stroke set loaded: 256 entries of stroke_entry_size() bytes,
    // entry c at c * stroke_entry_size(): the point count, then the points as stored.
    std::span<const std::uint8_t> stroke_table() const;
    std::size_t stroke_entry_size() const { return stroke_entry_size_; }

  private:
    // Entries called from inside the library; an empty entry does nothing (and gives 0).
    std::uint16_t CallPixelAddress(std::int16_t x, std::int16_t y);
    void CallForceBank(std::uint16_t bank);
    void CallNextBank();
    void CallPrevBank();
    void MoveWindow(std::uint16_t bank);
    void CopyDwordsTo(const std::uint8_t* source, std::uint16_t dest, std::uint16_t count);
    void CopyDwordsFrom(std::uint16_t source, std::uint8_t* dest, std::uint16_t count);
    void StoreByte(std::uint16_t offset, std::uint8_t colour, bool combine);
    void PatternRow(std::uint16_t dest, std::uint16_t count, std::uint8_t foreground,
                    std::uint8_t background, int first_column, std::uint8_t pattern);
    // The row-by-row bank rule of bars and images: rows of n bytes from off, bytesPerLine apart.
    void WalkRows(std::uint16_t off, int rows, int n,
                  const std::function<void(int row, std::uint16_t at, int first, int count,
                                           bool second_part)>& write);
    void GetRow(int x, int y, int count, std::uint8_t* buffer);
    void PutRow(int x, int y, int count, const std::uint8_t* buffer);
    bool LoadStrokes(std::span<const std::uint8_t> set, std::uint16_t first, std::uint16_t last);
    bool ModeListed(std::uint16_t mode) const;

    machine::Pc& pc_;
    machine::Console& console_;
    machine::Runtime& runtime_;
    FontSets fonts_;

    GraphicsOps ops_;
    RawLineEntry raw_line_;
    std::uint16_t current_bank_ = kNoBank;
    std::int16_t page_start_row_ = 0;
    std::uint8_t line_colour_ = kStartLineColour;
    std::uint8_t fill_colour_ = kStartFillColour;
    std::uint8_t back_colour_ = kStartBackColour;
    std::uint8_t xor_mode_ = 0;
    FillPattern fill_pattern_ = kStartFillPattern;
    std::uint16_t fill_style_ = 0;
    ModeTable mode_table_ = kStartModeTable;

    std::int16_t screen_width_ = 0;
    std::int16_t screen_height_ = 0;
    std::int16_t mode_max_x_ = 0;
    std::int16_t mode_max_y_ = 0;
    std::uint8_t* palette_buffer_ = nullptr;
    std::uint16_t banked_mode_ = 0;
    WindowFunction window_function_;
    std::uint8_t granularity_shift_ = 0;
    std::uint8_t second_window_ = 0;
    std::uint16_t bytes_per_line_ = 0;
    std::uint16_t window_segment_ = 0;
    std::int16_t origin_x_ = 0;
    std::int16_t origin_y_ = 0;
    std::uint16_t max_x_ = 0;
    std::uint16_t max_y_ = 0;
    std::uint8_t clip_on_ = 0;
    std::uint16_t result_code_ = 0;
    std::array<std::uint8_t, kAdapterInfoSize> adapter_info_{};
    std::array<std::uint8_t, kModeInfoSize> mode_info_{};

    std::array<FontSetHeader, kFontSlots> font_headers_{};
    std::array<const std::uint8_t*, kFontSlots> font_data_{};
    std::uint8_t* stroke_table_ = nullptr;
    std::size_t stroke_entry_size_ = 0;

    std::uint16_t palette_entry_ = 0;  // the entry counter of the palette transfers
};

}  // namespace retrace::graphics
