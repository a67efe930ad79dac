#include "machine/memory.h"

#include <algorithm>

namespace retrace::machine {
namespace {

// What a read finds where nothing is mapped: the floating data bus.
constexpr std::uint8_t kUnmapped = 0xFF;
// REP MOVSD / STOSD move four bytes a transfer.
constexpr std::size_t kDword = 4;

}  // namespace

std::uint8_t* Memory::Map(std::uint16_t segment, std::uint16_t offset, bool& video) {
    video = false;
    switch (segment) {
        case kSegBiosData:
            return bios_data_.at(offset);
        case kSegText:
            video = true;
            return offset < kTextMemorySize ? &vga_.text_memory()[offset] : nullptr;
        case kSegGraphics:
            video = true;
            return vga_.GraphicsWindowByte(offset);
        default:
            return nullptr;
    }
}

std::uint8_t Memory::ReadByte(std::uint16_t segment, std::uint16_t offset) {
    bool video;
    const std::uint8_t* p = Map(segment, offset, video);
    if (!video) {
        scheduler_.Count();
        return p ? *p : kUnmapped;
    }
    const std::uint8_t v = p ? *p : kUnmapped;
    cpu_.Charge(profile_.video_byte);
    return v;
}

void Memory::WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    bool video;
    std::uint8_t* p = Map(segment, offset, video);
    if (!video) {
        scheduler_.Count();
        if (p) *p = value;
        return;
    }
    vga_.CatchUp(scheduler_.now());
    if (p) *p = value;
    vga_.Touch();
    cpu_.Charge(profile_.video_byte);
}

std::uint16_t Memory::ReadWord(std::uint16_t segment, std::uint16_t offset) {
    const std::uint8_t lo = ReadByte(segment, offset);
    const auto word = static_cast<std::uint16_t>(lo | ReadByte(segment, offset + 1) << 8);
    // A program that reads the buffer's tail word to compare it with the head looks for a key
    // without the BIOS; the same look as an empty int 16h poll when the two are equal.
    if (segment == kSegBiosData && offset == kBdaKeyboardTail &&
        bios_data_.word(kBdaKeyboardHead) == word) {
        cpu_.NoteKeyboardPolled();
    }
    return word;
}

void Memory::WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    WriteByte(segment, offset, value & 0xFF);
    WriteByte(segment, offset + 1, value >> 8);
}

// Moves `units` transfers of unit_cost each, in runs that end at the next moment the beam draws
// a line or an event falls due, so that every line shows memory as it was when it was drawn.
template <typename Apply>
void Memory::VideoTransfer(std::size_t units, Time unit_cost, Apply apply) {
    std::size_t done = 0;
    while (done < units) {
        vga_.CatchUp(scheduler_.now());
        std::size_t run = units - done;
        if (unit_cost > 0) {
            const Time now = scheduler_.now();
            const Time horizon = std::min(vga_.NextStatusChange(now), scheduler_.next_event());
            const std::int64_t fit = (horizon - now + unit_cost - 1) / unit_cost;
            run = std::min<std::size_t>(run,
                                        static_cast<std::size_t>(std::max<std::int64_t>(1, fit)));
        }
        apply(done, run);
        vga_.Touch();
        done += run;
        scheduler_.Count(run - 1);
        cpu_.Charge(static_cast<Time>(run) * unit_cost);
    }
}

// `units` transfers of unit_bytes each from segment:offset on; per_byte(i, p) moves byte i of
// the run, p its place in memory (nullptr past the end of what is mapped).
template <typename PerByte>
void Memory::VideoBytes(std::uint16_t segment, std::uint16_t offset, std::size_t units,
                        std::size_t unit_bytes, Time unit_cost, PerByte per_byte) {
    VideoTransfer(units, unit_cost, [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at * unit_bytes; i < (at + n) * unit_bytes; ++i) {
            bool v;
            per_byte(i, Map(segment, static_cast<std::uint16_t>(offset + i), v));
        }
    });
}

void Memory::WriteBlock(std::uint16_t segment, std::uint16_t offset,
                        std::span<const std::uint8_t> src) {
    bool video;
    if (!Map(segment, offset, video) && !video) return;
    if (!video) {
        for (std::size_t i = 0; i < src.size(); ++i) WriteByte(segment, offset + i, src[i]);
        return;
    }
    VideoBytes(segment, offset, src.size(), 1, profile_.video_byte,
               [&](std::size_t i, std::uint8_t* p) {
                   if (p) *p = src[i];
               });
}

void Memory::FillBlock(std::uint16_t segment, std::uint16_t offset, std::uint8_t value,
                       std::size_t count) {
    bool video;
    Map(segment, offset, video);
    if (!video) {
        for (std::size_t i = 0; i < count; ++i) WriteByte(segment, offset + i, value);
        return;
    }
    VideoBytes(segment, offset, count, 1, profile_.video_byte, [&](std::size_t, std::uint8_t* p) {
        if (p) *p = value;
    });
}

void Memory::ReadBlock(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst) {
    bool video;
    Map(segment, offset, video);
    if (!video) {
        for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = ReadByte(segment, offset + i);
        return;
    }
    VideoBytes(segment, offset, dst.size(), 1, profile_.video_byte,
               [&](std::size_t i, std::uint8_t* p) { dst[i] = p ? *p : kUnmapped; });
}

void Memory::WriteDwords(std::uint16_t segment, std::uint16_t offset,
                         std::span<const std::uint8_t> src) {
    bool video;
    Map(segment, offset, video);
    if (!video) return WriteBlock(segment, offset, src);
    VideoBytes(segment, offset, src.size() / kDword, kDword, profile_.video_dword,
               [&](std::size_t i, std::uint8_t* p) {
                   if (p) *p = src[i];
               });
}

void Memory::FillDwords(std::uint16_t segment, std::uint16_t offset, std::uint32_t value,
                        std::size_t count) {
    bool video;
    Map(segment, offset, video);
    const std::size_t units = count / kDword;
    auto byte_of = [value](std::size_t i) {
        return static_cast<std::uint8_t>(value >> (8 * (i % kDword)));
    };
    if (!video) {
        for (std::size_t i = 0; i < units * kDword; ++i) WriteByte(segment, offset + i, byte_of(i));
        return;
    }
    VideoBytes(segment, offset, units, kDword, profile_.video_dword,
               [&](std::size_t i, std::uint8_t* p) {
                   if (p) *p = byte_of(i);
               });
}

void Memory::ReadDwords(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst) {
    bool video;
    Map(segment, offset, video);
    if (!video) return ReadBlock(segment, offset, dst);
    VideoBytes(segment, offset, dst.size() / kDword, kDword, profile_.video_dword,
               [&](std::size_t i, std::uint8_t* p) { dst[i] = p ? *p : kUnmapped; });
}

std::uint8_t* Memory::HeapAlloc(std::size_t bytes) {
    scheduler_.Count();
    // The heap hands out memory in 8-byte paragraphs of its own, as the runtime's allocator does.
    const std::size_t rounded = (bytes + 7) & ~std::size_t{7};
    if (rounded > heap_.size() - heap_used_) return nullptr;
    std::uint8_t* p = heap_.data() + heap_used_;
    heap_used_ += rounded;
    return p;
}

}  // namespace retrace::machine
