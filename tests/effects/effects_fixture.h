// Shared fixtures of the effects tests: PCX pictures built in the test, and a host that keeps a
// summary of every displayed frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/host_link.h"
#include "machine/vga.h"

namespace retrace::effects::testing {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// A 320x200 picture of palette indices and its palette in 8-bit components.
struct Picture {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kPixels, 0);
    std::array<std::uint8_t, 768> palette{};
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * kWidth + x]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kWidth + x]; }
};

// The 128-byte header of a 320x200, 8-bit, one-plane, run-length encoded version-5 picture.
std::vector<std::uint8_t> PcxHeader();
// Header, the codes as given, marker 0Ch and the palette (768 bytes, zeros if shorter).
std::vector<std::uint8_t> PcxFromCodes(std::span<const std::uint8_t> codes,
                                       std::span<const std::uint8_t> palette);
// The picture with row-bounded runs of at most 63, values C0h and above always as runs.
std::vector<std::uint8_t> EncodePcx(const Picture& picture);
// Codes that expand to `count` pixels of one value (runs of 63 and a remainder).
std::vector<std::uint8_t> RunCodes(std::uint8_t value, std::size_t count);
// A palette whose red component is the entry's index, so every colour names its entry.
std::array<std::uint8_t, 768> IndexedPalette();
// A picture with a different pattern on every row: rows 0 and 1 differ in every column.
Picture PatternPicture();

// A DAC entry as the machine composes it: 0x00RRGGBB of the 6-bit components scaled to 8 bits.
std::uint32_t Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
inline std::uint8_t RedOf(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb >> 16);
}

// One displayed frame in brief: the colour of one pixel of every scan line, and in mode 13h
// optionally the whole 320x200 picture (every other dot of every other line).
struct FrameSummary {
    std::uint64_t index = 0;
    machine::Time completed = 0;
    std::uint8_t mode = 0;
    std::vector<std::uint32_t> line_colour;  // 400 lines, the dot at sample_x
    std::vector<bool> line_uniform;          // every dot of the line has that colour
    std::vector<std::uint32_t> picture;      // 320x200, when keep_pictures
};

class FrameRecorder : public machine::HostLink {
  public:
    explicit FrameRecorder(bool keep_pictures = false, int sample_x = 0)
        : keep_pictures_(keep_pictures), sample_x_(sample_x) {}
    void FrameDone(const machine::Frame& frame) override;
    const std::vector<FrameSummary>& frames() const { return frames_; }

  private:
    bool keep_pictures_;
    int sample_x_;
    std::vector<FrameSummary> frames_;
};

// Runs a command and returns its standard output; empty with ok = false when it fails.
std::vector<std::uint8_t> RunCommand(const std::string& command, bool& ok);
// A file in the build tree's scratch folder for this test, written with the bytes.
std::string WriteScratchFile(const std::string& name, std::span<const std::uint8_t> bytes);

}  // namespace retrace::effects::testing
