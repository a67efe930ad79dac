// The VGA adapter in text mode 3 and mode 13h: video memory, CRTC, DAC, and a beam that draws
// one scan line at a time from the state in force when that line is drawn.
//
// Timing (both modes): 449 scan lines per frame, 400 displayed; vertical retrace on lines 412 and
// 413; the display is disabled in the horizontal blank of every line and on every line from 400.
// The CRTC start address is latched at the start of vertical retrace and used from the next
// frame's first line; the preset row scan is taken at a frame's first displayed line. A line is
// drawn at the moment its first dot is scanned, so a DAC change during a line or its blank shows
// from the next line.
//
// A line is drawn again only when something it reads differs from what it was last drawn from:
// its cells or pixels in video memory, the colours it uses, the display start and preset row
// scan, the cursor and the blink phases where they show, the mode. A line that must change is
// copied, where it can be, from a line that already shows what it needs (the same row one line
// up in mode 13h, the picture scrolled since the previous frame, the same text row further up).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/facts.h"
#include "machine/time.h"

namespace retrace::machine {

// Mode numbers from here up are VESA modes; the VGA model knows them as banked 256-colour modes.
inline constexpr std::uint16_t kFirstVesaMode = 0x100;

struct CrtTiming {
    std::int64_t dot_clock_hz;
    int dots_per_line;
    int displayed_dots;
};
// 28.322 MHz / 900 dots and 25.175 MHz / 800 dots both give 31.469 kHz lines.
inline constexpr CrtTiming kTextTiming{28'322'000, 900, 720};
inline constexpr CrtTiming kGraphicsTiming{25'175'000, 800, 640};
inline constexpr int kLinesPerFrame = 449;
inline constexpr int kDisplayedLines = 400;
inline constexpr int kRetraceFirstLine = 412;
inline constexpr int kRetraceEndLine = 414;  // first line after the retrace

// Input status register 1 (port 3DAh).
inline constexpr std::uint8_t kStatusDisplayDisabled = 0x01;  // bit 0: horizontal or vertical blank
inline constexpr std::uint8_t kStatusVerticalRetrace = 0x08;  // bit 3

// CRTC registers (index at 3D4h, data at 3D5h).
inline constexpr std::uint8_t kCrtcPresetRowScan = 0x08;  // bits 0-4 row scan, 5-6 byte panning
inline constexpr std::uint8_t kCrtcCursorStart = 0x0A;    // bits 0-4 start line, bit 5 cursor off
inline constexpr std::uint8_t kCrtcCursorEnd = 0x0B;      // bits 0-4 end line
inline constexpr std::uint8_t kCrtcStartHigh = 0x0C;
inline constexpr std::uint8_t kCrtcStartLow = 0x0D;
inline constexpr std::uint8_t kCrtcCursorHigh = 0x0E;
inline constexpr std::uint8_t kCrtcCursorLow = 0x0F;
inline constexpr std::uint8_t kCrtcCursorDisable = kCursorOff;
inline constexpr int kCrtcRegisterCount = 0x19;

inline constexpr std::size_t kTextMemorySize = 32 * 1024;      // B800:0000-7FFF
inline constexpr std::size_t kGraphicsWindowSize = 64 * 1024;  // A000:0000-FFFF

// One displayed frame as the host receives it.
struct Frame {
    std::uint64_t index = 0;
    Time completed = 0;  // when its last displayed line had been drawn (line 400 begins)
    std::uint16_t mode = kModeText;  // BIOS mode, or the VESA mode number of a banked frame
    std::uint16_t start = 0;         // start address the frame was drawn from
    std::uint8_t rowscan = 0;        // preset row scan the frame was drawn with
    // The writes to the DAC and the chip since the previous frame completed
    // (machine/port_writes.h).
    std::uint32_t dac_writes = 0;  // to 3C9h
    std::uint32_t opl_writes = 0;  // to 389h
    std::uint32_t dac_digest = 0;  // of every byte written to 3C8h and 3C9h, in order
    std::uint32_t opl_digest = 0;  // of every byte written to 388h and 389h, in order
    int width = 720;
    int height = 400;
    bool changed = true;  // some line differs from the previous frame
    // Rows [changed_first, changed_end) hold every row that differs from the previous frame
    // (both 0 when none does).
    int changed_first = 0, changed_end = 0;
    // 0x00RRGGBB, row-major, valid during the host's FrameDone; empty when composing is off.
    std::span<const std::uint32_t> pixels;
    // Text memory as the frame's end left it (character, attribute per cell), valid during the
    // host's FrameDone, composing or not; empty for a frame of a graphics mode.
    std::span<const std::uint8_t> text;
    // One number per row naming its content: rows with the same number, in this frame or any
    // other of the run, hold the same pixels. Empty when composing is off.
    std::span<const std::uint64_t> row_ids;
};

// A VESA banked 256-colour mode: one byte per pixel in the adapter's own memory, which the CPU
// sees through the 64 KB window at A000h. Frames are composed at the mode's size; the beam keeps
// the 449-line timing of the 400-line modes (70 Hz, retrace on lines 412 and 413), and beam line
// l draws the mode's rows l * height / 400 up to (l + 1) * height / 400.
struct BankedMode {
    std::uint16_t number = 0;  // VESA mode number, 100h and up
    int width = 0;
    int height = 0;
    std::uint32_t bytes_per_line = 0;
};
// The adapter's memory in the banked modes: 2 MB, enough for one 1600x1200 page.
inline constexpr std::size_t kVesaMemorySize = 2 * 1024 * 1024;

struct DacEntry {
    std::uint8_t red = 0, green = 0, blue = 0;  // 6 bits each
};

class Vga {
  public:
    // compose = false keeps every timing, status bit and latch but draws no pixels;
    // draw_every_line draws each line afresh in every frame (to prove the comparisons right).
    explicit Vga(bool compose, bool draw_every_line = false);

