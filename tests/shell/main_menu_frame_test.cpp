// The main menu's frame against a drawing of the same cells by a renderer that shares no code with
// ours: ImageMagick draws each cell's character from the ROM font's TrueType outlines
// (Px_IBM_VGA8.ttf) on its background, in the 16 colours every ANSI viewer uses. Only the cell grid
// (9x16 dots, the baseline 12 rows down) and the VGA's ninth-column rule are the test's own.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/cp437.h"
#include "host/session/session.h"
#include "issue/manifest.h"
#include "machine/machine.h"
#include "shell/magazine.h"
#include "support/magazine_run.h"
#include "support/run_program.h"

namespace retrace::shell {
namespace {

constexpr int kColumns = 80, kRows = 25, kCellWidth = 9, kCellHeight = 16, kBaseline = 12;
constexpr int kWidth = kColumns * kCellWidth, kHeight = kRows * kCellHeight;
constexpr double kMenuUp = 9.0;

// The text mode's 16 colours, as ANSI viewers draw them.
constexpr std::array<const char*, 16> kAnsiColours = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// Keeps only the newest frame's pixels: a whole run's frames would take most of a gigabyte.
struct LastFrame : host::RunSink {
    void Frame(const machine::Frame& frame) override {
        width = frame.width;
        height = frame.height;
        pixels.assign(frame.pixels.begin(), frame.pixels.end());
    }
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// One MVG draw string per text row: each cell's background, then its glyph at the baseline.
std::string DrawRow(std::span<const std::uint8_t> text, int row) {
    std::string mvg;
    for (int col = 0; col < kColumns; ++col) {
        const std::uint8_t code = text[(row * kColumns + col) * 2];
        const std::uint8_t attr = text[(row * kColumns + col) * 2 + 1];
        const int x = col * kCellWidth, y = row * kCellHeight;
        mvg += "fill " + std::string(kAnsiColours[attr >> 4 & 0x0F]) + " rectangle " +
               std::to_string(x) + "," + std::to_string(y) + " " +
               std::to_string(x + kCellWidth - 1) + "," + std::to_string(y + kCellHeight - 1) + " ";
        const char32_t cp = cp437::kToUnicode[code];
        if (cp == 0 || cp == ' ') continue;
        std::string glyph = Utf8(cp);
        if (glyph == "'" || glyph == "\\") glyph = "\\" + glyph;
        mvg += "fill " + std::string(kAnsiColours[attr & 0x0F]) + " text " + std::to_string(x) +
               "," + std::to_string(y + kBaseline) + " '" + glyph + "' ";
    }
    return mvg;
}

// Runs ImageMagick without a shell (the glyphs include every character a shell would read) and
// returns its RGB bytes.
std::vector<std::uint8_t> RunImageMagick(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> buffer;
    for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) > 0;) {
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return bytes;
}

std::vector<std::uint32_t> IndependentDrawing(std::span<const std::uint8_t> text) {
    std::vector<std::string> args = {"convert",
                                     "-size",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "xc:black",
                                     "+antialias",
                                     "-density",
                                     "72",
                                     "-font",
                                     RETRACE_VGA_FONT_FILE,
                                     "-pointsize",
                                     std::to_string(kCellHeight)};
    for (int row = 0; row < kRows; ++row) {
        args.push_back("-draw");
        args.push_back(DrawRow(text, row));
    }
    for (const char* a : {"-depth", "8", "rgb:-"}) args.push_back(a);
    const std::vector<std::uint8_t> rgb = RunImageMagick(args);
    if (rgb.size() != static_cast<std::size_t>(kWidth) * kHeight * 3) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] =
            static_cast<std::uint32_t>(rgb[i * 3]) << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    }
    // The VGA repeats the eighth dot in the ninth for the line-drawing codes C0h-DFh only.
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            const std::uint8_t code = text[(row * kColumns + col) * 2];
            if (code < 0xC0 || code > 0xDF) continue;
            for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y) {
                const std::size_t eighth =
                    static_cast<std::size_t>(y) * kWidth + col * kCellWidth + 7;
                pixels[eighth + 1] = pixels[eighth];
            }
        }
    }
    return pixels;
}

TEST(MainMenuFrame, EqualsAnImageMagickDrawingOfItsCellsInTheVgaRomFont) {
    LastFrame last;
    const auto run = testing::PlayScript(testing::StartToMenu(), kMenuUp, last, {.pixels = true});
    ASSERT_EQ(run.exit_code, 124);
    ASSERT_EQ(last.width, kWidth);
    ASSERT_EQ(last.height, kHeight);
    const auto text = run.pc().vga().text_memory();
    const assets::Menu& menu = assets::kMainMenu;
    for (int i = 0; i < 5; ++i) {
        std::string entry;
        for (int c = 0; c < 10; ++c) {
            entry += static_cast<char>(
                text[((menu.first_row - 1 + i) * kColumns + menu.column - 1 + c) * 2]);
        }
        ASSERT_EQ(entry, menu.entries[static_cast<std::size_t>(i)]) << "the menu is up";
    }

    const std::vector<std::uint32_t> theirs = IndependentDrawing(text);
    ASSERT_EQ(theirs.size(), last.pixels.size()) << "ImageMagick did not draw the cells";
    int differing = 0;
    std::string first;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
            if (last.pixels[i] == theirs[i]) continue;
            if (differing++ == 0) {
                char at[96];
                std::snprintf(at, sizeof at, "first at dot %d of cell (%d, %d): %06X, drawn %06X",
                              x % kCellWidth, x / kCellWidth + 1, y / kCellHeight + 1,
                              last.pixels[i], theirs[i]);
                first = at;
            }
        }
    }
    EXPECT_EQ(differing, 0) << first;
}

// The drawing above takes each code's character from the code page table the build uses; glibc's
// own IBM437 table must agree with it on every printable code (01h-1Fh and 7Fh are control codes
// there, the PC's symbols only on the screen).
TEST(MainMenuFrame, TheCodePageTableAgreesWithGlibcsIbm437) {
    const iconv_t to_utf32 = iconv_open("UTF-32LE", "IBM437");
    ASSERT_NE(to_utf32, reinterpret_cast<iconv_t>(-1));
    for (int code = 0x20; code < 0x100; ++code) {
        if (code == 0x7F) continue;
        char in = static_cast<char>(code);
        std::array<unsigned char, 4> out{};
        char* in_p = &in;
        char* out_p = reinterpret_cast<char*>(out.data());
        std::size_t in_left = 1, out_left = out.size();
        ASSERT_NE(iconv(to_utf32, &in_p, &in_left, &out_p, &out_left), static_cast<std::size_t>(-1))
            << code;
        const char32_t cp =
            out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
        EXPECT_EQ(cp, cp437::kToUnicode[static_cast<std::size_t>(code)]) << std::hex << code;
    }
    iconv_close(to_utf32);
}

}  // namespace
}  // namespace retrace::shell
