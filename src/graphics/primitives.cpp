// Byte runs, pixel addressing, pixels, vertical lines, page clears, the display start, and the
// palette operations.
#include <algorithm>

#include "graphics/graphics.h"
#include "machine/services.h"

namespace retrace::graphics {
namespace {

constexpr std::uint16_t kDwordBytes = 4;
constexpr std::uint16_t kAlignThreshold = 8;  // shorter runs are never aligned
// Counted in dwords, a whole window fits the 16-bit count of FillDwords; the 65536 bytes of a 64
// KiB window would not.
constexpr std::uint16_t kWindowDwords = kWindowBytes / kDwordBytes;
constexpr int kDacEntries = 256;

// Bytes to move singly before the offset reaches a multiple of four: offset 5 with count 20 gives
// 3, offset 8 gives 0. The threshold of 8 is above the largest step of 3, so a caller can subtract
// the result from its count without going below zero.
std::uint16_t AlignStep(std::uint16_t offset, std::uint16_t count) {
    if (count < kAlignThreshold || offset % kDwordBytes == 0) return 0;
    return static_cast<std::uint16_t>(kDwordBytes - offset % kDwordBytes);
}

}  // namespace

// ---- byte runs ----------------------------------------------------------------------------------

void Graphics::CopyDwordsTo(const std::uint8_t* source, std::uint16_t dest, std::uint16_t count) {
    // Rounded down to a multiple of four: a count of 11 sends 8 bytes as dwords and the last 3 as
    // bytes. A count under 4 skips the dword transfer, and 0 skips both.
    const std::size_t whole = count / kDwordBytes * kDwordBytes;
    if (whole > 0) pc_.WriteDwords(window_segment_, dest, {source, whole});
    if (count > whole) {
        pc_.WriteBlock(window_segment_, static_cast<std::uint16_t>(dest + whole),
                       {source + whole, count - whole});
    }
}

// The mirror of CopyDwordsTo, with the window as the source; `dest` must have room for `count`
// bytes.
void Graphics::CopyDwordsFrom(std::uint16_t source, std::uint8_t* dest, std::uint16_t count) {
    const std::size_t whole = count / kDwordBytes * kDwordBytes;
    if (whole > 0) pc_.ReadDwords(window_segment_, source, {dest, whole});
    if (count > whole) {
        pc_.ReadBlock(window_segment_, static_cast<std::uint16_t>(source + whole),
                      {dest + whole, count - whole});
    }
}

// Aligns the window offset, not the `source` pointer. Source, destination and count move on
// together by the lead, so CopyDwordsTo carries on exactly where the single bytes stopped.
void Graphics::CopyAlignDest(const std::uint8_t* source, std::uint16_t dest, std::uint16_t count) {
    const std::uint16_t lead = AlignStep(dest, count);
    if (lead > 0) {
        pc_.WriteBlock(window_segment_, dest, {source, lead});
        source += lead;
        dest = static_cast<std::uint16_t>(dest + lead);
        count = static_cast<std::uint16_t>(count - lead);
    }
    CopyDwordsTo(source, dest, count);
}

// Here the window is what is read, so its offset decides the lead. Short or already aligned runs
// go straight to CopyDwordsFrom.
void Graphics::CopyAlignSource(std::uint16_t source, std::uint8_t* dest, std::uint16_t count) {
    const std::uint16_t lead = AlignStep(source, count);
    if (lead > 0) {
        pc_.ReadBlock(window_segment_, source, {dest, lead});
        dest += lead;
        source = static_cast<std::uint16_t>(source + lead);
        count = static_cast<std::uint16_t>(count - lead);
    }
    CopyDwordsFrom(source, dest, count);
}

void Graphics::FillAlignDest(std::uint16_t dest, std::uint16_t count, std::uint8_t value) {
    if (count == 0) return;
    // For dest 5 and count 10 the lead is 3, which leaves dest 8 and count 7: one dword, then 3
    // single bytes from offset 12.
    const std::uint16_t lead = AlignStep(dest, count);
    if (lead > 0) {
        pc_.FillBlock(window_segment_, dest, value, lead);
        dest = static_cast<std::uint16_t>(dest + lead);
        count = static_cast<std::uint16_t>(count - lead);
    }
    const std::uint16_t units = count / kDwordBytes;
    // The multiplication repeats the byte in all four places of the dword: 2Ah becomes 2A2A2A2Ah.
    FillDwords(dest, units, value * 0x01010101u);
    const std::uint16_t rest = count % kDwordBytes;
    if (rest > 0) {
        pc_.FillBlock(window_segment_, static_cast<std::uint16_t>(dest + units * kDwordBytes),
                      value, rest);
    }
}

// `units` counts dwords while the machine call takes bytes. The product is formed as size_t
// because 16384 units are 65536 bytes, one more than 16 bits hold.
void Graphics::FillDwords(std::uint16_t dest, std::uint16_t units, std::uint32_t value) {
    if (units > 0) {
        pc_.FillDwords(window_segment_, dest, value, static_cast<std::size_t>(units) * kDwordBytes);
    }
}

// ---- pixels and lines ---------------------------------------------------------------------------

std::uint16_t Graphics::PixelAddress(std::int16_t x, std::int16_t y) {
    // Viewport coordinates become screen coordinates here. The page's start row is not added, so a
    // caller drawing on another page includes it in y, as VerticalLine and ClearPage do.
    const auto sx = static_cast<std::uint16_t>(x + origin_x_);
    const auto sy = static_cast<std::uint16_t>(y + origin_y_);
    const std::uint32_t linear = static_cast<std::uint32_t>(sy) * bytes_per_line_ + sx;
    // The upper half of the linear address is the bank, the lower half the offset in the window.
    // With 640 bytes per line, screen position (10, 200) is 128010: bank 1, offset 62474.
    const auto bank = static_cast<std::uint16_t>(linear >> 16);
    // Selecting the bank is a side effect that callers depend on: the returned offset means the
    // right byte only while this bank stays current.
    if (bank != current_bank_) CallForceBank(bank);
    return static_cast<std::uint16_t>(linear & 0xFFFF);
}

void Graphics::StoreByte(std::uint16_t offset, std::uint8_t colour, bool combine) {
    // XOR with the byte already there, so that storing the same colour a second time brings the
    // old pixel back.
    if (combine) colour ^= pc_.ReadByte(window_segment_, offset);
    pc_.WriteByte(window_segment_, offset, colour);
}

void Graphics::PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    if (clip_on_) {
        // The clip limits apply to viewport coordinates, while the test against the line length
        // uses the screen column: a pixel beyond it would land at the start of the next row.
        if (x < 0 || x > max_x_ || x + origin_x_ >= bytes_per_line_ || y < 0 || y > max_y_) {
            return;
        }
    } else if (static_cast<std::uint16_t>(x + origin_x_) >= bytes_per_line_) {
        return;
    }
    // The same address arithmetic as PixelAddress, but with the page's start row added here, so
    // callers pass y relative to the page.
    const auto sy = static_cast<std::uint16_t>(y + page_start_row_ + origin_y_);
    const auto sx = static_cast<std::uint16_t>(x + origin_x_);
    const std::uint32_t linear = static_cast<std::uint32_t>(sy) * bytes_per_line_ + sx;
    const auto bank = static_cast<std::uint16_t>(linear >> 16);
    if (bank != current_bank_) CallForceBank(bank);
    StoreByte(static_cast<std::uint16_t>(linear & 0xFFFF), colour, xor_mode_ != 0);
}

