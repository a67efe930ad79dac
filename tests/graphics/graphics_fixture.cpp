/*
 * Builds font sets byte by byte, puts a machine and the library together around them, and reaches
 * video memory as one linear buffer whatever the mode. The set builders start from the same
 * 64-byte header and append glyph data, without checking that the data fits the declared range, so
 * tests can make sets that are wrong on purpose. The memory helpers ask the adapter whether the
 * mode is banked and go through the bank window or the plain 64 KB window accordingly, so the mode
 * has to be set before they are called.
 */
#include "graphics/graphics_fixture.h"

#include <algorithm>

#include "machine/vesa.h"

namespace retrace::graphics::testing {

std::vector<std::uint8_t> FontHeader(std::string_view name, std::uint8_t type, std::uint16_t first,
                                     std::uint16_t last) {
    std::vector<std::uint8_t> h(kFontSetHeaderSize, 0);
    h[kFontSignatureLength] = static_cast<std::uint8_t>(kFontSignature.size());
    std::copy(kFontSignature.begin(), kFontSignature.end(), h.begin() + kFontSignatureText);
    h[12] = 1;
    h[kFontNameLength] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), h.begin() + kFontNameLength + 1);
    h[kFontType] = type;
    // Codes are stored low byte first: 300 (012Ch) becomes 2Ch, 01h.
    h[kFontFirstCode] = first & 0xFF;
    h[kFontFirstCode + 1] = first >> 8;
    h[kFontLastCode] = last & 0xFF;
    h[kFontLastCode + 1] = last >> 8;
    return h;
}

std::vector<std::uint8_t> BitmapFontSet(std::uint16_t first, std::uint16_t last) {
    std::vector<std::uint8_t> set = FontHeader("System Font", kFontTypeBitmap, first, last);
    // The counter is wider than the 16-bit bounds, so the loop also ends when last is FFFFh.
    for (unsigned c = first; c <= last; ++c) {
        for (unsigned r = 0; r < kBitmapGlyphBytes; ++r) {
            set.push_back(static_cast<std::uint8_t>((c * 7 + r) & 0xFF));
        }
    }
    return set;
}

std::vector<std::uint8_t> StrokeFontSet(std::uint16_t first, std::uint16_t last,
                                        const std::vector<std::vector<StrokePoint>>& records) {
    std::vector<std::uint8_t> set = FontHeader("Small Font", kFontTypeStroke, first, last);
    for (const auto& record : records) {
        // The count is a single byte, so a record can hold at most 255 points.
        set.push_back(static_cast<std::uint8_t>(record.size()));
        for (const StrokePoint& p : record) {
            set.insert(set.end(), {p.x, p.y, p.flag, p.reserved});
        }
    }
    return set;
}

std::vector<std::uint8_t> SmallStrokeSet() {
    std::vector<std::vector<StrokePoint>> records;
    for (int c = 33; c <= 40; ++c) {
        std::vector<StrokePoint> r;
        // Code 33 gets three points, and the flag falls on i = 2, the last of them.
        for (int i = 0; i < c - 30; ++i) {
            r.push_back({static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(c),
                         static_cast<std::uint8_t>(i == c - 31), 0});
        }
        records.push_back(r);
    }
    return StrokeFontSet(33, 40, records);
}

machine::MachineConfig Config(bool vesa, std::size_t heap_bytes) {
    machine::MachineConfig c;
    c.vesa = vesa;
    c.heap_bytes = heap_bytes;
    return c;
}

// Members are built in the order they are declared: font sets, machine, runtime, console, library.
// The library therefore gets the member vectors, already filled, and not the moved-from
// parameters. It keeps pointers into them, so a rig has to stay where it was built.
Rig::Rig(bool vesa, std::vector<std::uint8_t> system, std::vector<std::uint8_t> small,
         std::size_t heap_bytes)
    : system_font(std::move(system)),
      small_font(std::move(small)),
      pc(Config(vesa, heap_bytes), nullptr),
      graphics(pc, console, runtime, FontSets{system_font, small_font}) {}

std::span<const std::uint8_t> FrameMemory(const machine::Machine& pc) {
    if (pc.vga().banked()) return pc.vga().video_memory();
    return pc.vga().graphics_window();
}

void FillFrameMemory(machine::Machine& pc, std::size_t bytes,
                     const std::function<std::uint8_t(std::size_t)>& value) {
    const bool banked = pc.vga().banked();
    std::vector<std::uint8_t> window(kWindowBytes);
    for (std::size_t base = 0; base < bytes; base += kWindowBytes) {
        if (banked) {
            machine::Regs r;
            r.ax = 0x4F05;
            r.bx = 0;
            // The BIOS call counts window positions in granularity units, not in 64 KB banks, so
            // the byte offset is divided by the granularity.
            r.dx = static_cast<std::uint16_t>(base / machine::kVbeWindowGranularity);
            pc.Int(0x10, r);
        }
        // The last block may be shorter than the window: 64000 bytes are written in one block of
        // 64000.
        const std::size_t n = std::min<std::size_t>(kWindowBytes, bytes - base);
        for (std::size_t i = 0; i < n; ++i) window[i] = value(base + i);
        pc.WriteBlock(machine::kSegGraphics, 0, std::span<const std::uint8_t>(window).first(n));
    }
    if (banked) {
        machine::Regs r;
        r.ax = 0x4F05;
        r.bx = 0;
        r.dx = 0;
        pc.Int(0x10, r);
    }
}

std::vector<std::uint8_t> DacBytes(const machine::Machine& pc) {
    std::vector<std::uint8_t> bytes;
    for (const machine::DacEntry& e : pc.vga().dac())
        bytes.insert(bytes.end(), {e.red, e.green, e.blue});
    return bytes;
}

Boundary BankBoundary(int width, int k) {
    // For width 800 and k = 1, offset 65536 falls in row 81, column 736.
    const long linear = static_cast<long>(k) * static_cast<long>(kWindowBytes);
    return Boundary{static_cast<int>(linear / width), static_cast<int>(linear % width)};
}

}  // namespace retrace::graphics::testing
