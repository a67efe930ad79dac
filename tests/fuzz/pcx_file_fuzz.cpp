// The PCX tool's own decoder (its preview reads pictures back) on any bytes: a PcxError, or a
// picture that the encoder stores again in exactly as many bytes, decoding to the same picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "pcx.h"

using retrace::fuzz::Check;
namespace px = retrace::pcx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    px::IndexedImage image;
    try {
        image = px::Decode(file);
    } catch (const px::PcxError&) {
        return 0;
    }
    // The file is itself an encoding that Decode accepts: its size lies in the encoder's range.
    const px::SizeRange range = px::EncodedSizeRange(image);
    Check(range.minimal <= size && size <= range.maximal, "a decoded file's size is in range");
    const std::vector<std::uint8_t> again = px::Encode(image, size);
    Check(again.size() == size, "re-encoded at the file's size");
    Check(px::Decode(again) == image, "the re-encoded picture decodes to itself");
    return 0;
}
