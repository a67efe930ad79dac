#include "host/terminal/cell_screen.h"

#include <gtest/gtest.h>

#include <set>

#include "host/terminal/vt_screen.h"
#include "machine/machine.h"

namespace retrace::host {
namespace {

using machine::Machine;

// The cells of every frame the machine completes.
class CellHost : public machine::HostLink {
  public:
    void FrameDone(const machine::Frame& frame) override {
        screens.push_back(TextCells(frame));
        completed.push_back(frame.completed);
    }
    std::vector<CellScreen> screens;
    std::vector<machine::Time> completed;
};

void SetDac(Machine& pc, std::uint8_t entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pc.Out(machine::kPortDacWriteIndex, entry);
    pc.Out(machine::kPortDacData, r);
    pc.Out(machine::kPortDacData, g);
    pc.Out(machine::kPortDacData, b);
}

void SetCrtc(Machine& pc, std::uint8_t index, std::uint8_t value) {
    pc.OutWord(machine::kPortCrtcIndex, static_cast<std::uint16_t>(value << 8 | index));
}

void Write(Machine& pc, int column, int row, std::initializer_list<std::uint8_t> cells) {
    const std::vector<std::uint8_t> bytes(cells);
    pc.WriteBlock(machine::kSegText, static_cast<std::uint16_t>((row * 80 + column) * 2), bytes);
}

struct Screen {
    CellHost host;
    Machine pc{machine::MachineConfig{}, &host};
    const machine::Time frame = pc.vga().FramePeriod();
    // Runs until `frames` more frames have completed; the last one's cells.
    const CellScreen& Run(int frames = 2) {
        const std::size_t until = host.screens.size() + static_cast<std::size_t>(frames);
        while (host.screens.size() < until) pc.WaitUntil(pc.now() + frame / 4);
        return host.screens.back();
    }
};

TEST(TextCells, EachCellIsItsCharacterInTheColoursTheDacGaveIt) {
    Screen s;
    SetDac(s.pc, 0x01, 0, 0, 63);   // colour 1, blue
    SetDac(s.pc, 0x3E, 63, 63, 0);  // colour 14 (DAC entry 3Eh), yellow
    Write(s.pc, 0, 0,
          {'H', 0x1E, 'i', 0x1E,  // yellow on blue
           'X', 0x11,             // its foreground its background: a blank
           0xDB, 0x04,            // a full block: no dot shows the background
           0xC4, 0x07,            // a line: its ninth dot is the foreground
           0x01, 0x70});          // a smiley, black on grey
    const CellScreen cells = s.Run();
    ASSERT_EQ(cells.columns, 80);
    ASSERT_EQ(cells.rows, 25);
    EXPECT_EQ(cells.at(0, 0), (Cell{U'H', 0xFFFF00, 0x0000FF}));
    EXPECT_EQ(cells.at(1, 0), (Cell{U'i', 0xFFFF00, 0x0000FF}));
    EXPECT_EQ(cells.at(2, 0), (Cell{U' ', 0x0000FF, 0x0000FF}));
    EXPECT_EQ(cells.at(3, 0), (Cell{U'\u2588', 0xAA0000, 0x000000}));
    EXPECT_EQ(cells.at(4, 0), (Cell{U'\u2500', 0xAAAAAA, 0x000000}));
    EXPECT_EQ(cells.at(5, 0), (Cell{U'\u263a', 0x000000, 0xAAAAAA}));
    EXPECT_EQ(cells.at(79, 24), (Cell{U' ', 0, 0}));
}

TEST(TextCells, TheDisplayStartAndRowScanPickTheRowsByWholeRows) {
    Screen s;
    for (int row = 0; row < 30; ++row) {
        Write(s.pc, 0, row, {static_cast<std::uint8_t>('A' + row % 26), 0x07});
    }
    SetCrtc(s.pc, machine::kCrtcStartHigh, 0);
    SetCrtc(s.pc, machine::kCrtcStartLow, 160);  // row 2
    EXPECT_EQ(s.Run().at(0, 0).glyph, U'C');
    // Half a row further: the row that begins above the picture still heads it, in its colours.
    SetCrtc(s.pc, machine::kCrtcPresetRowScan, 8);
    const CellScreen half = s.Run();
    EXPECT_EQ(half.at(0, 0), (Cell{U'C', 0xAAAAAA, 0}));
    EXPECT_EQ(half.at(0, 24).glyph, U'A');  // row 26 of memory: 'A' again
}

TEST(TextCells, AColourChangedBetweenLinesShowsInTheRowsDrawnAfterIt) {
    Screen s;
    for (int row = 0; row < 25; ++row) Write(s.pc, 0, row, {'x', 0x07});
    s.Run(1);
    const std::size_t first = s.host.screens.size();
    // Colour 0 red from the middle of row 12 down to the end of the next frame's row 3.
    const machine::Time line = s.frame / machine::kLinesPerFrame;
    const machine::Time frame_start =
        s.host.completed.back() + (machine::kLinesPerFrame - machine::kDisplayedLines) * line;
    s.pc.WaitUntil(frame_start + (12 * 16 + 4) * line);
    SetDac(s.pc, 0, 63, 0, 0);
    s.pc.WaitUntil(frame_start + s.frame + 4 * 16 * line);
    SetDac(s.pc, 0, 0, 0, 0);
    s.Run(2);
    for (int row = 0; row < 25; ++row) {
        // Row 12's middle line is below the change.
        const Cell& c = s.host.screens[first].at(0, row);
        EXPECT_EQ(c.bg, row >= 12 ? 0xFF0000u : 0u) << "row " << row;
        EXPECT_EQ(c.fg, 0xAAAAAAu) << "row " << row;
        EXPECT_EQ(s.host.screens[first + 1].at(1, row).bg, row < 4 ? 0xFF0000u : 0u)
            << "row " << row;
    }
}

TEST(TextCells, ABlinkingCellShowsItsForegroundInTurnWithItsBackground) {
    Screen s;
    Write(s.pc, 0, 0, {'B', 0x8F});
    std::set<std::uint32_t> foregrounds;
    for (int i = 0; i < 40; ++i) {
        const Cell c = s.Run(1).at(0, 0);
        EXPECT_EQ(c.glyph, U'B');  // the character stays, for the text a terminal copies
        EXPECT_EQ(c.bg, 0u);
        foregrounds.insert(c.fg);
    }
    EXPECT_EQ(foregrounds, (std::set<std::uint32_t>{0x000000, 0xFFFFFF}));
}

TEST(TextCells, AGraphicsFrameHasNone) {
    Screen s;
    machine::Regs r;
    r.ax = machine::kModeGraphics;
    s.pc.Int(0x10, r);
    EXPECT_EQ(s.Run().cells.size(), 0u);
}

// A picture whose top half is white and bottom half black, left half red over blue beneath.
std::vector<std::uint32_t> Quarters(int width, int height) {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2, top = y < height / 2;
            p[static_cast<std::size_t>(y) * width + x] =
                left ? (top ? 0xFF0000 : 0x0000FF) : (top ? 0xFFFFFF : 0x000000);
        }
    }
    return p;
}

