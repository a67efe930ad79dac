/*
 * Writes characters and attributes straight into text memory, while the BIOS keeps the cursor
 * between calls. Write and WriteLn load that cursor, move a private copy of it through PutChar and
 * store it back once at the end. Init comes first: it sets the starting colours, the delay count
 * and the handler that raises break_pending_. The handler only sets the flag; CheckBreak acts on
 * it later, from output and key reads.
 */
#include "machine/console.h"

#include <string>

#include "machine/services.h"

namespace retrace::machine {
namespace {

constexpr int kColumns = kTextColumns;
constexpr int kRows = kTextRows;
constexpr std::uint16_t kTextOffsetLimit = kTextPageBytes;
// A tick lasts 54.9 ms; the calibration divides the passes of one tick by 55.
constexpr std::uint64_t kMillisecondsPerTick = 55;

}  // namespace

void Console::Init() {
    const std::uint8_t mode = VideoMode(pc_);
    if (mode != kModeMonochrome && mode > kLastCgaTextMode) SetVideoMode(pc_, kModeText);
    const CursorCell cursor = CursorPosition(pc_);
    column_ = cursor.column;
    row_ = cursor.row;
    // The attribute is the odd byte of a cell: row 2, column 0 gives (2 * 80 + 0) * 2 + 1 = 321.
    const std::uint16_t under = static_cast<std::uint16_t>((row_ * kColumns + column_) * 2 + 1);
    norm_attr_ = text_attr_ = pc_.ReadByte(kSegText, under);

    // Calibration: wait for a tick to begin, then count delay-loop passes until the next one.
    auto tick = [this] { return pc_.ReadWord(kSegBiosData, kBdaTickCount); };
    // The tick under way is already partly spent, so it is waited out and not counted.
    const std::uint16_t first = tick();
    while (tick() == first) pc_.DelayLoop(1);
    const std::uint16_t second = tick();
    std::uint64_t passes = 0;
    while (tick() == second) {
        pc_.DelayLoop(1);
        ++passes;
    }
    // With passes of 1 us a tick holds about 54,900 of them, and 54,900 / 55 gives 998 per
    // millisecond. The floor of 1 keeps Delay from becoming a no-op when a tick has fewer than 55
    // passes.
    delay_count_ = std::max<std::uint64_t>(1, passes / kMillisecondsPerTick);

    // The handler captures this object, so the console must outlive the vector's use.
    pc_.DosSetVector(kIntBreak, pc_.MakeVector([this] { break_pending_ = true; }));
}

void Console::CheckBreak() {
    if (!break_pending_) return;
    break_pending_ = false;
    // Empty the keyboard buffer: head := tail.
    pc_.WriteWord(kSegBiosData, kBdaKeyboardHead, pc_.ReadWord(kSegBiosData, kBdaKeyboardTail));
    // An extended key's unread second half is a keystroke too and goes with the buffer.
    pending_scan_ = 0;
    LoadCursor();
    PutChar('^');
    PutChar('C');
    NewLine();
    SyncCursor();
    runtime_.Halt(kExitBreak);
}

void Console::GotoXY(int column, int row) {
    if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
    column_ = column - 1;
    row_ = row - 1;
    SyncCursor();
}

void Console::TextColor(std::uint8_t colour) {
    // Bits 4-6 stay and the rest is replaced: attribute 17h with colour 8Eh becomes 9Eh, blinking.
    text_attr_ = static_cast<std::uint8_t>((text_attr_ & kAttrBackground) |
                                           (colour & (kAttrForeground | kAttrBlink)));
}

void Console::TextBackground(std::uint8_t colour) {
    // Colours above 7 lose their high bit, which would otherwise land in the blink bit: 9 is
    // stored as 1.
    text_attr_ = static_cast<std::uint8_t>((text_attr_ & (kAttrForeground | kAttrBlink)) |
                                           ((colour & kBackgroundColours) << kAttrBackgroundShift));
}

void Console::PutChar(std::uint8_t c) {
    switch (c) {
        case '\r':
            column_ = 0;
            return;
        case '\n':
            NewLine();
            return;
        case '\b':
            if (column_ > 0) --column_;
            return;
        case kCharBell:
            return;  // the bell sounds on the speaker, which this machine lacks
        default:
            break;
    }
    const std::uint16_t offset = static_cast<std::uint16_t>((row_ * kColumns + column_) * 2);
    // The loaded cursor can stand below the screen, as when DOS has left 25 lines and row_ is 25.
    // Nothing is stored then, and the next NewLine brings the row back to 24.
    if (offset < kTextOffsetLimit) {
        pc_.WriteWord(kSegText, offset, static_cast<std::uint16_t>(text_attr_ << 8 | c));
    }
    // The wrap happens at once, so a character in the bottom right cell scrolls the screen before
    // another one arrives.
    if (++column_ >= kColumns) {
        column_ = 0;
        NewLine();
    }
}

// Moves the row only; WriteLn sends a '\r' first to return to column 0.
void Console::NewLine() {
    if (++row_ >= kRows) {
        row_ = kRows - 1;
        ScrollUp();
    }
}

void Console::ScrollUp() {
    std::uint8_t rows[kTextOffsetLimit];
    // Rows 1 to 24, 3,840 bytes from offset 160, pass through a local copy to offset 0. The last
    // row is then blanked in the current colours.
    pc_.ReadBlock(kSegText, kColumns * 2, std::span(rows, kTextOffsetLimit - kColumns * 2));
    pc_.WriteBlock(kSegText, 0,
                   std::span<const std::uint8_t>(rows, kTextOffsetLimit - kColumns * 2));
    for (int col = 0; col < kColumns; ++col) {
        pc_.WriteWord(kSegText, static_cast<std::uint16_t>(((kRows - 1) * kColumns + col) * 2),
                      static_cast<std::uint16_t>(text_attr_ << 8 | ' '));
    }
}

void Console::SyncCursor() {
    SetCursorPosition(pc_, static_cast<std::uint8_t>(row_), static_cast<std::uint8_t>(column_));
}

// The BIOS keeps the cursor: a mode set or another program's output may have moved it.
void Console::LoadCursor() {
    const CursorCell cursor = CursorPosition(pc_);
    column_ = cursor.column;
    row_ = cursor.row;
}

void Console::Write(std::string_view text) {
    CheckBreak();
    LoadCursor();
    for (char c : text) PutChar(static_cast<std::uint8_t>(c));
    SyncCursor();
}

void Console::WriteNumber(long value) {
    Write(std::to_string(value));
}

void Console::WriteLn(std::string_view text) {
    CheckBreak();
    LoadCursor();
    for (char c : text) PutChar(static_cast<std::uint8_t>(c));
    PutChar('\r');
    PutChar('\n');
    SyncCursor();
}

void Console::ClrScr() {
    CheckBreak();
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        pc_.WriteWord(kSegText, static_cast<std::uint16_t>(cell * 2),
                      static_cast<std::uint16_t>(text_attr_ << 8 | ' '));
    }
    column_ = row_ = 0;
    SyncCursor();
}

