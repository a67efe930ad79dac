#include "output/wav_writer.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace retrace::output {
namespace {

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

// The RIFF INFO fields the tags go to, by their Vorbis comment names; WAV has no field for the
// rest.
struct InfoField {
    std::string_view tag, id;
};
constexpr InfoField kInfoFields[] = {{"TITLE", "INAM"},
                                     {"ARTIST", "IART"},
                                     {"ALBUM", "IPRD"},
                                     {"DATE", "ICRD"},
                                     {"TRACKNUMBER", "ITRK"}};

void Put(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.resize(out.size() + 4);
    PutLe32(out.data() + out.size() - 4, v);
}

// A LIST chunk of INFO fields, each a NUL-ended string padded to an even size; none without tags.
std::vector<std::uint8_t> InfoChunk(const std::vector<SoundTag>& tags) {
    std::vector<std::uint8_t> fields;
    for (const InfoField& field : kInfoFields) {
        for (const auto& [name, value] : tags) {
            if (name != field.tag) continue;
            const auto size = static_cast<std::uint32_t>(value.size() + 1);
            Put(fields, field.id);
            Put32(fields, size);
            Put(fields, value);
            fields.resize(fields.size() + 1 + size % 2, 0);
        }
    }
    if (fields.empty()) return {};
    std::vector<std::uint8_t> chunk;
    Put(chunk, "LIST");
    Put32(chunk, static_cast<std::uint32_t>(4 + fields.size()));
    Put(chunk, "INFO");
    chunk.insert(chunk.end(), fields.begin(), fields.end());
    return chunk;
}

// Everything before the samples: the format, the tags, the data chunk's header. A length of
// kUnknownLength stays as it is.
std::vector<std::uint8_t> Header(int rate, int channels, const std::vector<std::uint8_t>& info,
                                 std::uint32_t data_size) {
    const int block = channels * kBitsPerSample / 8;
    std::vector<std::uint8_t> h;
    Put(h, "RIFF");
    Put32(h, 0);
    Put(h, "WAVEfmt ");
    Put32(h, kFormatChunkSize);
    h.resize(h.size() + kFormatChunkSize);
    std::uint8_t* format = h.data() + h.size() - kFormatChunkSize;
    PutLe16(format, kFormatPcm);
    PutLe16(format + 2, static_cast<std::uint32_t>(channels));
    PutLe32(format + 4, static_cast<std::uint32_t>(rate));
    PutLe32(format + 8, static_cast<std::uint32_t>(rate * block));
    PutLe16(format + 12, static_cast<std::uint32_t>(block));
    PutLe16(format + 14, kBitsPerSample);
    h.insert(h.end(), info.begin(), info.end());
    Put(h, "data");
    Put32(h, data_size);
    // The RIFF size counts everything after its own field.
    const std::uint32_t riff = data_size == kUnknownLength
                                   ? kUnknownLength
                                   : static_cast<std::uint32_t>(h.size() - 8) + data_size;
    PutLe32(h.data() + 4, riff);
    return h;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int sample_rate, int channels,
                     const std::vector<SoundTag>& tags)
    : file_(path), rate_(sample_rate), channels_(channels), info_(InfoChunk(tags)) {
    // In place the final header goes first; in a file it is written over this one at Finish.
    const auto header = Header(rate_, channels_, info_, file_.in_place() ? kUnknownLength : 0);
    file_.Write(header.data(), header.size());
}

void WavWriter::Append(std::span<const std::int16_t> interleaved) {
    std::vector<std::uint8_t> bytes(interleaved.size() * 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        PutLe16(&bytes[i * 2], static_cast<std::uint16_t>(interleaved[i]));
    }
    if (bytes_ + bytes.size() + info_.size() > kMaxWavData) {
        throw OutputError("cannot write " + file_.path() +
                          ": the sound passes the 4 GiB a WAV file can hold");
    }
    file_.Write(bytes.data(), bytes.size());
    bytes_ += bytes.size();
}

void WavWriter::Finish() {
    if (!file_.in_place()) {
        const auto header = Header(rate_, channels_, info_, static_cast<std::uint32_t>(bytes_));
        file_.Seek(0);
        file_.Write(header.data(), header.size());
    }
    file_.Commit();
}

}  // namespace retrace::output