TEST(PictureCells, FitsAtFourToThreeTwoPixelsACell) {
    struct Case {
        int columns, rows;
        double aspect;
        int across, down;  // cells
    };
    const Case cases[] = {
        {80, 25, 2.0, 67, 25},   // as high as the terminal: 50 pixels, 67 across
        {200, 25, 2.0, 67, 25},  // a wide terminal: the same
        {80, 100, 2.0, 80, 30},  // a tall one: as wide, 60 pixels down
        {80, 25, 2.5, 80, 24},   // taller cells: fewer rows for the width
        {3, 1, 2.0, 3, 1},
    };
    const auto picture = Quarters(640, 400);
    for (const Case& c : cases) {
        const CellScreen s = PictureCells(picture, 640, 400, c.columns, c.rows, c.aspect);
        EXPECT_EQ(s.columns, c.across) << c.columns << "x" << c.rows;
        EXPECT_EQ(s.rows, c.down) << c.columns << "x" << c.rows;
    }
}

TEST(PictureCells, EachCellIsItsUpperAndLowerPixel) {
    // 8 by 8 pixels into 4 by 2 cells: each terminal pixel the mean of 2 by 2.
    auto picture = Quarters(8, 8);
    picture[0] = 0x000000;  // one pixel of four darkens the top left terminal pixel
    const CellScreen s = PictureCells(picture, 8, 8, 4, 2, 1.5);
    ASSERT_EQ(s.columns, 4);
    ASSERT_EQ(s.rows, 2);
    EXPECT_EQ(s.at(0, 0), (Cell{kUpperHalfBlock, 0xBF0000, 0xFF0000}));
    EXPECT_EQ(s.at(1, 0), (Cell{U' ', 0xFF0000, 0xFF0000}));  // one colour: a space
    EXPECT_EQ(s.at(3, 1), (Cell{U' ', 0x000000, 0x000000}));
    EXPECT_EQ(s.at(2, 0).fg, 0xFFFFFFu);
    EXPECT_EQ(s.at(1, 1).bg, 0x0000FFu);
}

}  // namespace
}  // namespace retrace::host
