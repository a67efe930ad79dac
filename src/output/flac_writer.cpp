/*
 * Turns 16-bit interleaved sound and its tags into a complete FLAC stream in memory, then hands
 * the bytes to the shared file writer. EncodeFlac builds the tag block, configures the encoder,
 * and opens the stream on a MemoryStream that the three callbacks write, seek and report on. The
 * order matters: settings come before the stream is opened, samples after it, and the bytes are
 * taken only once the encoder has finished. A failed libFLAC call is thrown as OutputError.
 */
#include "output/flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstring>
#include <memory>

#include "output/output_file.h"

namespace retrace::output {
namespace {

constexpr unsigned kBitsPerSample = 16;
// The reference encoder's default; higher levels save little on chip music and cost much.
constexpr unsigned kCompressionLevel = 5;
constexpr std::size_t kSamplesPerCall = 4096;
// The window the LPC analysis weighs a block with: Welch's, a parabola, where the level's own
// (Tukey's) takes cosf. The C libraries' cosf differ in the last bit (glibc's and the page's
// musl), and so would the coefficients chosen, and the page's FLAC would not be the program's.
constexpr const char* kApodization = "welch";

// The encoded stream as it grows; libFLAC seeks back to rewrite STREAMINFO once it has the totals.
struct MemoryStream {
    std::vector<std::uint8_t> bytes;
    // Where the next write lands, which is short of the end after a seek back.
    std::size_t at = 0;
};

FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                          size_t size, uint32_t, uint32_t, void* data) {
    auto& stream = *static_cast<MemoryStream*>(data);
    // Grows only when a write passes the end, so a rewrite in the middle keeps the length: with
    // 110 bytes held, 20 bytes written at 100 make it 120, but at 50 leave it 110.
    if (stream.at + size > stream.bytes.size()) stream.bytes.resize(stream.at + size);
    std::memcpy(stream.bytes.data() + stream.at, buffer, size);
    stream.at += size;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus SeekBytes(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                        void* data) {
    auto& stream = *static_cast<MemoryStream*>(data);
    // An offset equal to the size is allowed, being the place to append.
    if (offset > stream.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    stream.at = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus TellBytes(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                        void* data) {
    *offset = static_cast<const MemoryStream*>(data)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
};

std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter> Comments(const std::vector<SoundTag>& tags) {
    std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter> block(
        FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    if (!block) throw OutputError("FLAC: out of memory for the tags");
    for (const auto& [name, value] : tags) {
        // The entry's text is allocated by libFLAC; appending with copy set to false hands it to
        // the block, which frees it when deleted.
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                            value.c_str()) ||
            !FLAC__metadata_object_vorbiscomment_append_comment(block.get(), entry, false)) {
            throw OutputError("FLAC: the tag " + name + " cannot be stored");
        }
    }
    return block;
}

}  // namespace

std::vector<std::uint8_t> EncodeFlac(const TaggedSound& sound) {
    const std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder) throw OutputError("FLAC: out of memory for the encoder");
    // The encoder keeps pointers to this block rather than a copy, so it must live until the
    // stream is finished.
    auto comments = Comments(sound.tags);
    FLAC__StreamMetadata* metadata[] = {comments.get()};
    const auto channels = static_cast<unsigned>(sound.channels);
    FLAC__StreamEncoder* e = encoder.get();
    // The compression level sets a window of its own, so the apodization has to follow it. The
    // estimate counts samples per channel: 88200 interleaved values in stereo are 44100.
    if (!FLAC__stream_encoder_set_channels(e, channels) ||
        !FLAC__stream_encoder_set_bits_per_sample(e, kBitsPerSample) ||
        !FLAC__stream_encoder_set_sample_rate(e, static_cast<unsigned>(sound.sample_rate)) ||
        !FLAC__stream_encoder_set_compression_level(e, kCompressionLevel) ||
        !FLAC__stream_encoder_set_apodization(e, kApodization) ||
        !FLAC__stream_encoder_set_total_samples_estimate(e, sound.interleaved.size() / channels) ||
        !FLAC__stream_encoder_set_metadata(e, metadata, 1)) {
        throw OutputError("FLAC: the encoder refuses the stream's settings");
    }
    MemoryStream stream;
    // Opening the stream already writes its header through WriteBytes.
    if (FLAC__stream_encoder_init_stream(e, WriteBytes, SeekBytes, TellBytes, nullptr, &stream) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        throw OutputError(std::string("FLAC: ") +
                          FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
    }
    std::vector<FLAC__int32> wide;
    // Steps in interleaved values: 10000 in stereo go as 8192 and then 1808, or 4096 and 904
    // samples per channel.
    for (std::size_t at = 0; at < sound.interleaved.size(); at += kSamplesPerCall * channels) {
        const auto part = sound.interleaved.subspan(
            at, std::min(kSamplesPerCall * channels, sound.interleaved.size() - at));
        // libFLAC takes each sample as a 32-bit integer, whatever the bit depth.
        wide.assign(part.begin(), part.end());
        if (!FLAC__stream_encoder_process_interleaved(
                e, wide.data(), static_cast<unsigned>(wide.size() / channels))) {
            throw OutputError("FLAC: the sound cannot be encoded");
        }
    }
    // Encodes the samples still buffered and rewrites STREAMINFO, so the bytes are incomplete
    // before this.
    if (!FLAC__stream_encoder_finish(e)) throw OutputError("FLAC: the stream cannot be completed");
    return std::move(stream.bytes);
}

void WriteFlac(const std::string& path, const TaggedSound& sound) {
    // Encoding ends before WriteFile is called, so a sound that fails to encode leaves the path
    // untouched.
    WriteFile(path, EncodeFlac(sound));
}

}  // namespace retrace::output