    // Draws every line whose time has come by t and takes the latches that fall due.
    void CatchUp(Time t) {
        if (t >= wake_) CatchUpSlow(t);
    }
    // Input status register 1 at time t (call CatchUp(t) first).
    std::uint8_t InputStatus(Time t) const;
    // The first moment after t at which the input status bits may change.
    Time NextStatusChange(Time t) const;
    // When the current frame's displayed part ends and the frame is complete; once it has been
    // taken, when the next frame's will.
    Time NextFrameComplete() const;
    // Hands the completed frame over (after CatchUp to FrameCompleteTime()).
    Frame TakeFrame(Time now);
    Time FramePeriod() const;

    // Ports.
    void WriteCrtcIndex(std::uint8_t v) { crtc_index_ = v; }
    std::uint8_t crtc_index() const { return crtc_index_; }
    void WriteCrtcData(std::uint8_t v);
    std::uint8_t ReadCrtcData() const;
    void WriteDacWriteIndex(std::uint8_t v);
    void WriteDacReadIndex(std::uint8_t v);
    void WriteDacData(std::uint8_t v);
    std::uint8_t ReadDacData();

    // The BIOS mode set: clears the mode's memory, resets CRTC, cursor and DAC. The rest of the
    // frame being drawn is blank; the new timing starts with the next frame.
    void SetMode(std::uint8_t mode);
    // The BIOS mode, or the VESA mode number while a banked mode is on.
    std::uint16_t mode() const { return mode_; }

    // ---- banked modes (set through the VESA BIOS) ----
    // Clears the adapter's memory unless told not to; window and display start go to 0, the DAC
    // takes the 256-colour default palette. The rest of the frame being drawn is blank.
    void SetBankedMode(const BankedMode& banked, bool clear_memory);
    bool banked() const { return mode_ >= kFirstVesaMode; }
    const BankedMode& banked_mode() const { return banked_; }
    // The first byte of adapter memory that the A000h window shows.
    void SetWindowBase(std::uint32_t byte) { window_base_ = byte; }
    std::uint32_t window_base() const { return window_base_; }
    // The byte of adapter memory shown at the top left, taken at the start of vertical retrace
    // and used from the next frame's first line.
    void SetBankedStart(std::uint32_t byte) { banked_start_ = byte; }
    std::uint32_t banked_start() const { return banked_start_; }
    std::span<const std::uint8_t> video_memory() const { return video_memory_; }
    // The byte at A000:offset as the CPU sees it: the mode-13h window, or in a banked mode the
    // adapter's memory at the window base; nullptr where the window lies past the memory's end.
    std::uint8_t* GraphicsWindowByte(std::uint16_t offset);

