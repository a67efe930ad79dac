// The PCX encoder's picture reader on any bytes as a PNG file: a PcxError naming the file, or a
// 320x200 picture that encodes, at its shortest and at its longest size, into files that decode
// back to the same picture. The bytes reach libpng through a file in memory, as a path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "pcx.h"
#include "png_io.h"

namespace {

using retrace::fuzz::Check;
namespace px = retrace::pcx;

// A file descriptor that lives as long as the input.
class MemoryFile {
  public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("fuzz.png", 0)) {
        Check(fd_ >= 0, "memfd_create");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd_, data + done, size - done);
            Check(n > 0, "write to the memory file");
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MemoryFile file(data, size);
    px::IndexedImage image;
    try {
        image = px::ReadIndexedPng(file.path());
    } catch (const px::PcxError& e) {
        Check(std::string(e.what()).rfind(file.path(), 0) == 0, "the error names the file");
        return 0;
    }
    Check(image.pixels.size() == px::kPixelCount, "a picture of 320x200 pixels");
    const px::SizeRange range = px::EncodedSizeRange(image);
    Check(range.minimal <= range.maximal, "a size range");
    for (const std::size_t target : {range.minimal, range.maximal}) {
        const std::vector<std::uint8_t> pcx = px::Encode(image, target);
        Check(pcx.size() == target, "encoded at the size asked for");
        Check(px::Decode(pcx) == image, "an encoded picture decodes to itself");
    }
    return 0;
}
