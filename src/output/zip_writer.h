// Zip archives made in memory, the same bytes for the same files on every run: each file deflated
// by zlib (stored where that would not make it smaller), every entry dated the same fixed moment,
// no extra fields, no comments. Read by any unzip.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace retrace::output {

struct ZipEntry {
    std::string name;  // '/' between folders, as unzip makes them
    std::span<const std::uint8_t> bytes;
};

// The archive's bytes, its entries in the order given. Throws OutputError for an archive past
// what a zip without its 64-bit extension holds (4 GiB, 65,535 entries).
std::vector<std::uint8_t> ZipArchive(const std::vector<ZipEntry>& entries);

}  // namespace retrace::output
