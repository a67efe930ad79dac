// Turns the VGA's state in force at each displayed line into that line's pixels, and says which
// rows of the frame changed. The VGA (machine/vga.h) calls it as its beam reaches each line; it
// reads the state it is handed and keeps nothing of the VGA's but what it drew from.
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

#include "machine/row_changes.h"
#include "machine/vga_state.h"

namespace retrace::machine {

// The processor's vector instructions text lines may be drawn with: the widest it has, AVX2's at
// most, or none (the plain loop, as on other processors). Every choice gives the same pixels.
enum class TextVectors : std::uint8_t { Widest, Avx2, None };

class VgaComposer {
  public:
    // draw_every_line draws each line afresh in every frame (to prove the comparisons right).
    explicit VgaComposer(bool draw_every_line = false, TextVectors vectors = TextVectors::Widest);

    // At the start of each frame, once the beam has taken the frame's start, row scan and mode.
    void StartFrame(const VgaState& vga);
    // Displayed line `line` (0-399) from the state in force as the beam reaches it.
    void DrawLine(const VgaState& vga, int line) {
        if (vga.register_changes != register_changes_) {
            register_changes_ = vga.register_changes;
            ++epoch_;
        }
        const LineSource& source = lines_[line];
        if (source.verified == epoch_ && source.memory_generation == vga.memory_generation &&
            !draw_every_line_) {
            return;
        }
        LookAgain(vga, line);
    }

    // The frame as drawn so far, 0x00RRGGBB, row-major at the frame's size.
    std::span<const std::uint32_t> pixels() const { return pixels_; }
    // The rows of this frame that differ from the previous frame's, and the rows' ids.
    RowChanges changes() const { return {changed_first_, changed_end_, row_ids_}; }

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
        std::array<std::uint32_t, kTextColumns * kTextCellWidth> pixels{};
    };
    static constexpr int kSavedLines = 64;

    // DrawLine's work once the line's source may no longer hold.
    void LookAgain(const VgaState& vga, int line);
    LineWant WantFor(const VgaState& vga, int line) const;
    // Whether a line drawn from `source` shows what `want` asks for now; records what it learns.
    bool Shows(const VgaState& vga, LineSource& source, const LineWant& want) const;
    bool SameBytes(const VgaState& vga, const LineSource& source, const LineWant& want) const;
    bool SameColours(const VgaState& vga, const LineSource& source) const;
    // Copies into the line a line that already shows what it must; false if there is none.
    bool ReuseLine(const VgaState& vga, int line, const LineWant& want, std::uint32_t* out);
    void SaveLine(const VgaState& vga, int line);
    void DrawTextLine(const VgaState& vga, const LineWant& want, LineSource& source,
                      std::uint32_t* out);
    void DrawGraphicsLine(const VgaState& vga, const LineWant& want, LineSource& source,
                          std::uint32_t* out);
    bool BankedLineShown(const VgaState& vga, int line, LineSource& source, bool blank) const;
    void DrawBankedLine(const VgaState& vga, int line, LineSource& source, bool blank);
    void MarkRows(int first, int end);
    // Lines by which the picture moved up since the previous frame; 0 when it did not or when
    // lines cannot follow it.
    int ScrollSince(const ScannedFrame& frame) const;

    bool draw_every_line_;
    TextVectors text_vectors_ = TextVectors::None;  // what this processor has of those asked for
    // The nine dots of each code at each row of the glyphs, 256 codes to a row (one entry more
    // for the vector gathers, which read past the last).
    std::array<std::uint16_t, kTextCellHeight * 256 + 1> glyph_dots_{};

    // The previous frame as drawn: its mode, start and row scan, and the VGA's counts of mode
    // sets and register changes as last seen.
    bool shaped_ = false;  // the picture has the frame's size and mode
    ScannedFrame drawn_;
    std::uint64_t mode_sets_ = 0;
    std::uint64_t register_changes_ = 0;

    // A line verified in this epoch and the memory generation it notes is left as it is without
    // a look. The epoch moves on with every change of the registers and with every new frame
    // whose start, phase or mode a line may see.
    std::uint64_t epoch_ = 1;
    std::vector<std::uint32_t> pixels_;
    std::vector<LineSource> lines_;  // one per displayed line
    std::vector<std::uint64_t> row_ids_;
    std::uint64_t next_row_id_ = 0;
    std::vector<std::uint8_t> row_changed_;  // this frame
    int changed_first_ = 0, changed_end_ = 0;
    std::vector<SavedLine> saved_;  // kSavedLines of them, by line modulo their number
    bool save_lines_ = false;       // the picture scrolled down: keep lines before overwriting
    int scroll_ = 0;
    std::vector<std::uint8_t> banked_shown_;  // banked modes: the bytes each row was drawn from
};

}  // namespace retrace::machine