// With the zero geometry (screenHeight 0, clipping off) the limit is 0 and nothing is drawn.
void Graphics::VerticalLine(std::int16_t x, std::int16_t y, std::int16_t length,
                            std::uint8_t colour) {
    int top = y + page_start_row_;
    int len = length;
    // Rows above the first are cut from the length too: a top of -5 with length 20 leaves 15 rows
    // from row 0.
    if (top < 0) {
        len += top;
        top = 0;
    }
    const int limit = clip_on_ ? max_y_ + 1 : screen_height_;
    const int count = std::min(len, limit - top);
    if (count <= 0 || !ops_.pixel_address) return;
    // Kept in 32 bits so that stepping past the window's end shows: 65500 + 640 is 66140, which
    // becomes offset 604 in the next bank. The colour is stored as it is; the XOR mode plays no
    // part.
    std::uint32_t off = CallPixelAddress(x, static_cast<std::int16_t>(top));
    for (int i = 0; i < count; ++i) {
        pc_.WriteByte(window_segment_, static_cast<std::uint16_t>(off), colour);
        off += bytes_per_line_;
        if (off > 0xFFFF) {
            off &= 0xFFFF;
            CallNextBank();
        }
    }
}

// Clears the page's screenHeight rows from pageStartRow on, and nothing past them.
void Graphics::ClearPage() {
    if (!ops_.pixel_address) return;
    // The page's first byte, whatever the viewport origin.
    CallPixelAddress(static_cast<std::int16_t>(-origin_x_),
                     static_cast<std::int16_t>(page_start_row_ - origin_y_));
    const auto first_row = static_cast<std::uint16_t>(page_start_row_);
    // The page may begin in the middle of a bank. With 640 bytes per line, row 480 starts at
    // 307200, which is offset 45056 in its bank.
    const std::uint32_t start = (static_cast<std::uint32_t>(first_row) * bytes_per_line_) & 0xFFFF;
    const std::int64_t total =
        static_cast<std::int64_t>(std::max<std::int16_t>(screen_height_, 0)) * bytes_per_line_;
    // The first piece ends at the window's end or the page's end, whichever comes first. From
    // offset 45056 of a 64 KiB window that is at most 20480 bytes.
    const std::int64_t first = std::min<std::int64_t>(kWindowBytes - start, total);
    // A full window has a byte count too large for FillAlignDest's 16-bit parameter, so it goes to
    // FillDwords. It also needs no alignment, as it starts at offset 0.
    if (first == kWindowBytes) {
        FillDwords(0, kWindowDwords, 0);
    } else if (first > 0) {
        FillAlignDest(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(first), 0);
    }
    // Each further piece starts at offset 0 of the next bank. A page of 640 by 480 bytes starting
    // at offset 0 has 241664 bytes left after the first window: three full windows, then 45056
    // bytes.
    for (std::int64_t remaining = total - first; remaining > 0; remaining -= kWindowBytes) {
        CallNextBank();
        if (remaining >= kWindowBytes) {
            FillDwords(0, kWindowDwords, 0);
        } else {
            FillAlignDest(0, static_cast<std::uint16_t>(remaining), 0);
        }
    }
}

