// The CRC-32 of a frame's RGB bytes, row after row, the value zlib's crc32 gives for the whole
// frame, computed from a CRC of each row: a row is read only when its content is new (the
// machine names each row's content, so a row that stays, or moves up or down the screen, keeps
// its CRC), and the rows' CRCs are joined by a table that appends a row's worth of zero bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/vga.h"

namespace retrace::host {

class FrameChecksum {
  public:
    // Every frame of the run in turn (an unchanged frame has the CRC of the one before); each
    // must have pixels.
    std::uint32_t Of(const machine::Frame& frame);

  private:
    struct Known {
        std::uint64_t id = 0;  // the machine's row ids start at 1
        std::uint32_t crc = 0;
    };
    static constexpr std::size_t kKnownRows = 4096;  // a power of two

    std::uint32_t RowCrc(std::span<const std::uint32_t> row);
    void StartShape(int width, int height);

    int width_ = 0, height_ = 0;
    std::optional<std::uint32_t> crc_;       // of the newest frame
    std::vector<std::uint64_t> summed_ids_;  // the ids of the rows row_crcs_ was taken from
    std::vector<std::uint32_t> row_crcs_;
    std::vector<std::uint32_t> crc_through_;  // the frame's CRC up to and with each row
    std::vector<Known> known_ = std::vector<Known>(kKnownRows);  // by id modulo their number
    // CRC register to CRC register over a row's length of zero bytes, a byte of it at a time.
    std::array<std::array<std::uint32_t, 256>, 4> append_row_{};
    std::vector<std::uint8_t> rgb_;
#if defined(__x86_64__) || defined(__i386__)
    bool shuffle_ = __builtin_cpu_supports("avx2");
#endif
};

}  // namespace retrace::host