bool Console::KeyPressed() {
    // A pending break counts as a key so that a program polling here goes on to ReadKey, where the
    // break is handled.
    if (pending_scan_ != 0 || break_pending_) return true;
    return KeyStrokeWaiting(pc_);
}

std::uint8_t Console::ReadKey() {
    CheckBreak();
    if (pending_scan_ != 0) {
        const std::uint8_t scan = pending_scan_;
        pending_scan_ = 0;
        return scan;
    }
    const std::uint16_t stroke = ReadKeyStroke(pc_);
    // Ctrl+Break may have been pressed during the wait for the key, so the flag is looked at again
    // before the stroke is used.
    CheckBreak();
    // The Up key, for example, returns 0 now and 48h on the next call.
    if (CharOf(stroke) == kCharExtended) pending_scan_ = ScanOf(stroke);
    return CharOf(stroke);
}

void Console::Delay(std::uint16_t ms) {
    pc_.DelayLoop(static_cast<std::uint64_t>(ms) * delay_count_);
}

void Console::TextMode(std::uint8_t mode) {
    SetVideoMode(pc_, mode);
    // Returns to the attribute Init found under the cursor, not to a fixed colour.
    text_attr_ = norm_attr_;
    column_ = row_ = 0;
}

}  // namespace retrace::machine
