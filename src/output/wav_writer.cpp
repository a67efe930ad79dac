/*
 * Streams 16-bit sound into a WAV whose length is not known until the end. The constructor writes
 * a 44-byte header, Append adds samples and counts their bytes in bytes_, and Finish must come
 * last: it commits the file and, unless the output is in place, first puts the true sizes over the
 * provisional header.
 */
#include "output/wav_writer.h"

#include <array>
#include <cstring>
#include <vector>

namespace retrace::output {
namespace {

constexpr std::size_t kHeaderSize = 44;
constexpr std::uint32_t kRiffOverhead = 36;  // header bytes the RIFF size counts besides the data
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr int kBitsPerSample = 16;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint32_t kFormatChunkSize = 16;

// Stores the low byte first whatever the host's byte order, and drops bits above the lowest 16.
void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

// Fills the header by fixed offsets. For stereo at 44100 Hz, block is 2 * 16 / 8 = 4 bytes a frame
// and the byte rate is 44100 * 4 = 176400.
std::array<std::uint8_t, kHeaderSize> Header(int rate, int channels, std::uint32_t riff_size,
                                             std::uint32_t data_size) {
    const int block = channels * kBitsPerSample / 8;
    std::array<std::uint8_t, kHeaderSize> h{};
    std::memcpy(h.data(), "RIFF", 4);
    PutLe32(h.data() + 4, riff_size);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    PutLe32(h.data() + 16, kFormatChunkSize);
    PutLe16(h.data() + 20, kFormatPcm);
    PutLe16(h.data() + 22, static_cast<std::uint32_t>(channels));
    PutLe32(h.data() + 24, static_cast<std::uint32_t>(rate));
    PutLe32(h.data() + 28, static_cast<std::uint32_t>(rate * block));
    PutLe16(h.data() + 32, static_cast<std::uint32_t>(block));
    PutLe16(h.data() + 34, kBitsPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    PutLe32(h.data() + 40, data_size);
    return h;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int sample_rate, int channels)
    : file_(path), rate_(sample_rate), channels_(channels) {
    // In place the final header goes first; in a file it is written over this one at Finish.
    const auto header = file_.in_place() ? Header(rate_, channels_, kUnknownLength, kUnknownLength)
                                         : Header(rate_, channels_, 0, 0);
    file_.Write(header.data(), header.size());
}

void WavWriter::Append(std::span<const std::int16_t> interleaved) {
    std::vector<std::uint8_t> bytes(interleaved.size() * 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
        PutLe16(&bytes[i * 2], static_cast<std::uint16_t>(interleaved[i]));
    }
    // The sum is taken in 64 bits, so it can exceed the 32-bit limit without wrapping.
    if (bytes_ + bytes.size() > kMaxWavData) {
        throw OutputError("cannot write " + file_.path() +
                          ": the sound passes the 4 GiB a WAV file can hold");
    }
    file_.Write(bytes.data(), bytes.size());
    bytes_ += bytes.size();
}

void WavWriter::Finish() {
    if (!file_.in_place()) {
        // Append has kept bytes_ within kMaxWavData, so the cast loses nothing and adding 36
        // cannot wrap. 1000 stereo frames make 4000 data bytes and a RIFF size of 4036.
        const auto data = static_cast<std::uint32_t>(bytes_);
        const auto header = Header(rate_, channels_, kRiffOverhead + data, data);
        file_.Seek(0);
        file_.Write(header.data(), header.size());
    }
    file_.Commit();
}

}  // namespace retrace::output
