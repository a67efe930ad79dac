# Writes the C++ source of formats/vga_web_font.h: the bytes of WOFF2 and of LICENCE.
# cmake -DWOFF2=font.woff2 -DLICENCE=copyright -DOUT=web_font_data.cpp -P embed_web_font.cmake
function(bytes_of file out)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()
bytes_of(${WOFF2} font)
bytes_of(${LICENCE} licence)
file(WRITE ${OUT}.tmp
"// Written by embed_web_font.cmake at build time; see formats/vga_web_font.h.
#include \"formats/vga_web_font.h\"

namespace retrace::vgafont {
namespace {
constexpr std::uint8_t kFont[] = {
${font}};
constexpr std::uint8_t kLicence[] = {
${licence}};
}  // namespace

std::span<const std::uint8_t> WebFont() { return kFont; }
std::string_view WebFontLicence() {
    return {reinterpret_cast<const char*>(kLicence), sizeof kLicence};
}

}  // namespace retrace::vgafont
")
file(RENAME ${OUT}.tmp ${OUT})
