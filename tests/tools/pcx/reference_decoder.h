// The test's own reading of a 256-colour PCX file, written straight from the format and sharing
// nothing with the encoder: expand the codes until 64,000 pixels, skip the marker, take 768
// palette bytes. It also walks the codes to report the properties the stored pictures promise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace retrace::pcx::testing {

struct Decoded {
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 768> palette{};  // 8-bit components
    std::uint8_t marker = 0;
    std::size_t bytes_used = 0;  // header, codes, marker and palette
};

// Expands the codes of `file`; nullopt if the file ends before 64,000 pixels, a marker and
// a palette.
inline std::optional<Decoded> Decode(const std::vector<std::uint8_t>& file) {
    constexpr std::size_t kPixels = 64000;
    Decoded d;
    std::size_t at = 128;
    while (d.pixels.size() < kPixels) {
        if (at >= file.size()) return std::nullopt;
        const std::uint8_t b = file[at++];
        if ((b & 0xC0) == 0xC0) {
            if (at >= file.size()) return std::nullopt;
            const std::uint8_t v = file[at++];
            for (int n = 0; n < (b & 0x3F); ++n) d.pixels.push_back(v);
        } else {
            d.pixels.push_back(b);
        }
    }
    if (d.pixels.size() != kPixels || at + 1 + 768 > file.size()) return std::nullopt;
    d.marker = file[at++];
    for (std::size_t i = 0; i < 768; ++i) d.palette[i] = file[at++];
    d.bytes_used = at;
    return d;
}

// The first broken promise of the codes, or an empty string: no run of count 0, no run across
// the end of a row, no value C0h or above stored bare.
inline std::string CodeFault(const std::vector<std::uint8_t>& file) {
    std::size_t at = 128;
    std::size_t pixel = 0;
    while (pixel < 64000 && at < file.size()) {
        const std::uint8_t b = file[at];
        if ((b & 0xC0) == 0xC0) {
            const std::size_t n = b & 0x3F;
            if (n == 0) return "run of count 0 at byte " + std::to_string(at);
            if (pixel / 320 != (pixel + n - 1) / 320) {
                return "run across a row end at byte " + std::to_string(at);
            }
            pixel += n;
            at += 2;
        } else {
            ++pixel;
            ++at;
        }
    }
    return pixel == 64000 ? "" : "codes end early";
}

struct CodeCounts {
    std::size_t bare = 0;         // pixels stored alone
    std::size_t runs_of_one = 0;  // C1h xx
    std::size_t longer_runs = 0;
};

inline CodeCounts CountCodes(const std::vector<std::uint8_t>& file) {
    CodeCounts c;
    std::size_t at = 128;
    std::size_t pixel = 0;
    while (pixel < 64000) {
        const std::uint8_t b = file[at];
        if ((b & 0xC0) == 0xC0) {
            const std::size_t n = b & 0x3F;
            (n == 1 ? c.runs_of_one : c.longer_runs) += 1;
            pixel += n;
            at += 2;
        } else {
            ++c.bare;
            ++pixel;
            ++at;
        }
    }
    return c;
}

}  // namespace retrace::pcx::testing
