// Bytes as a message shows them: control characters (C0, DEL and C1) and bytes that are no
// UTF-8 as \xNN, so that no file name or script reaches a terminal as commands. Header-only:
// every reader that quotes its input uses it, whatever it links.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace retrace::output {

// The length of the UTF-8 sequence at the start of `bytes`, 0 when it is not well formed or
// encodes a C1 control (U+0080 to U+009F), which a terminal would obey.
inline std::size_t Utf8Character(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || bytes.size() < length) return 0;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code <= 0x9F ? 0 : length;
}

inline std::string Printable(std::string_view bytes) {
    constexpr unsigned char kFirstPrintable = 0x20, kDelete = 0x7F;
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = byte < 0x80 ? 1 : Utf8Character(bytes.substr(i));
        if (byte < kFirstPrintable || byte == kDelete || length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace retrace::output
