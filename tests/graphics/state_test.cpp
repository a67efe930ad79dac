// The library's state: start values, GraphicsInit on machines with and without VESA, a failed
// initialisation, the heap, the bank operations and the operation table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/graphics_fixture.h"
#include "machine/vesa.h"

namespace retrace::graphics {
namespace {

using testing::Rig;

// Text memory holds two bytes per cell, and the even ones are the characters. The result has no
// line breaks, so an index found in it is row * 80 + column.
std::string TextScreen(const machine::Machine& pc) {
    std::string s;
    const auto text = pc.vga().text_memory();
    for (std::size_t i = 0; i < 80 * 25; ++i) s.push_back(static_cast<char>(text[2 * i]));
    return s;
}

// A window function that keeps its calls and answers reads with a fixed position.
struct WindowLog {
    struct Call {
        std::uint8_t sub, window;
        std::uint16_t position;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::uint16_t read_answer = 0;
    // The returned function holds a pointer to this log, so the log must stay alive and in place
    // for as long as a screen may call it.
    WindowFunction Function() {
        return [this](std::uint8_t sub, std::uint8_t window, std::uint16_t position) {
            calls.push_back({sub, window, position});
            // A read gets the prepared answer, which lets a test choose the position the window
            // seems to have; other calls give back the position they were passed.
            return sub == kWindowReadPosition ? read_answer : position;
        };
    }
};

// A 640x480 screen with a non-zero banked mode, so bank changes reach the log instead of the
// adapter. A bank number is shifted left by shift to make a window position, and second = 1 makes
// each move go to window 1 as well.
Screen StubScreen(WindowLog& log, std::uint8_t shift = 0, std::uint8_t second = 0) {
    Screen s;
    s.width = 640;
    s.height = 480;
    s.bytes_per_line = 640;
    s.window_segment = machine::kSegGraphics;
    s.banked_mode = 0x101;
    s.window_function = log.Function();
    s.granularity_shift = shift;
    s.second_window = second;
    return s;
}

// Checks the object before GraphicsInit has run, so these values come from construction alone.
TEST(GraphicsState, StartValues) {
    Rig rig;
    const Graphics& g = rig.graphics;
    // 0xFFFF stands for no known bank: it differs from the bank numbers in use, so the first
    // SetBank on a banked screen really moves the window.
    EXPECT_EQ(g.current_bank(), 0xFFFF);
    EXPECT_EQ(g.line_colour(), 15);
    EXPECT_EQ(g.fill_colour(), 15);
    EXPECT_EQ(g.back_colour(), 0);
    EXPECT_EQ(g.xor_mode(), 0);
    EXPECT_EQ(g.fill_pattern(), (FillPattern{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(g.fill_style(), 0);
    EXPECT_EQ(g.mode_table(), kStartModeTable);
    EXPECT_EQ(g.mode_table()[3], (ModeEntry{0x103, 799, 599}));
    EXPECT_EQ(g.mode_table()[9], (ModeEntry{0, 1, 1}));
    EXPECT_TRUE(g.palette_buffer().empty());
    EXPECT_EQ(g.screen_width(), 0);
    EXPECT_EQ(g.screen_height(), 0);
    EXPECT_EQ(g.mode_max_x(), 0);
    EXPECT_EQ(g.mode_max_y(), 0);
    EXPECT_EQ(g.bytes_per_line(), 0);
    EXPECT_EQ(g.window_segment(), 0);
    EXPECT_EQ(g.clip_on(), 0);
    EXPECT_EQ(g.result_code(), 0);
    // The operation table is empty until GraphicsInit fills it, so calling through an entry before
    // then has no target.
    EXPECT_FALSE(rig.graphics.ops().pixel_address);
    EXPECT_EQ(kFillPatterns[4], (FillPattern{0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1, 0x83}));
}

TEST(GraphicsInit, WithVesaKeepsEveryModeAndFillsTheTable) {
    Rig rig(true);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    EXPECT_EQ(std::string(g.adapter_info().begin(), g.adapter_info().begin() + 4), "VESA");
    EXPECT_EQ(g.mode_table(), kStartModeTable);
    ASSERT_EQ(g.palette_buffer().size(), kPaletteBufferSize);
    // Initialisation chooses no screen: the geometry stays zero until SetGraphMode or UseScreen
    // supplies it.
    EXPECT_EQ(g.current_bank(), 0xFFFF);
    EXPECT_EQ(g.screen_height(), 0);
    EXPECT_EQ(g.bytes_per_line(), 0);
    EXPECT_EQ(g.banked_mode(), 0);
    for (auto* slot : {&g.ops().bar, &g.ops().line}) EXPECT_TRUE(*slot);
    EXPECT_TRUE(g.ops().copy_rect && g.ops().put_image && g.ops().put_pixel && g.ops().clear_page &&
                g.ops().set_vesa_display_start && g.ops().set_fill_style && g.ops().pixel_address &&
                g.ops().set_bank && g.ops().get_bank && g.ops().force_bank && g.ops().next_bank &&
                g.ops().prev_bank && g.ops().set_write_mode && g.raw_line_entry());
    // Slot 9 is PixelAddress: it adds the origin, multiplies by bytesPerLine and selects the
    // bank through slot 12.
    WindowLog log;
    g.UseScreen(StubScreen(log));
    // 102 * 640 + 256 = 65536, the first byte of bank 1, so the 16-bit offset returned is 0. With
    // shift 0 the logged position equals the bank number.
    EXPECT_EQ(g.ops().pixel_address(256, 102), (102 * 640 + 256) & 0xFFFF);
    EXPECT_EQ(g.current_bank(), 1);
    EXPECT_EQ(log.calls, (std::vector<WindowLog::Call>{{0, 0, 1}}));
}

TEST(GraphicsInit, WithoutVesaOnlyMode13hStays) {
    Rig rig(false);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    // The signature is still the one written for the request, because no VESA BIOS answered to
    // replace it.
    EXPECT_EQ(std::string(g.adapter_info().begin(), g.adapter_info().begin() + 4), "VBE2");
    EXPECT_EQ(g.mode_table()[0], (ModeEntry{0x13, 319, 199}));
    // Only the mode numbers are cleared while the sizes stay, so a zero mode number is what makes
    // SetGraphMode refuse a row.
    for (std::size_t row = 1; row < kModeTableRows; ++row) {
        EXPECT_EQ(g.mode_table()[row].mode_number, 0);
        EXPECT_EQ(g.mode_table()[row].max_x, kStartModeTable[row].max_x);
    }
    EXPECT_FALSE(g.palette_buffer().empty());
    EXPECT_FALSE(g.SetGraphMode(3));
    EXPECT_TRUE(g.SetGraphMode(0));
    EXPECT_EQ(rig.pc.vga().mode(), 0x13);
}

TEST(GraphicsInit, AfterItVerticalLineDrawsNothingWhateverItIsGiven) {
    Rig rig(true);
    rig.graphics.GraphicsInit();
    // The mode is set on the VGA directly, behind the library's back: there is graphics memory to
    // hit, but the library still has a screen height of 0.
    rig.pc.vga_for_test().SetMode(machine::kModeGraphics);
    const std::uint64_t before = rig.pc.operations();
    for (std::int16_t y : {0, -50, 10, 199}) {
        for (std::int16_t length : {0, 1, 200, 32767, -5}) {
            rig.graphics.VerticalLine(17, y, length, 9);
        }
    }
    // Comparing the operation count also catches writes of zero and plain reads, which the check
    // of the window's content below would miss.
    EXPECT_EQ(rig.pc.operations(), before);  // not one memory access
    const auto window = rig.pc.vga().graphics_window();
    EXPECT_TRUE(std::all_of(window.begin(), window.end(), [](auto b) { return b == 0; }));
}

// Says which of the two font sets is spoiled; the set that stays intact must still be registered.
struct DamagedCase {
    const char* name;
    bool system_damaged;
    bool small_damaged;
};

class DamagedFonts : public ::testing::TestWithParam<DamagedCase> {};

// One changed byte is enough for a set to be refused. GraphicsInit then reports the error and
// returns before the VESA query, the palette buffer and the operation table, which the checks
// below confirm one by one.
TEST_P(DamagedFonts, ReportOnTheConsoleAndCarryOn) {
    auto system = testing::BitmapFontSet();
    auto small = testing::SmallStrokeSet();
    if (GetParam().system_damaged) system[5] = 'X';
    if (GetParam().small_damaged) small[0] = 10;
    Rig rig(true, system, small);
    // The console is made ready first so that the message has a text screen to appear on, where
    // TextScreen can find it.
    rig.console.Init();
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    const std::string screen = TextScreen(rig.pc);
    const std::size_t title = screen.find(kFontErrorTitle);
    ASSERT_NE(title, std::string::npos);
    // The title starts in column 0 and the text is one row lower, hence title + 80 in the next
    // check.
    EXPECT_EQ(title % 80, 0u);
    EXPECT_EQ(screen.substr(title + 80, kFontErrorText.size()), kFontErrorText);
    EXPECT_EQ(g.result_code(), kResultFontInvalid);
    EXPECT_TRUE(g.palette_buffer().empty());
    EXPECT_FALSE(g.ops().pixel_address);
    EXPECT_EQ(g.adapter_info()[0], 0);  // no VESA query
    EXPECT_EQ(g.mode_table(), kStartModeTable);
    // Both loads were made: what passed stays registered.
    EXPECT_EQ(g.font_data(kSystemFontSlot) != nullptr, !GetParam().system_damaged);
    EXPECT_EQ(g.stroke_table().empty(), GetParam().small_damaged);
    // Headers are copied whatever the check says.
    EXPECT_EQ(g.font_header(kSmallFontSlot)[kFontType], kFontTypeStroke);
}

INSTANTIATE_TEST_SUITE_P(Sets, DamagedFonts,
                         ::testing::Values(DamagedCase{"system", true, false},
                                           DamagedCase{"small", false, true},
                                           DamagedCase{"both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphicsInit, WithoutPaletteBufferThePaletteOperationsAndVerticalLineDoNothing) {
    auto system = testing::BitmapFontSet();
    // Spoiling the font set is the way to a Graphics object whose initialisation stopped early,
    // with neither palette buffer nor operation table.
    system[0] = 0;
    Rig rig(true, system);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    rig.pc.vga_for_test().SetMode(machine::kModeGraphics);
    const auto dac = testing::DacBytes(rig.pc);
    const machine::Time before = rig.pc.now();
    g.ReadPalette();
    g.WritePalette();
    // Unchanged machine time shows that both calls returned without work on the machine; the
    // unchanged DAC is checked at the end.
    EXPECT_EQ(rig.pc.now(), before);
    // Even with a screen to draw on, there is no PixelAddress entry to address it through.
    g.UseScreen(Screen{320, 200, 320, machine::kSegGraphics, 0, {}, 0, 0});
    g.VerticalLine(5, 0, 100, 9);
    g.ClearPage();
    g.Bar(0, 0, 10, 10);
    const auto window = rig.pc.vga().graphics_window();
    EXPECT_TRUE(std::all_of(window.begin(), window.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(testing::DacBytes(rig.pc), dac);
}

struct HeapCase {
    const char* name;
    // Each size is one byte short of what one request needs. With 16639 the stroke table itself
    // fails; with 17407 it fits and leaves 767 bytes for a palette buffer of 768.
    std::size_t heap_bytes;
};

class HeapTooSmall : public ::testing::TestWithParam<HeapCase> {};

// GraphicsInit has to run inside Run, which turns the run-time error into an exit code and a
// message on the text screen.
TEST_P(HeapTooSmall, EndsTheProgramWithRunTimeError203) {
    Rig rig(true, testing::BitmapFontSet(), testing::SmallStrokeSet(), GetParam().heap_bytes);
    const int code = rig.runtime.Run([&] { rig.graphics.GraphicsInit(); });
    EXPECT_EQ(code, 203);
    // Only the segment of the error address is compared; the offset after the colon is left open.
    EXPECT_NE(TextScreen(rig.pc).find("Runtime error 203 at 1C2E:"), std::string::npos);
}

// The stroke table takes 256 x 65 = 16640 bytes, the palette buffer 768 after it.
INSTANTIATE_TEST_SUITE_P(Requests, HeapTooSmall,
                         ::testing::Values(HeapCase{"StrokeTable", 16639},
                                           HeapCase{"PaletteBuffer", 16640 + 767}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphicsInit, HeapJustLargeEnough) {
    Rig rig(true, testing::BitmapFontSet(), testing::SmallStrokeSet(), 16640 + 768);
    EXPECT_EQ(rig.runtime.Run([&] {
        rig.graphics.GraphicsInit();
        // Exit code 1 can only come from this Halt, so it proves that GraphicsInit returned
        // instead of ending with error 203.
        rig.runtime.Halt(1);
    }),
              1);
    // 16640 + 768 = 17408 bytes were given and none remain, so initialisation takes exactly these
    // two blocks.
    EXPECT_EQ(rig.pc.heap_free(), 0u);
}

// VESA is present here but no banked mode is selected. Even ForceBank must then leave both the
// window and the remembered bank alone.
TEST(Banks, AfterInitAloneSetBankTouchesNothing) {
    Rig rig(true);
    rig.graphics.GraphicsInit();
    rig.graphics.SetBank(3);
    rig.graphics.ForceBank(3);
    EXPECT_EQ(rig.graphics.current_bank(), 0xFFFF);
    EXPECT_EQ(rig.pc.vesa()->window_moves(), 0u);
}

TEST(Banks, GetBankReadsTheWindowAndScalesByTheGranularity) {
    Rig rig(true);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    WindowLog log;
    // Position 0x20 counts granularity units; with shift 4 there are 16 of them to a bank, so 0x20
    // >> 4 = bank 2.
    log.read_answer = 0x20;
    g.UseScreen(StubScreen(log, 4));
    EXPECT_EQ(g.GetBank(), 2);
    EXPECT_EQ(g.current_bank(), 2);
    EXPECT_EQ(log.calls, (std::vector<WindowLog::Call>{{kWindowReadPosition, 0, 0}}));
}

TEST(Banks, GetBankOutsideABankedModeCallsNothingAndGivesTheLastBank) {
    Rig rig(true);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    WindowLog log;
    Screen s = StubScreen(log);
    s.banked_mode = 0;
    g.UseScreen(s);
    // Goes through the table entry, not the method. No bank has been selected yet, so the last
    // bank is still 0xFFFF.
    EXPECT_EQ(g.ops().get_bank(), 0xFFFF);
    EXPECT_TRUE(log.calls.empty());
}

// Bank 2 with shift 4 is position 2 << 4 = 0x20, sent to window 0 first and then to window 1.
// Repeating SetBank adds no calls, while ForceBank for the same bank adds two more.
TEST(Banks, SetBankOnlyMovesToAnotherBankForceBankAlwaysMovesBothWindows) {
    Rig rig(true);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    WindowLog log;
    g.UseScreen(StubScreen(log, 4, 1));
    g.SetBank(2);
    EXPECT_EQ(log.calls, (std::vector<WindowLog::Call>{{0, 0, 0x20}, {0, 1, 0x20}}));
    g.SetBank(2);
    EXPECT_EQ(log.calls.size(), 2u);
    g.ForceBank(2);
    EXPECT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[2], (WindowLog::Call{0, 0, 0x20}));
    EXPECT_EQ(log.calls[3], (WindowLog::Call{0, 1, 0x20}));
}

TEST(Banks, ThePositionIsSixteenBits) {
    Rig rig(true);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    WindowLog log;
    g.UseScreen(StubScreen(log, 4));
    g.ForceBank(0x1001);
    // 0x1001 << 4 is 0x10010, and the cut to 16 bits leaves 0x0010.
    EXPECT_EQ(log.calls.back().position, 0x0010);
}

// Each replacement counts its calls and then does the real bank change, so drawing goes on
// correctly while the counters show which entries were used. The steps depend on each other,
// because each starts in the bank the previous one left.
TEST(OperationTable, ReplacedEntriesServeEveryOperationThatUsesThem) {
    Rig rig(true);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    ASSERT_TRUE(g.SetGraphMode(2));  // 640x480: bank 1 begins at row 102, column 256
    int forced = 0, next = 0, prev = 0, raw = 0;
    g.ops().force_bank = [&](std::uint16_t bank) {
        ++forced;
        g.ForceBank(bank);
    };
    g.ops().next_bank = [&] {
        ++next;
        // The neighbouring banks are selected with SetBank, so crossing a boundary does not add to
        // forced.
        g.SetBank(static_cast<std::uint16_t>(g.current_bank() + 1));
    };
    g.ops().prev_bank = [&] {
        ++prev;
        g.SetBank(static_cast<std::uint16_t>(g.current_bank() - 1));
    };
    g.VerticalLine(300, 100, 5, 1);  // crosses into bank 1 after row 101
    // The line starts in bank 0 with no bank known, which takes one forced selection, and the step
    // to row 102 takes one next_bank.
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(next, 1);
    // The vertical line ended in bank 1, so this pixel needs another forced change.
    g.PutPixel(0, 0, 2);  // bank 0 again
    EXPECT_EQ(forced, 2);
    // Starts in bank 1 while bank 0 is current, which forces the third change; going from row 102
    // to 101 then calls prev_bank once.
    g.RawLine(300, 104, 300, 99);  // upwards across the boundary
    EXPECT_EQ(forced, 3);
    EXPECT_EQ(prev, 1);
    // The replacement draws nothing, so raw counts only that the line operation reached it.
    g.raw_line_entry() = [&](std::int16_t, std::int16_t, std::int16_t, std::int16_t) { ++raw; };
    g.ops().line(0, 0, 10, 10);
    EXPECT_EQ(raw, 1);
    // This replacement selects no bank. RawLine left bank 0 current, so offset 7 is byte 7 of
    // video memory.
    g.ops().pixel_address = [](std::int16_t, std::int16_t) -> std::uint16_t { return 7; };
    g.VerticalLine(300, 0, 1, 0x44);  // drawn where the replacement says
    g.SetBank(0);
    EXPECT_EQ(rig.pc.vga().video_memory()[7], 0x44);
}

TEST(ScreenSelection, SetGraphModeTakesGeometryFromTheRowAndWindowFromTheBios) {
    Rig rig(true);
    Graphics& g = rig.graphics;
    g.GraphicsInit();
    for (std::size_t row = 1; row <= 6; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(g.SetGraphMode(row));
        const ModeEntry& e = kStartModeTable[row];
        EXPECT_EQ(rig.pc.vga().mode(), e.mode_number);
        // The table holds the largest coordinates, so sizes are one more: row 3 with 799 and 599
        // gives 800 by 600.
        EXPECT_EQ(g.screen_width(), e.max_x + 1);
        EXPECT_EQ(g.screen_height(), e.max_y + 1);
        EXPECT_EQ(g.mode_max_x(), e.max_x);
        EXPECT_EQ(g.mode_max_y(), e.max_y);
        EXPECT_EQ(g.bytes_per_line(), e.max_x + 1);
        EXPECT_EQ(g.window_segment(), 0xA000);
        // A 64 KB bank is 16 steps of 4 KB, and 16 = 1 << 4.
        EXPECT_EQ(g.granularity_shift(), 4);  // 4 KB granularity
        EXPECT_EQ(g.second_window(), 0);
        EXPECT_EQ(g.max_x(), e.max_x);
        EXPECT_EQ(g.clip_on(), 1);
        // A mode change forgets the bank, so the next access positions the window anew.
        EXPECT_EQ(g.current_bank(), 0xFFFF);
    }
    EXPECT_FALSE(g.SetGraphMode(7));  // a row without a mode
    EXPECT_FALSE(g.SetGraphMode(10));
    EXPECT_FALSE(g.SetViewport(0, 0, 1600, 10, 1));  // wider than the screen
    // The right edge lies left of the left edge, so the viewport is refused.
    EXPECT_FALSE(g.SetViewport(5, 5, 4, 10, 1));
    EXPECT_TRUE(g.SetViewport(10, 20, 109, 119, 0));
    // The limits are relative to the viewport's corner: 109 - 10 = 99.
    EXPECT_EQ(g.max_x(), 99);
    EXPECT_EQ(g.origin_y(), 20);
}

}  // namespace
}  // namespace retrace::graphics