    std::span<std::uint8_t> text_memory() { return text_; }
    std::span<std::uint8_t> graphics_window() { return graphics_; }
    std::span<const std::uint8_t> text_memory() const { return text_; }
    std::span<const std::uint8_t> graphics_window() const { return graphics_; }
    const std::array<DacEntry, 256>& dac() const { return dac_; }
    std::uint8_t crtc(int index) const { return crtc_[index]; }
    std::uint16_t latched_start() const { return latched_start_; }
    std::uint8_t latched_rowscan() const { return latched_rowscan_; }
    std::uint64_t frame_index() const { return frame_index_; }
    // Video memory is written through the spans above; the writer says so here.
    void Touch() { ++memory_generation_; }

  private:
    // What a displayed line was last drawn from: enough to tell whether drawing it now would
    // give the same pixels.
    enum class LineKind : std::uint8_t { None, Blank, Text, Graphics, Banked };
    struct LineSource {
        LineKind kind = LineKind::None;
        std::uint8_t glyph_line = 0;      // text: the row of the glyphs
        bool blinks = false;              // text: a cell has the blink attribute
        bool blink_on = false;            // text: blinking cells were shown (when blinks)
        std::int16_t cursor_column = -1;  // text: the column the cursor was drawn in
        std::uint16_t colours_used = 0;   // text: a bit for each attribute colour used
        std::uint32_t first = 0;  // text: first cell; mode 13h: first byte; banked: the start
        std::uint64_t memory_generation = 0;      // video memory as of this generation
        std::uint64_t dac_clock = 0;              // the DAC as of this count of changes
        std::uint64_t verified = 0;               // the epoch at which all this was known to hold
        std::array<std::uint32_t, 16> colours{};  // text: RGB of the colours used
        std::uint64_t entry_groups = 0;           // graphics: the DAC entries used, four to a bit
        std::array<std::uint8_t, 320> bytes{};    // text: 80 cells; mode 13h: 320 pixels
    };
    // What a line would be drawn from now, as far as it does not depend on memory and DAC.
    struct LineWant {
        LineKind kind = LineKind::None;
        std::uint8_t glyph_line = 0;
        bool blink_on = false;
        std::int16_t cursor_column = -1;
        std::uint32_t first = 0;
    };
    // A line as it was before this frame overwrote it, for a picture scrolled down.
    struct SavedLine {
        int line = -1;
        std::uint64_t frame = 0;
        std::uint64_t row_id = 0;
        LineSource source;
        std::array<std::uint32_t, kTextColumns * 9> pixels{};
    };
    static constexpr int kSavedLines = 64;

    void CatchUpSlow(Time t);
    // The next moment at which CatchUp has something to do.
    void ComputeWake();
    Time LineStart(int line) const;
    Time DotTime(std::int64_t dot) const;
    std::int64_t DotAt(Time t) const;
    void StartFrame();
    void DrawLine(int line);
    LineWant WantFor(int line) const;
    // Whether a line drawn from `source` shows what `want` asks for now; records what it learns.
    bool Shows(LineSource& source, const LineWant& want);
    bool SameBytes(const LineSource& source, const LineWant& want) const;
    bool SameColours(const LineSource& source) const;
    // Copies into the line a line that already shows what it must; false if there is none.
    bool ReuseLine(int line, const LineWant& want, std::uint32_t* out);
    void SaveLine(int line);
    void GatherBytes(const LineWant& want, std::uint8_t* bytes, std::size_t count) const;
    void DrawTextLine(const LineWant& want, LineSource& source, std::uint32_t* out);
    void DrawGraphicsLine(const LineWant& want, LineSource& source, std::uint32_t* out);
    bool BankedLineShown(int line, LineSource& source, bool blank);
    void DrawBankedLine(int line, LineSource& source, bool blank);
    void MarkRows(int first, int end);
    // Lines by which the picture moved up since the previous frame; 0 when it did not or when
    // lines cannot follow it.
    int ScrollSince(std::uint16_t start, std::uint8_t rowscan) const;
    int FrameWidth() const;
    int FrameHeight() const;
    void LoadDefaultDac(std::uint8_t mode);
    void UpdateDac(int entry, const DacEntry& e);

