/*
 * Builds a zip archive in one growing byte vector. The first pass over the entries appends each
 * local header, name and data, and keeps the header values in a Written; the second repeats those
 * values in the central directory, and the end record closes the archive. Sizes and offsets are
 * 32-bit fields, so limits are checked before the bytes that depend on them are added.
 */
#include "output/zip_writer.h"

#include <zlib.h>

#include <limits>
#include <string_view>

#include "output/output_file.h"

namespace retrace::output {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034B50;
constexpr std::uint32_t kCentralHeader = 0x02014B50;
constexpr std::uint32_t kEndOfCentral = 0x06054B50;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate, folders
constexpr std::uint16_t kStored = 0, kDeflated = 8;
// Every entry's MS-DOS date and time: the month, 1 December 1998, 00:00.
constexpr std::uint16_t kDosTime = 0;
// MS-DOS packs years since 1980 from bit 9, the month from bit 5 and the day below: 9216 + 384 + 1
// = 9601.
constexpr std::uint16_t kDosDate = ((1998 - 1980) << 9) | (12 << 5) | 1;
constexpr int kWindowBits = -15;  // a raw deflate stream, as zip keeps it
constexpr int kMemoryLevel = 9;

// Zip fields are little-endian, so the low byte goes first; bits above the sixteenth are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Deflates in a single call: deflateBound gives the worst-case size for the settings just made, so
// Z_FINISH should end the stream at once, and any other status is an error. The length is read
// before deflateEnd, which runs before the throw so that zlib's state is freed either way.
std::vector<std::uint8_t> Deflated(std::span<const std::uint8_t> bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw OutputError("zip: zlib cannot start deflating");
    }
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw OutputError("zip: zlib cannot deflate a file");
    return out;
}

// What the central directory must repeat about an entry; offset is where its local header starts
// in the archive.
struct Written {
    std::uint16_t method;
    std::uint32_t crc, compressed, size, offset;
};

// The fields the local and the central header share, from "version needed" to the name's length.
void PutCommon(std::vector<std::uint8_t>& out, const Written& w, std::string_view name) {
    Put16(out, kVersion);
    Put16(out, 0);  // no flags: sizes known, names ASCII
    Put16(out, w.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, w.crc);
    Put32(out, w.compressed);
    Put32(out, w.size);
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 0);  // extra field
}

}  // namespace

std::vector<std::uint8_t> ZipArchive(const std::vector<ZipEntry>& entries) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (entries.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw OutputError("zip: more than 65,535 files");
    }
    std::vector<std::uint8_t> out;
    std::vector<Written> written;
    for (const ZipEntry& e : entries) {
        // Tested before deflating, because the name's length has 16 bits in the header and the
        // sizes are cast to 32 bits for zlib.
        if (e.bytes.size() > kMax || e.name.size() > 0xFFFF) {
            throw OutputError("zip: " + e.name + " is too large for a zip");
        }
        const std::vector<std::uint8_t> deflated = Deflated(e.bytes);
        // A tie is stored too. An empty file deflates to a few bytes, more than its 0, so it is
        // stored.
        const bool store = deflated.size() >= e.bytes.size();
        const std::span<const std::uint8_t> data = store ? e.bytes : std::span(deflated);
        // The checksum covers the original bytes even when the deflated ones are kept. The offset
        // is taken here, before the local header is appended.
        const Written w{
            store ? kStored : kDeflated,
            static_cast<std::uint32_t>(crc32(0, e.bytes.data(), static_cast<uInt>(e.bytes.size()))),
            static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(e.bytes.size()),
            static_cast<std::uint32_t>(out.size())};
        // The 30 is the fixed part of a local header: 4 bytes of signature and 26 from PutCommon.
        // As this bounds the archive after each entry, the next entry's offset fits in 32 bits.
        if (out.size() + data.size() + e.name.size() + 30 > kMax) {
            throw OutputError("zip: the archive passes 4 GiB");
        }
        Put32(out, kLocalHeader);
        PutCommon(out, w, e.name);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), data.begin(), data.end());
        written.push_back(w);
    }
    const auto central = static_cast<std::uint32_t>(out.size());
    // Relies on written having one element per entry, in the same order. Each record takes 46
    // bytes plus the name.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Put32(out, kCentralHeader);
        Put16(out, kVersion);  // made by: MS-DOS attributes
        PutCommon(out, written[i], entries[i].name);
        Put16(out, 0);  // comment
        Put16(out, 0);  // disk
        Put16(out, 0);  // internal attributes
        Put32(out, 0);  // external attributes
        Put32(out, written[i].offset);
        out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
    }
    // The directory grew without a test in the loop, so it is checked here, before its size is
    // cast to 32 bits.
    if (out.size() > kMax) throw OutputError("zip: the archive passes 4 GiB");
    const auto count = static_cast<std::uint32_t>(entries.size());
    const auto central_size = static_cast<std::uint32_t>(out.size() - central);
    Put32(out, kEndOfCentral);
    Put16(out, 0);  // this disk
    Put16(out, 0);  // the central directory's disk
    Put16(out, count);
    Put16(out, count);
    Put32(out, central_size);
    Put32(out, central);
    Put16(out, 0);  // comment
    return out;
}

}  // namespace retrace::output
