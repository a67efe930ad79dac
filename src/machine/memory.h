// The program's memory, by real-mode segment and offset: the BIOS data area at 0040h (ordinary
// memory), text memory at B800h and the graphics window at A000h (video memory), and the heap
// that the runtime hands out. Video memory costs time per byte or per four-byte transfer, and
// before each write the VGA draws every line whose time has passed, so that each scan line shows
// memory as it was when it was drawn. Reads outside mapped memory give FFh; writes are dropped.
//
// Calls:
//   ReadByte, WriteByte, ReadWord, WriteWord    one access (a word: two byte accesses)
//   WriteBlock, FillBlock, ReadBlock            byte by byte (REP MOVSB / STOSB): byte costs
//   WriteDwords, FillDwords, ReadDwords         four-byte transfers (REP MOVSD / STOSD); the
//                                               count is in bytes, a multiple of 4
//   HeapAlloc(bytes)                            heap memory, nullptr when the request cannot be met
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/bios_data.h"
#include "machine/config.h"
#include "machine/cpu.h"
#include "machine/scheduler.h"
#include "machine/vga.h"

namespace retrace::machine {

class Memory {
  public:
    Memory(const MachineConfig& config, Cpu& cpu, Scheduler& scheduler, Vga& vga,
           BiosDataArea& bios_data)
        : profile_(*config.profile),
          cpu_(cpu),
          scheduler_(scheduler),
          vga_(vga),
          bios_data_(bios_data),
          heap_(config.heap_bytes) {}
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset);
    void WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
    std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset);
    void WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
    void WriteBlock(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> src);
    void FillBlock(std::uint16_t segment, std::uint16_t offset, std::uint8_t value,
                   std::size_t count);
    void ReadBlock(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst);
    void WriteDwords(std::uint16_t segment, std::uint16_t offset,
                     std::span<const std::uint8_t> src);
    void FillDwords(std::uint16_t segment, std::uint16_t offset, std::uint32_t value,
                    std::size_t count);
    void ReadDwords(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst);

    std::uint8_t* HeapAlloc(std::size_t bytes);
    std::size_t heap_free() const { return heap_.size() - heap_used_; }

  private:
    std::uint8_t* Map(std::uint16_t segment, std::uint16_t offset, bool& video);
    template <typename Apply>
    void VideoTransfer(std::size_t units, Time unit_cost, Apply apply);
    template <typename PerByte>
    void VideoBytes(std::uint16_t segment, std::uint16_t offset, std::size_t units,
                    std::size_t unit_bytes, Time unit_cost, PerByte per_byte);

    const CostProfile& profile_;
    Cpu& cpu_;
    Scheduler& scheduler_;
    Vga& vga_;
    BiosDataArea& bios_data_;
    std::vector<std::uint8_t> heap_;
    std::size_t heap_used_ = 0;
};

}  // namespace retrace::machine
