/*
 * Writes output so that a regular file appears at its path whole or not at all. AtomicFile
 * collects the bytes under a temporary name; Commit renames it into place, and destruction without
 * Commit removes it. Devices and pipes cannot be replaced like that and are written directly. A
 * PNG is encoded in memory and written in one go, while a WAV begins with a blank header that
 * Finish must fill in once the length is known.
 */
#include "host/output_files.h"

#include <png.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace retrace::host {
namespace {

// Call this right after the failure, before another library call can change errno.
std::string Reason() {
    return std::strerror(errno);
}

// Stores the low 16 bits, low byte first, whatever the processor's byte order: 0xAC44 becomes 44
// AC. Higher bits are dropped.
void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

constexpr std::size_t kWavHeaderSize = 44;
// The RIFF size field counts 36 header bytes besides the data, in 32 bits.
constexpr std::uint64_t kMaxWavData = 0xFFFFFFFFull - 36;

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    // Through a symbolic link (/dev/stdout, a link to a file) the file it names is meant: the
    // rename must replace that file, never the link.
    std::string target = path_;
    std::error_code failed;
    if (std::filesystem::is_symlink(path_, failed)) {
        const auto resolved = std::filesystem::weakly_canonical(path_, failed);
        if (failed) throw OutputError("cannot write " + path_ + ": " + failed.message());
        target = resolved.string();
    }
    // The temporary sits in the target's own folder because rename cannot move a file to another
    // file system.
    temp_ = target + ".part";
    struct stat st {};
    // For a path that does not exist yet stat fails, which leaves in_place_ false and selects the
    // temporary.
    in_place_ = ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (in_place_ && S_ISDIR(st.st_mode)) {
        throw OutputError("cannot write " + path_ + ": it is a folder");
    }
    target_ = target;
    file_ = std::fopen(in_place_ ? target_.c_str() : temp_.c_str(), "wb");
    if (!file_) throw OutputError("cannot write " + path_ + ": " + Reason());
}

AtomicFile::~AtomicFile() {
    if (file_) {
        std::fclose(file_);
        // Written in place, there is no temporary to remove.
        if (!in_place_) std::remove(temp_.c_str());
    }
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (size && std::fwrite(data, 1, size, file_) != size) {
        throw OutputError("cannot write " + path_ + ": " + Reason());
    }
}

void AtomicFile::Seek(long offset) {
    if (in_place_) throw OutputError("cannot write " + path_ + ": it must be a regular file");
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        throw OutputError("cannot write " + path_ + ": " + Reason());
    }
}

void AtomicFile::Commit() {
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    // fclose gives up the handle even when it fails, so the pointer is cleared before anything can
    // throw; otherwise the destructor would close it again.
    file_ = nullptr;
    if (in_place_) {
        if (!flushed || !closed) throw OutputError("cannot write " + path_ + ": " + Reason());
        return;
    }
    if (!flushed || !closed || std::rename(temp_.c_str(), target_.c_str()) != 0) {
        // The reason is saved first, as remove may change errno.
        const std::string why = Reason();
        std::remove(temp_.c_str());
        throw OutputError("cannot write " + path_ + ": " + why);
    }
}

void CheckWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A picture needs a file of its own: a device or pipe would take a partial one.
        throw OutputError("cannot write " + path + ": not a regular file");
    }
    // Only the temporary is created, so a picture already at the path is left as it is.
    AtomicFile probe(path);  // removed again by its destructor
}

void WritePng(const std::string& path, int width, int height,
              std::span<const std::uint32_t> pixels) {
    // Opened before the encoding, so a path that cannot be written fails before that work is done.
    AtomicFile out(path);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // Missing pixels stay black, since the buffer starts as zeros; surplus ones are ignored.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height && i < pixels.size();
         ++i) {
        rgb[i * 3] = (pixels[i] >> 16) & 0xFF;
        rgb[i * 3 + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = pixels[i] & 0xFF;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw OutputError("cannot write " + path + ": out of memory");
    }
    std::vector<std::uint8_t> encoded;
    // libpng reports an error by jumping back here, and setjmp then returns a second time with a
    // non-zero value. The vectors are declared above this point, so the jump does not skip their
    // destructors.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw OutputError("cannot write " + path + ": PNG encoder failed");
    }
    png_set_write_fn(
        png, &encoded,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    out.Write(encoded.data(), encoded.size());
    out.Commit();
}

WavWriter::WavWriter(const std::string& path, int sample_rate) : file_(path), rate_(sample_rate) {
    if (file_.in_place()) {
        throw OutputError("cannot write " + path +
                          ": a WAV needs a regular file (its header is written last)");
    }
    // Keeps the first 44 bytes free; Finish goes back to offset 0 and writes the real header over
    // them.
    std::uint8_t header[kWavHeaderSize] = {};
    file_.Write(header, sizeof header);
}

void WavWriter::Append(std::span<const std::int16_t> interleaved) {
    std::vector<std::uint8_t> bytes(interleaved.size() * 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        PutLe16(&bytes[i * 2], static_cast<std::uint16_t>(interleaved[i]));
    }
    // Tested before the write, so that 36 + bytes_ in the header still fits 32 bits.
    if (bytes_ + bytes.size() > kMaxWavData) {
        throw OutputError("cannot write " + file_.path() +
                          ": the sound passes the 4 GiB a WAV file can hold");
    }
    file_.Write(bytes.data(), bytes.size());
    bytes_ += bytes.size();
}

void WavWriter::Finish() {
    constexpr int kChannels = 2, kBits = 16;
    std::uint8_t h[kWavHeaderSize];
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, static_cast<std::uint32_t>(36 + bytes_));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // The length of the format block, which fills offsets 20 to 35.
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);  // PCM
    PutLe16(h + 22, kChannels);
    PutLe32(h + 24, static_cast<std::uint32_t>(rate_));
    // Bytes per second: at a rate of 44100, two channels of 16 bits make 176400. The next field is
    // one sample of both channels, 4 bytes.
    PutLe32(h + 28, static_cast<std::uint32_t>(rate_ * kChannels * kBits / 8));
    PutLe16(h + 32, kChannels * kBits / 8);
    PutLe16(h + 34, kBits);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, static_cast<std::uint32_t>(bytes_));
    file_.Seek(0);
    file_.Write(h, sizeof h);
    file_.Commit();
}

}  // namespace retrace::host
