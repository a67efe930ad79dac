/*
 * Copies text pages into text memory and moves the part of it that the display shows. PageBlit and
 * ScrollTransition share CopyLines, and the transition calls SetDisplayStart once per step, so the
 * vertical retrace sets its pace. transition_position_ is kept between calls and ends each
 * transition at 0, where the next one starts.
 */
#include "textmode/text_screen.h"

#include "machine/services.h"

#include <algorithm>
#include <span>

namespace retrace::textmode {
namespace {

using machine::kSegText;
using machine::Regs;

// Must divide kTransitionEnd exactly, because the loops stop on equality: 400 / 4 gives 100 frames
// each way.
constexpr std::uint8_t kTransitionStep = 4;
constexpr ScrollPosition kTransitionEnd =
    machine::kTextRows * machine::kTextCellHeight;  // one screen

}  // namespace

void TextScreen::SetTextMode() {
    machine::SetVideoMode(pc_, machine::kModeText);
}

void TextScreen::ResetVideoMode() {
    machine::SetVideoMode(pc_, machine::VideoMode(pc_));
}

void TextScreen::HideCursor() {
    machine::SetCursorShape(pc_, machine::kCursorHiddenStart, machine::kCursorHiddenEnd);
}

void TextScreen::CopyLines(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row) {
    // Row 26 gives offset 4000. Row 0 wraps to a huge value, which the check below rejects before
    // use.
    const std::size_t offset = static_cast<std::size_t>(row - 1) * kBytesPerLine;
    if (!page || row == 0 || offset >= machine::kTextMemorySize) return;
    const std::size_t bytes = std::min<std::size_t>(
        static_cast<std::size_t>(line_count) * kBytesPerLine, machine::kTextMemorySize - offset);
    pc_.WriteBlock(kSegText, static_cast<std::uint16_t>(offset), std::span(page, bytes));
}

void TextScreen::PageBlit(const std::uint8_t* page, std::uint8_t line_count, std::uint8_t row,
                          std::uint8_t clear) {
    if (clear == 1) {
        console_.GotoXY(1, 1);
        pc_.FillBlock(kSegText, 0, 0, kVisiblePageBytes);
    }
    CopyLines(page, line_count, row);
}

void TextScreen::SetDisplayStart(ScrollPosition position) {
    // The start address counts cells, not bytes: position 40 gives row 2, so 160, with 8 scan
    // lines left for the preset row scan.
    const std::uint16_t start =
        static_cast<std::uint16_t>((position / kScanLinesPerRow) * machine::kTextColumns);
    pc_.OutWord(machine::kPortCrtcIndex,
                static_cast<std::uint16_t>((start & 0xFF00) | machine::kCrtcStartHigh));
    pc_.OutWord(machine::kPortCrtcIndex,
                static_cast<std::uint16_t>((start & 0x00FF) << 8 | machine::kCrtcStartLow));
    pc_.WaitInputStatus(machine::kStatusVerticalRetrace, machine::kStatusVerticalRetrace);
    pc_.OutWord(machine::kPortCrtcIndex,
                static_cast<std::uint16_t>((position % kScanLinesPerRow) << 8 |
                                           machine::kCrtcPresetRowScan));
    // Waiting for the retrace to end keeps the next call from taking the same retrace for a new
    // frame.
    pc_.WaitInputStatus(machine::kStatusVerticalRetrace, 0);
}

void TextScreen::ScrollTransition(const std::uint8_t* page, std::uint8_t line_count,
                                  std::uint8_t row) {
    SetDisplayStart(0);
    do {
        transition_position_ += kTransitionStep;
        SetDisplayStart(transition_position_);
    } while (transition_position_ != kTransitionEnd);
    CopyLines(page, line_count, row);
    do {
        transition_position_ -= kTransitionStep;
        SetDisplayStart(transition_position_);
    } while (transition_position_ != 0);
    SetTextMode();
}

}  // namespace retrace::textmode