    bool compose_;
    std::uint16_t mode_ = kModeText;
    std::vector<std::uint8_t> text_;
    std::vector<std::uint8_t> graphics_;
    std::array<std::uint8_t, kCrtcRegisterCount> crtc_{};
    std::uint8_t crtc_index_ = 0;
    std::array<DacEntry, 256> dac_{};
    std::array<std::uint32_t, 256> rgb_{};  // the DAC as 8-bit RGB
    std::uint8_t dac_write_index_ = 0, dac_write_step_ = 0;
    std::uint8_t dac_read_index_ = 0, dac_read_step_ = 0;
    std::array<std::uint8_t, 3> dac_pending_{};

    // Looked at on every video memory write: when CatchUp has work next, and the counts that
    // tell a line whether anything it may read has changed (see below).
    Time wake_ = 0;
    std::uint64_t epoch_ = 1;
    std::uint64_t memory_generation_ = 1;

    // The frame being scanned.
    CrtTiming timing_ = kTextTiming;
    CrtTiming next_timing_ = kTextTiming;
    std::uint16_t frame_mode_ = kModeText;
    Time frame_start_ = 0;
    std::uint64_t frame_index_ = 0;
    int lines_drawn_ = 0;
    bool start_latched_ = false;
    bool delivered_ = false;
    bool blank_rest_ = false;
    std::uint16_t latched_start_ = 0;
    std::uint8_t latched_rowscan_ = 0;
    std::uint16_t frame_start_address_ = 0;  // the start address this frame is drawn from
    std::vector<std::uint32_t> pixels_;
    // Writes to video memory move the memory generation on, every other change a line may see
    // (a colour, a CRTC register, a mode set, a new frame's start or phase) the epoch: a line
    // verified in this epoch and generation is left as it is without a look. DAC entries that
    // change move the DAC clock; each entry keeps the clock of its last change.
    bool draw_every_line_;
    std::uint64_t dac_clock_ = 1;
    std::vector<LineSource> lines_;  // one per displayed line
    std::vector<std::uint64_t> row_ids_;
    std::uint64_t next_row_id_ = 0;
    std::vector<std::uint8_t> row_changed_;  // this frame
    int changed_first_ = 0, changed_end_ = 0;
    std::vector<SavedLine> saved_;  // kSavedLines of them, by line modulo their number
    bool save_lines_ = false;       // the picture scrolled down: keep lines before overwriting
    int scroll_ = 0;
    std::vector<std::uint8_t> banked_shown_;  // banked modes: the bytes each row was drawn from
    bool frame_changed_ = false;

    // Banked modes: the adapter's memory (allocated by the first banked mode set), the mode on,
    // the window, the display start as set, as latched at retrace and as this frame uses it.
    std::vector<std::uint8_t> video_memory_;
    BankedMode banked_;
    BankedMode frame_banked_;
    std::uint32_t window_base_ = 0;
    std::uint32_t banked_start_ = 0;
    std::uint32_t latched_banked_start_ = 0;
    std::uint32_t frame_banked_start_ = 0;

    std::array<std::uint64_t, 256> dac_changed_{};
    std::array<std::uint8_t, 256 * kTextCellHeight> font_{};  // glyph rows, 16 per code
};

}  // namespace retrace::machine
