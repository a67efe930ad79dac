// Reader for the PC Screen Font files of the Linux console (PSF1 and PSF2, usually gzipped), with
// their Unicode tables, so that glyphs can be looked up by code point.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace retrace::psf {

struct Font {
    int width = 0;                                  // pixels per glyph row
    int height = 0;                                 // rows per glyph
    int bytes_per_row = 0;                          // (width + 7) / 8
    std::vector<std::vector<std::uint8_t>> glyphs;  // each bytes_per_row * height bytes
    std::map<char32_t, int> by_unicode;             // code point -> glyph index

    // The glyph drawn for a code point, or nullptr when the font has none.
    const std::vector<std::uint8_t>* Find(char32_t cp) const;
};

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a .psf or .psf.gz file; throws Error with the file name and the reason.
Font Load(const std::string& path);
// Parses the bytes of an uncompressed PSF file.
Font Parse(const std::vector<std::uint8_t>& bytes, const std::string& name);

}  // namespace retrace::psf