void Graphics::SetVesaDisplayStart(std::uint16_t row) {
    machine::VbeSetDisplayStart(pc_, 0, row);
}

// ---- palette ------------------------------------------------------------------------------------

void Graphics::WaitRetraceEnd() {
    // Waiting for the retrace bit to be set and then clear makes the return fall at the end of a
    // retrace. The second wait alone would return at once during the visible picture.
    pc_.WaitInputStatus(machine::kStatusVerticalRetrace, machine::kStatusVerticalRetrace);
    pc_.WaitInputStatus(machine::kStatusVerticalRetrace, 0);
}

void Graphics::SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                           std::uint8_t blue) {
    // The DAC takes the index first and then three data writes in the order red, green, blue;
    // changing the order would swap the components.
    pc_.Out(machine::kPortDacWriteIndex, index);
    pc_.Out(machine::kPortDacData, red);
    pc_.Out(machine::kPortDacData, green);
    pc_.Out(machine::kPortDacData, blue);
}

// Without a palette buffer (GraphicsInit returned early) the transfers do nothing.
void Graphics::ReadPalette() {
    if (!palette_buffer_) return;
    // The loop counter is a member, so it stays at 256 after a complete pass. Entry n occupies
    // bytes 3n to 3n + 2, and the buffer must hold 768 bytes.
    for (palette_entry_ = 0; palette_entry_ < kDacEntries; ++palette_entry_) {
        pc_.Out(machine::kPortDacReadIndex, static_cast<std::uint8_t>(palette_entry_));
        std::uint8_t* entry = palette_buffer_ + 3 * palette_entry_;
        entry[0] = pc_.In(machine::kPortDacData);
        entry[1] = pc_.In(machine::kPortDacData);
        entry[2] = pc_.In(machine::kPortDacData);
    }
}

void Graphics::WritePalette() {
    if (!palette_buffer_) return;
    for (palette_entry_ = 0; palette_entry_ < kDacEntries; ++palette_entry_) {
        // The index goes to the write port here, where ReadPalette uses the read port; both set it
        // anew for each entry.
        pc_.Out(machine::kPortDacWriteIndex, static_cast<std::uint8_t>(palette_entry_));
        const std::uint8_t* entry = palette_buffer_ + 3 * palette_entry_;
        pc_.Out(machine::kPortDacData, entry[0]);
        pc_.Out(machine::kPortDacData, entry[1]);
        pc_.Out(machine::kPortDacData, entry[2]);
    }
}

}  // namespace retrace::graphics
