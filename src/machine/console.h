// The console runtime: cursor, colours, direct writes into page 0 of text memory, keys, delay,
// text mode and break handling, on top of the BIOS model.
//
// Positions are 1-based (column 1-80, row 1-25). Writes go straight into text memory at the
// cursor's cell whatever the display start, and wrap after column 80. A Ctrl+Break is honoured at
// the next key read or console write: the keyboard buffer is emptied, "^C" and a line break are
// written, and the program ends with exit code 255.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/pc.h"
#include "machine/runtime.h"

namespace retrace::machine {

class Console {
  public:
    Console(Pc& pc, Runtime& runtime) : pc_(pc), runtime_(runtime) {}

    // The initialiser: text mode 3 unless the mode is 7 or 0-3; the attribute under the cursor
    // becomes the current colours; the delay loop is calibrated against the tick counter; the
    // break handler is installed.
    void Init();

    void GotoXY(int column, int row);
    void TextColor(std::uint8_t colour);
    void TextBackground(std::uint8_t colour);
    std::uint8_t text_attr() const { return text_attr_; }
    void Write(std::string_view text);
    void WriteNumber(long value);
    void WriteLn(std::string_view text = {});
    void ClrScr();

    bool KeyPressed();
    // A character; for an extended key 0, and its scan code on the next read.
    std::uint8_t ReadKey();
    void Delay(std::uint16_t ms);
    // Sets a text mode and resets the window and the colours.
    void TextMode(std::uint8_t mode);

    std::uint64_t delay_count() const { return delay_count_; }
    bool break_pending() const { return break_pending_; }

  private:
    void CheckBreak();
    void PutChar(std::uint8_t c);
    void NewLine();
    void ScrollUp();
    void SyncCursor();
    void LoadCursor();

    Pc& pc_;
    Runtime& runtime_;
    int column_ = 0;  // 0-based internally
    int row_ = 0;
    std::uint8_t text_attr_ = 0x07;
    std::uint8_t norm_attr_ = 0x07;
    std::uint8_t pending_scan_ = 0;
    bool break_pending_ = false;
    std::uint64_t delay_count_ = 1;  // delay-loop passes per millisecond
};

}  // namespace retrace::machine
