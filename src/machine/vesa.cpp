/*
 * Answers a program's VESA BIOS calls: describes the adapter and its modes, sets a mode, and moves
 * the memory window and the display start. Service picks the function by AL; the handler takes its
 * inputs from the registers, fills the caller's block or changes the Vga, and leaves its status in
 * AX. Window and start calls succeed only while a banked mode is set. Writes into the caller's
 * block are bounds-checked, so a short block gets as much as fits.
 */
#include "machine/vesa.h"

#include <algorithm>
#include <string_view>

namespace retrace::machine {
namespace {

constexpr std::uint8_t kWindowSet = 0;
constexpr std::uint8_t kWindowGet = 1;
constexpr std::uint8_t kWindowA = 0;
constexpr std::uint8_t kStartSet = 0x00;
constexpr std::uint8_t kStartGet = 0x01;
constexpr std::uint8_t kStartSetInRetrace = 0x80;
constexpr std::uint16_t kOemRevision = 0x0100;
constexpr std::uint16_t kCharCellWidth = 8;
constexpr std::uint16_t kCharCellHeight = 16;
constexpr std::uint32_t kMemoryBlock = 64 * 1024;
// Where a VBE 1.x caller's pointers lead: the strings in the video BIOS ROM.
constexpr std::uint16_t kRomSegment = 0xC000;
constexpr std::uint16_t kRomOemString = 0x0180;
constexpr std::uint16_t kRomVendorName = 0x01A0;
constexpr std::uint16_t kRomProductName = 0x01B0;
constexpr std::uint16_t kRomProductRevision = 0x01D0;
constexpr std::string_view kOemString = "Retrace virtual SVGA, VBE 2.0";
constexpr std::string_view kVendorName = "Retrace";
constexpr std::string_view kProductName = "Virtual SVGA 2M";
constexpr std::string_view kProductRevision = "1.0";
constexpr std::string_view kRequestSignature = "VBE2";
constexpr std::string_view kReplySignature = "VESA";

// Little-endian, as real-mode programs read it. A word that would cross the end of the block is
// left out whole.
void Put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    if (at + 2 > b.size()) return;
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}

void Put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Writes a zero-terminated string at `at` and returns the offset after it.
std::size_t PutString(std::span<std::uint8_t> b, std::size_t at, std::string_view s) {
    // The offset moves on even past the end of the block, so the result tells where the next
    // string would go whether or not this one fitted.
    for (char c : s) {
        if (at < b.size()) b[at] = static_cast<std::uint8_t>(c);
        ++at;
    }
    if (at < b.size()) b[at] = 0;
    return at + 1;
}

// Segment in the high word: C000h and 0180h give C0000180h, which Put32 stores offset first, as a
// real-mode far pointer is laid out.
std::uint32_t FarPointer(std::uint16_t segment, std::uint16_t offset) {
    return static_cast<std::uint32_t>(segment) << 16 | offset;
}

const VesaModeSpec* FindMode(std::uint16_t number) {
    for (const VesaModeSpec& m : kVesaModes) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

}  // namespace

// set_vga_mode must act on this same Vga: SetMode reads vga_.mode() after the call to learn
// whether the mode was taken.
VesaBios::VesaBios(Vga& vga, std::function<void(std::uint8_t)> set_vga_mode)
    : vga_(vga), set_vga_mode_(std::move(set_vga_mode)) {}

void VesaBios::Service(Regs& r, std::span<std::uint8_t> es_di) {
    switch (r.al()) {
        case kVbeControllerInfo:
            ControllerInfo(r, es_di);
            break;
        case kVbeModeInfo:
            ModeInfo(r, es_di);
            break;
        case kVbeSetMode:
            SetMode(r);
            break;
        case kVbeCurrentMode:
            r.bx = vga_.mode();
            r.ax = kVbeSuccess;
            break;
        case kVbeWindowControl:
            WindowControl(r);
            break;
        case kVbeDisplayStart:
            DisplayStart(r);
            break;
        default:
            break;  // not supported: AX comes back unchanged, AL is not 4Fh
    }
}

// A caller that puts "VBE2" at the start asks for the 512-byte block of VBE 2.0, with the mode
// list and the strings inside the caller's own block; the pointers then address ES:DI.
void VesaBios::ControllerInfo(Regs& r, std::span<std::uint8_t> block) {
    // Read before the fill below wipes the caller's signature. A block shorter than four bytes
    // counts as a VBE 1.x request.
    const bool vbe2 = block.size() >= kRequestSignature.size() &&
                      std::equal(kRequestSignature.begin(), kRequestSignature.end(), block.begin());
    // Clearing 512 bytes for a VBE 1.x caller could overwrite what it keeps behind its 256.
    const std::size_t size = std::min(block.size(), vbe2 ? kVbeInfoSize : kVbe1InfoSize);
    std::span<std::uint8_t> b = block.first(size);
    std::fill(b.begin(), b.end(), 0);
    for (std::size_t i = 0; i < kReplySignature.size() && i < b.size(); ++i) {
        b[kVbeInfoSignature + i] = static_cast<std::uint8_t>(kReplySignature[i]);
    }
    Put16(b, kVbeInfoVersion, kVbeVersion);
    Put32(b, kVbeInfoCapabilities, 0);
    Put16(b, kVbeInfoTotalMemory, static_cast<std::uint16_t>(kVesaMemorySize / kMemoryBlock));
    Put16(b, kVbeInfoOemRevision, kOemRevision);

    std::size_t at = kVbeInfoReserved;
    // The list lies in the caller's block for VBE 1.x requests too, so its pointer is ES:DI plus
    // the offset, cut to 16 bits because a real-mode offset wraps within its segment.
    Put32(b, kVbeInfoModeList, FarPointer(r.es, static_cast<std::uint16_t>(r.di + at)));
    for (const VesaModeSpec& m : kVesaModes) {
        Put16(b, at, m.number);
        at += 2;
    }
    Put16(b, at, kVbeModeListEnd);

    if (vbe2) {
        // Stores the pointer before the string, because PutString moves the offset on to the byte
        // after the terminator, where the next string goes.
        auto place = [&](std::size_t field, std::size_t& where, std::string_view s) {
            Put32(b, field, FarPointer(r.es, static_cast<std::uint16_t>(r.di + where)));
            where = PutString(b, where, s);
        };
        std::size_t text = kVbeInfoOemData;
        place(kVbeInfoOemString, text, kOemString);
        place(kVbeInfoVendorName, text, kVendorName);
        place(kVbeInfoProductName, text, kProductName);
        place(kVbeInfoProductRevision, text, kProductRevision);
    } else {
        Put32(b, kVbeInfoOemString, FarPointer(kRomSegment, kRomOemString));
        Put32(b, kVbeInfoVendorName, FarPointer(kRomSegment, kRomVendorName));
        Put32(b, kVbeInfoProductName, FarPointer(kRomSegment, kRomProductName));
        Put32(b, kVbeInfoProductRevision, FarPointer(kRomSegment, kRomProductRevision));
    }
    r.ax = kVbeSuccess;
}

void VesaBios::ModeInfo(Regs& r, std::span<std::uint8_t> block) {
    // The mask drops the flag bits that share the register with the mode number. An unknown mode
    // fails before the block is touched.
    const VesaModeSpec* m = FindMode(r.cx & kVbeModeNumberMask);
    if (!m) {
        r.ax = kVbeFailed;
        return;
    }
    std::span<std::uint8_t> b = block.first(std::min(block.size(), kVbeModeInfoSize));
    std::fill(b.begin(), b.end(), 0);
    const std::uint32_t page = static_cast<std::uint32_t>(m->width) * m->height;
    auto put8 = [&](std::size_t at, std::uint8_t v) {
        if (at < b.size()) b[at] = v;
    };
    Put16(b, kModeInfoAttributes, kModeAttributes);
    put8(kModeInfoWindowAAttributes, kWindowAttributes);
    put8(kModeInfoWindowBAttributes, 0);
    Put16(b, kModeInfoGranularity, kVbeWindowGranularity / 1024);
    Put16(b, kModeInfoWindowSize, kVbeWindowSize / 1024);
    Put16(b, kModeInfoWindowASegment, kVbeWindowSegment);
    Put16(b, kModeInfoWindowBSegment, 0);
    Put32(b, kModeInfoWindowFunction, kVbeWindowFunctionAddress);
    Put16(b, kModeInfoBytesPerLine, m->width);
    Put16(b, kModeInfoWidth, m->width);
    Put16(b, kModeInfoHeight, m->height);
    put8(kModeInfoCharWidth, kCharCellWidth);
    put8(kModeInfoCharHeight, kCharCellHeight);
    put8(kModeInfoPlanes, 1);
    put8(kModeInfoBitsPerPixel, 8);
    put8(kModeInfoBanks, 1);
    put8(kModeInfoMemoryModel, kMemoryModelPackedPixel);
    put8(kModeInfoBankSize, 0);
    // The field holds the number of pages beyond the first, so a memory that fits just one gives
    // 0. Every mode in the table must fit at least once, or the subtraction wraps.
    put8(kModeInfoImagePages, static_cast<std::uint8_t>(kVesaMemorySize / page - 1));
    put8(kModeInfoReserved, 1);
    r.ax = kVbeSuccess;
}

void VesaBios::SetMode(Regs& r) {
    const std::uint16_t number = r.bx & kVbeModeNumberMask;
    if (r.bx & kVbeModeLinear) {
        r.ax = kVbeFailed;
        return;
    }
    if (number < kFirstVesaMode) {
        const auto vga_mode = static_cast<std::uint8_t>(number);
        // The callback returns nothing, so success is judged by the mode the Vga is in afterwards.
        // The keep-memory bit is not passed on here.
        set_vga_mode_(vga_mode);
        r.ax = vga_.mode() == vga_mode ? kVbeSuccess : kVbeFailed;
        return;
    }
    const VesaModeSpec* m = FindMode(number);
    if (!m) {
        r.ax = kVbeFailed;
        return;
    }
    // The last field is the pitch, equal to the width at one byte per pixel, so rows follow each
    // other in memory without padding.
    vga_.SetBankedMode(BankedMode{m->number, m->width, m->height, m->width},
                       !(r.bx & kVbeModeKeepMemory));
    r.ax = kVbeSuccess;
}

// Window A is the only window, readable and writable. Any position is taken; a window that
// lies past the end of the memory reads FFh and drops writes.
void VesaBios::WindowControl(Regs& r) {
    if (!vga_.banked() || r.bl() != kWindowA) {
        r.ax = kVbeFailed;
        return;
    }
    switch (r.bh()) {
        case kWindowSet:
            vga_.SetWindowBase(static_cast<std::uint32_t>(r.dx) * kVbeWindowGranularity);
            // Counts position changes only, whether by int 10h or the far call; reading the
            // position leaves it alone.
            ++window_moves_;
            break;
        case kWindowGet:
            r.dx = static_cast<std::uint16_t>(vga_.window_base() / kVbeWindowGranularity);
            break;
        default:
            r.ax = kVbeFailed;
            return;
    }
    r.ax = kVbeSuccess;
}

void VesaBios::DisplayStart(Regs& r) {
    if (!vga_.banked()) {
        r.ax = kVbeFailed;
        return;
    }
    const std::uint32_t pitch = vga_.banked_mode().bytes_per_line;
    switch (r.bl()) {
        case kStartSet:
        case kStartSetInRetrace: {
            // Byte offset of the first pixel: in mode 101h DX = 480 and CX = 0 give 480 * 640 =
            // 307,200, the page after the first.
            const std::uint32_t start = static_cast<std::uint32_t>(r.dx) * pitch + r.cx;
            if (r.cx >= pitch || start >= kVesaMemorySize) {
                r.ax = kVbeFailed;
                return;
            }
            // Both set functions end here alike: the Vga takes up the new start at vertical
            // retrace, so neither changes the frame being drawn.
            vga_.SetBankedStart(start);
            break;
        }
        case kStartGet:
            r.set_bh(0);
            r.cx = static_cast<std::uint16_t>(vga_.banked_start() % pitch);
            r.dx = static_cast<std::uint16_t>(vga_.banked_start() / pitch);
            break;
        default:
            r.ax = kVbeFailed;
            return;
    }
    r.ax = kVbeSuccess;
}

}  // namespace retrace::machine
