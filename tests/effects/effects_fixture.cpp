/*
 * Builds PCX pictures in memory for the effects tests and reduces displayed frames to summaries
 * that can be compared. EncodePcx turns a Picture into run codes, and PcxFromCodes joins those, or
 * codes a caller supplies, to the header and the palette trailer. FrameRecorder takes frames as
 * the machine's host and appends a summary of each in order of arrival. Two further helpers
 * capture a command's output and write bytes to a scratch file.
 */
#include "effects/effects_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace retrace::effects::testing {
namespace {

constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kRunLength = 1;
constexpr std::uint8_t kBitsPerPixel = 8;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::uint8_t kRunFlags = 0xC0;
// A count has only the six bits below kRunFlags: 64 would carry into the flag bits and read back
// as a run of 0.
constexpr std::size_t kMaxRun = 63;

// Low byte first, as PCX stores words: 320 (140h) becomes 40h 01h. The vector must already reach
// at + 1.
void PutWord(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t word) {
    v[at] = word & 0xFF;
    v[at + 1] = word >> 8;
}

}  // namespace

std::vector<std::uint8_t> PcxHeader() {
    std::vector<std::uint8_t> h(128, 0);
    h[0] = kManufacturer;
    h[1] = kVersion;
    h[2] = kRunLength;
    h[3] = kBitsPerPixel;
    // The window's corners are inclusive, hence 319 and 199; its upper left corner stays 0,0 from
    // the fill.
    PutWord(h, 8, kWidth - 1);
    PutWord(h, 10, kHeight - 1);
    PutWord(h, 12, 150);
    PutWord(h, 14, 150);
    h[65] = 1;
    PutWord(h, 66, kWidth);
    PutWord(h, 68, 1);
    return h;
}

// The codes are not checked against the picture size, so short or overlong data can be built too.
// Filling the palette to 768 bytes keeps the marker 769 bytes from the end, where PCX readers look
// for it.
std::vector<std::uint8_t> PcxFromCodes(std::span<const std::uint8_t> codes,
                                       std::span<const std::uint8_t> palette) {
    std::vector<std::uint8_t> file = PcxHeader();
    file.insert(file.end(), codes.begin(), codes.end());
    file.push_back(kPaletteMarker);
    std::array<std::uint8_t, 768> full{};
    for (std::size_t i = 0; i < palette.size() && i < full.size(); ++i) full[i] = palette[i];
    file.insert(file.end(), full.begin(), full.end());
    return file;
}

// A count of 130 gives runs of 63, 63 and 4, and 0 gives no codes. Row ends are ignored, unlike in
// EncodePcx.
std::vector<std::uint8_t> RunCodes(std::uint8_t value, std::size_t count) {
    std::vector<std::uint8_t> codes;
    while (count > 0) {
        const std::size_t n = std::min(count, kMaxRun);
        codes.push_back(static_cast<std::uint8_t>(kRunFlags | n));
        codes.push_back(value);
        count -= n;
    }
    return codes;
}

std::vector<std::uint8_t> EncodePcx(const Picture& picture) {
    std::vector<std::uint8_t> codes;
    for (int y = 0; y < kHeight; ++y) {
        int x = 0;
        while (x < kWidth) {
            const std::uint8_t v = picture.at(x, y);
            std::size_t n = 1;
            // The width test comes first, so a run never reads on into the next row.
            while (x + static_cast<int>(n) < kWidth && n < kMaxRun &&
                   picture.at(x + static_cast<int>(n), y) == v) {
                ++n;
            }
            // A lone C5h would be taken for a run count, so it is written as C1h C5h; a lone 45h
            // stands as itself.
            if (n == 1 && (v & kRunFlags) != kRunFlags) {
                codes.push_back(v);
            } else {
                codes.push_back(static_cast<std::uint8_t>(kRunFlags | n));
                codes.push_back(v);
            }
            x += static_cast<int>(n);
        }
    }
    return PcxFromCodes(codes, picture.palette);
}

std::array<std::uint8_t, 768> IndexedPalette() {
    std::array<std::uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) {
        p[i * 3] = static_cast<std::uint8_t>(i);
        // Green and blue wrap at 256: entry 100 is 100, 244, 76.
        p[i * 3 + 1] = static_cast<std::uint8_t>(i * 5);
        p[i * 3 + 2] = static_cast<std::uint8_t>(i * 11);
    }
    return p;
}

// Row 2, for example, starts 59, 59, 59, 72. Row 1 is overwritten last because it derives from the
// finished row 0; 255 wraps to 0 and still differs.
Picture PatternPicture() {
    Picture p;
    p.palette = IndexedPalette();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Runs of varying length, values across the whole range, C0h and above included.
            p.at(x, y) = static_cast<std::uint8_t>(((x / (1 + y % 7)) * 13 + y * 29 + 1) & 0xFF);
        }
    }
    // Row 1 is row 0 shifted by one value: the two differ in every column.
    for (int x = 0; x < kWidth; ++x) p.at(x, 1) = static_cast<std::uint8_t>(p.at(x, 0) + 1);
    return p;
}

std::uint32_t Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Adding 31 rounds to the nearest: 32 gives 130 and 63 gives 255. Components above 63 would
    // spill into the neighbouring colour.
    auto scale = [](std::uint8_t v) -> std::uint32_t { return (v * 255u + 31u) / 63u; };
    return scale(red) << 16 | scale(green) << 8 | scale(blue);
}

void FrameRecorder::FrameDone(const machine::Frame& frame) {
    FrameSummary s;
    s.index = frame.index;
    s.completed = frame.completed;
    s.mode = frame.mode;
    // A frame without pixels still gets its summary, with the line and picture vectors empty.
    // Otherwise sample_x_ must be below the frame's width.
    if (!frame.pixels.empty()) {
        const auto width = static_cast<std::size_t>(frame.width);
        s.line_colour.resize(static_cast<std::size_t>(frame.height));
        s.line_uniform.resize(static_cast<std::size_t>(frame.height));
        for (std::size_t y = 0; y < static_cast<std::size_t>(frame.height); ++y) {
            const std::uint32_t* line = frame.pixels.data() + y * width;
            s.line_colour[y] = line[sample_x_];
            bool uniform = true;
            for (std::size_t x = 0; x < width && uniform; ++x) uniform = line[x] == line[0];
            s.line_uniform[y] = uniform;
        }
        if (keep_pictures_ && frame.mode == machine::kModeGraphics) {
            s.picture.resize(kPixels);
            for (std::size_t y = 0; y < kHeight; ++y) {
                for (std::size_t x = 0; x < kWidth; ++x) {
                    s.picture[y * kWidth + x] = frame.pixels[(y * 2) * width + x * 2];
                }
            }
        }
    }
    frames_.push_back(std::move(s));
}

std::vector<std::uint8_t> RunCommand(const std::string& command, bool& ok) {
    std::vector<std::uint8_t> out;
    ok = false;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<std::uint8_t, 65536> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe);
        if (n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Only an exit status of 0 counts as success. Output read before a failure is still returned,
    // so callers must look at ok.
    ok = pclose(pipe) == 0;
    return out;
}

std::string WriteScratchFile(const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path dir =
        std::filesystem::path(RETRACE_BINARY_DIR) / "test-scratch" / "effects";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    // Opening truncates, so a second call with the same name replaces the first file.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace retrace::effects::testing
