#include "host/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "host/output_files.h"
#include "machine/opl2.h"
#include "machine/vga.h"

namespace retrace::host {
namespace {

using machine::Time;
using machine::Wide;

// The display's frame rate, from the text mode's dot clock and the frame's geometry: 28.322 MHz
// over 900 dots times 449 lines, 283,220/4,041 Hz. Mode 13h's 25.175 MHz over 800 dots differs
// from it by 4 parts in a million; frames are placed by their own times, so this rate only names
// the stream's nominal one.
constexpr std::int64_t kRateNumerator = machine::kTextTiming.dot_clock_hz;
constexpr std::int64_t kRateDenominator =
    static_cast<std::int64_t>(machine::kTextTiming.dots_per_line) * machine::kLinesPerFrame;
constexpr std::int64_t kRateGcd = std::gcd(kRateNumerator, kRateDenominator);
constexpr AVRational kDisplayRate{static_cast<int>(kRateNumerator / kRateGcd),
                                  static_cast<int>(kRateDenominator / kRateGcd)};
// Lossless frames are timed in units of 1/283,220 s: a text-mode frame is exactly 4,041 of
// them, and every frame lands within half a unit (1.8 us) of its virtual time (the container
// then keeps milliseconds). Compressed ones at the native rate go on the grid of the nominal
// rate, for players and sites that want a constant one, each within half a frame of its time.
constexpr AVRational kNativeTick{1, kDisplayRate.num};
constexpr AVRational kNativeFrame{kDisplayRate.den, kDisplayRate.num};

// The lossless canvas: the text mode's 720x400, the size of every frame the machine starts with.
constexpr int kCanvasWidth = machine::kTextTiming.displayed_dots;
constexpr int kCanvasHeight = machine::kDisplayedLines;
// Shown at 4:3, the CRT's picture whatever the mode's dots.
constexpr int kAspectWidth = 4, kAspectHeight = 3;

constexpr int kAudioChannels = 2;
constexpr int kCompressedAudioRate = 48'000;  // AAC's and Opus's rate
constexpr std::int64_t kAacBitRate = 192'000;
constexpr std::int64_t kOpusBitRate = 160'000;
// The other encoders' threads, fixed so that a file does not depend on the machine that makes it.
constexpr int kEncoderThreads = 4;
constexpr int kFfv1Slices = 4;
// FFV1 encoders working side by side, one per processor but one (the machine runs on that) up
// to this many; any number gives the same file.
constexpr unsigned kMaxLosslessWorkers = 12;
// x264's threads: a fixed number, for its output depends on it.
constexpr int kX264Threads = 8;
constexpr int kIoBufferSize = 1 << 16;
// An encoder that takes any number of samples a frame is given this many.
constexpr int kVariableAudioFrame = 4096;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The SAR that shows a width x height picture at 4:3.
AVRational AspectFor(int width, int height) {
    AVRational sar{};
    av_reduce(&sar.num, &sar.den, static_cast<std::int64_t>(kAspectWidth) * height,
              static_cast<std::int64_t>(kAspectHeight) * width, 1 << 30);
    return sar;
}

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct Stream {
    CodecPtr codec;
    AVStream* stream = nullptr;
};

// FFV1 encoders on threads of their own. Every frame is a key frame, so its packet depends on
// its pixels alone, whichever encoder makes it: frames are encoded side by side and the file
// takes their packets in order. A frame like the one before is not encoded again: its packet is
// the one before, at its own time.
class LosslessEncoders {
  public:
    LosslessEncoders(int workers, const std::function<CodecPtr()>& open) {
        for (int i = 0; i < workers; ++i) codecs_.push_back(open());
        for (int i = 0; i < workers; ++i) {
            threads_.emplace_back([this, i] { Work(*codecs_[i]); });
        }
    }
    ~LosslessEncoders() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
    }
    LosslessEncoders(const LosslessEncoders&) = delete;
    LosslessEncoders& operator=(const LosslessEncoders&) = delete;

    // A frame to fill for Submit, of the canvas's size.
    FramePtr Spare(const AVFrame& like) {
        {
            std::lock_guard lock(mutex_);
            if (!spares_.empty()) {
                FramePtr f = std::move(spares_.back());
                spares_.pop_back();
                return f;
            }
        }
        FramePtr f(av_frame_alloc());
        f->format = like.format;
        f->width = like.width;
        f->height = like.height;
        if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
        return f;
    }

    // The next frame at `pts`; without a frame, the same picture as the one before. Waits while
    // too many are on their way, and hands every packet that is ready, in order, to `take`.
    template <typename Take>
    void Submit(FramePtr frame, std::int64_t pts, Take&& take) {
        auto job = std::make_unique<Job>();
        job->pts = pts;
        job->frame = std::move(frame);
        job->taken = job->done = !job->frame;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        work_.notify_one();
        Collect(jobs_limit(), take);
    }

    // Every packet still on its way.
    template <typename Take>
    void Drain(Take&& take) {
        Collect(0, take);
    }

  private:
    struct Job {
        FramePtr frame;
        std::int64_t pts = 0;
        PacketPtr packet;
        int result = 0;
        bool taken = false, done = false;
    };

    std::size_t jobs_limit() const { return codecs_.size() * 2; }

    template <typename Take>
    void Collect(std::size_t keep, Take& take) {
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                if (jobs_.empty()) return;
                if (!jobs_.front()->done) {
                    if (jobs_.size() <= keep) return;
                    done_.wait(lock, [&] { return jobs_.front()->done; });
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
                if (job->frame) spares_.push_back(std::move(job->frame));
            }
            if (job->result < 0) throw job->result;
            if (job->packet) {
                last_.reset(av_packet_clone(job->packet.get()));
            } else {
                job->packet.reset(av_packet_clone(last_.get()));
                job->packet->pts = job->packet->dts = job->pts;
            }
            take(job->packet.get());
        }
    }

    void Work(AVCodecContext& codec) {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] {
                    if (stop_) return true;
                    for (auto& j : jobs_) {
                        if (!j->taken) return true;
                    }
                    return false;
                });
                if (stop_) return;
                for (auto& j : jobs_) {
                    if (!j->taken) {
                        job = j.get();
                        break;
                    }
                }
                job->taken = true;
            }
            PacketPtr packet(av_packet_alloc());
            job->frame->pts = job->pts;
            int result = avcodec_send_frame(&codec, job->frame.get());
            if (result >= 0) result = avcodec_receive_packet(&codec, packet.get());
            {
                std::lock_guard lock(mutex_);
                job->result = result;
                job->packet = std::move(packet);
                job->done = true;
            }
            done_.notify_all();
        }
    }

    std::vector<CodecPtr> codecs_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in the file's order
    std::vector<FramePtr> spares_;
    PacketPtr last_;  // the packet of the newest frame encoded
    bool stop_ = false;
};

}  // namespace

struct VideoWriter::Impl {
    Impl(const std::string& path, const VideoSettings& settings);
    ~Impl();

    void Check(int code, const char* what);
    void CheckIo();
    CodecPtr OpenCodec(const char* name, const std::function<void(AVCodecContext*)>& setup,
                       AVDictionary* options);
    void OpenVideo();
    void OpenAudio();
    void Encode(Stream& s, AVFrame* frame);
    void Deliver(Stream& s, AVPacket* packet);
    void Write(AVPacket* packet);
    void Convert(int width, int height, std::span<const std::uint32_t> pixels);
    void EncodePicture(std::int64_t pts);
    void EncodeAudio(bool drain);
    AVRational Tick() const;
    // The first unit of Tick() at or after t, or the nearest one.
    std::int64_t Units(Time t, bool round_up) const;
    Time FixedTime(std::int64_t k) const;

    static int WritePacket(void* opaque, std::uint8_t* data, int size);
    static std::int64_t SeekPacket(void* opaque, std::int64_t offset, int whence);

    VideoSettings settings;
    AtomicFile file;
    std::string io_failure;
    std::int64_t io_position = 0, io_size = 0;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    Stream video, audio;
    PacketPtr packet{av_packet_alloc()};
    PacketPtr pending{av_packet_alloc()};  // the newest video packet, until its duration is known
    bool have_pending = false;

    FramePtr picture{av_frame_alloc()};
    bool have_picture = false;  // a displayed frame has been converted into `picture`
    bool picture_new = false;   // ... and not yet encoded
    std::unique_ptr<LosslessEncoders> ffv1;
    std::vector<std::uint32_t> previous;  // the displayed frame last converted
    int previous_width = 0, previous_height = 0;
    std::unique_ptr<SwsContext, SwsFree> scaler;
    int scaler_width = 0, scaler_height = 0;
    std::vector<int> canvas_columns;  // source column of each canvas column
    int canvas_source_width = 0;
    std::int64_t next_fixed = 0;  // the next frame of a fixed rate
    std::int64_t last_pts = -1;
    std::uint64_t frames = 0;

    std::unique_ptr<SwrContext, SwrFree> resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    FramePtr sound{av_frame_alloc()};
    std::int64_t audio_pts = 0;
    int audio_frame_size = 0;
    bool finished = false;
};

VideoWriter::Impl::Impl(const std::string& path, const VideoSettings& s) : settings(s), file(path) {
    if (file.in_place()) {
        throw OutputError("cannot write " + path +
                          ": a video needs a regular file (its index is written last)");
    }
    av_log_set_level(AV_LOG_ERROR);
    const char* muxer = s.format == VideoFormat::Matroska ? "matroska"
                        : s.format == VideoFormat::Mp4    ? "mp4"
                                                          : "webm";
    Check(avformat_alloc_output_context2(&format, nullptr, muxer, nullptr), "the container");
    // No library version, date or random identifier goes into the file.
    format->flags |= AVFMT_FLAG_BITEXACT;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &Impl::WritePacket,
                            &Impl::SeekPacket);
    if (!io) {
        av_free(buffer);
        throw OutputError("cannot write " + path + ": out of memory");
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    OpenVideo();
    OpenAudio();
    AVDictionary* options = nullptr;
    Check(avformat_write_header(format, &options), "the header");
    av_dict_free(&options);
    CheckIo();
}

VideoWriter::Impl::~Impl() {
    if (format) {
        // Buffered bytes of an unfinished file go nowhere: the file is dropped.
        avformat_free_context(format);
    }
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

void VideoWriter::Impl::Check(int code, const char* what) {
    if (code >= 0) return;
    if (!io_failure.empty()) throw OutputError(io_failure);
    throw OutputError("cannot write " + file.path() + ": " + what + ": " + AvError(code));
}

void VideoWriter::Impl::CheckIo() {
    if (!io_failure.empty()) throw OutputError(io_failure);
    if (io && io->error < 0) Check(io->error, "output");
}

int VideoWriter::Impl::WritePacket(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Impl*>(opaque);
    if (!self->io_failure.empty()) return AVERROR(EIO);
    try {
        self->file.Write(data, static_cast<std::size_t>(size));
    } catch (const OutputError& e) {
        // No exception may cross the library's C frames: the failure is kept and reported by
        // the call that led here.
        self->io_failure = e.what();
        return AVERROR(EIO);
    }
    self->io_position += size;
    self->io_size = std::max(self->io_size, self->io_position);
    return size;
}

std::int64_t VideoWriter::Impl::SeekPacket(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    if (whence & AVSEEK_SIZE) return self->io_size;
    std::int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            target += self->io_position;
            break;
        case SEEK_END:
            target += self->io_size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (!self->io_failure.empty()) return AVERROR(EIO);
    try {
        self->file.Seek(static_cast<long>(target));
    } catch (const OutputError& e) {
        self->io_failure = e.what();
        return AVERROR(EIO);
    }
    self->io_position = target;
    return target;
}

CodecPtr VideoWriter::Impl::OpenCodec(const char* name,
                                      const std::function<void(AVCodecContext*)>& setup,
                                      AVDictionary* options) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        av_dict_free(&options);
        throw OutputError("cannot write " + file.path() + ": the FFmpeg libraries have no " + name +
                          " encoder");
    }
    CodecPtr c(avcodec_alloc_context3(codec));
    // x264 is deterministic as it is, and bit-exact would cost it its assembly.
    if (std::strcmp(name, "libx264") != 0) c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setup(c.get());
    const int opened = avcodec_open2(c.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        throw OutputError("cannot write " + file.path() + ": the " + name +
                          " encoder: " + AvError(opened));
    }
    return c;
}

void VideoWriter::Impl::OpenVideo() {
    AVDictionary* options = nullptr;
    const bool lossless = settings.format == VideoFormat::Matroska;
    const int width = lossless ? kCanvasWidth : settings.width;
    const int height = lossless ? kCanvasHeight : settings.height;
    const AVRational tick = Tick();
    const AVRational rate = settings.fps ? AVRational{settings.fps, 1} : kDisplayRate;
    const char* name = "ffv1";
    if (lossless) {
        // Version 3 with slices and a CRC per slice: each frame decodes on its own and any
        // damage is found.
        av_dict_set(&options, "level", "3", 0);
        av_dict_set_int(&options, "slices", kFfv1Slices, 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        av_dict_set(&options, "coder", "range_def", 0);
        av_dict_set(&options, "context", "1", 0);
    } else if (settings.format == VideoFormat::Mp4) {
        name = "libx264";
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "18", 0);
        // Frames leave the encoder in their own order, each one's duration known from the next.
        av_dict_set(&options, "bf", "0", 0);
    } else {
        name = "libvpx-vp9";
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "crf", "24", 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "lag-in-frames", "0", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
    }
    const auto setup = [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = lossless ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
        c->time_base = tick;
        c->framerate = rate;
        c->sample_aspect_ratio = AspectFor(width, height);
        c->thread_count = settings.format == VideoFormat::Mp4 ? kX264Threads : kEncoderThreads;
        if (lossless) {
            // Every frame a key frame: a frame like the one before gives the same packet.
            c->gop_size = 1;
        } else {
            c->gop_size = static_cast<int>(av_q2d(rate) * 2 + 0.5);
            c->color_range = AVCOL_RANGE_MPEG;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
        }
    };
    if (lossless) {
        const unsigned processors = std::thread::hardware_concurrency();
        const int workers =
            settings.lossless_workers > 0
                ? settings.lossless_workers
                : static_cast<int>(std::clamp(processors, 2u, kMaxLosslessWorkers + 1) - 1);
        ffv1 = std::make_unique<LosslessEncoders>(workers, [&] {
            AVDictionary* copy = nullptr;
            av_dict_copy(&copy, options, 0);
            return OpenCodec(
                name,
                [&](AVCodecContext* c) {
                    setup(c);
                    c->thread_count = 1;
                },
                copy);
        });
    }
    video.codec = OpenCodec(name, setup, options);
    video.stream = avformat_new_stream(format, nullptr);
    Check(avcodec_parameters_from_context(video.stream->codecpar, video.codec.get()), "video");
    video.stream->time_base = tick;
    video.stream->avg_frame_rate = rate;
    video.stream->r_frame_rate = rate;
    video.stream->sample_aspect_ratio = video.codec->sample_aspect_ratio;

    picture->format = video.codec->pix_fmt;
    picture->width = width;
    picture->height = height;
    Check(av_frame_get_buffer(picture.get(), 0), "video");
}

void VideoWriter::Impl::OpenAudio() {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const char* name = settings.format == VideoFormat::Matroska ? "flac"
                       : settings.format == VideoFormat::Mp4    ? "aac"
                                                                : "libopus";
    const int rate =
        settings.format == VideoFormat::Matroska ? machine::kOplSampleRate : kCompressedAudioRate;
    const AVSampleFormat sample_format = settings.format == VideoFormat::Matroska
                                             ? AV_SAMPLE_FMT_S16
                                         : settings.format == VideoFormat::Mp4 ? AV_SAMPLE_FMT_FLTP
                                                                               : AV_SAMPLE_FMT_FLT;
    audio.codec = OpenCodec(
        name,
        [&](AVCodecContext* c) {
            c->sample_fmt = sample_format;
            c->sample_rate = rate;
            av_channel_layout_copy(&c->ch_layout, &stereo);
            c->time_base = AVRational{1, rate};
            if (settings.format == VideoFormat::Mp4) c->bit_rate = kAacBitRate;
            if (settings.format == VideoFormat::WebM) c->bit_rate = kOpusBitRate;
        },
        nullptr);
    audio.stream = avformat_new_stream(format, nullptr);
    Check(avcodec_parameters_from_context(audio.stream->codecpar, audio.codec.get()), "audio");
    audio.stream->time_base = audio.codec->time_base;
    audio_frame_size = audio.codec->frame_size > 0 ? audio.codec->frame_size : kVariableAudioFrame;

    SwrContext* swr = nullptr;
    Check(swr_alloc_set_opts2(&swr, &stereo, sample_format, rate, &stereo, AV_SAMPLE_FMT_S16,
                              static_cast<int>(machine::kOplSampleRate), 0, nullptr),
          "the resampler");
    resampler.reset(swr);
    Check(swr_init(swr), "the resampler");
    fifo.reset(av_audio_fifo_alloc(sample_format, kAudioChannels, audio_frame_size));
    if (!fifo) throw OutputError("cannot write " + file.path() + ": out of memory");
}

void VideoWriter::Impl::Write(AVPacket* p) {
    const int written = av_interleaved_write_frame(format, p);
    Check(written, "a packet");
    CheckIo();
}

void VideoWriter::Impl::Deliver(Stream& s, AVPacket* p) {
    av_packet_rescale_ts(p, s.codec->time_base, s.stream->time_base);
    p->stream_index = s.stream->index;
    if (&s != &video) {
        Write(p);
        return;
    }
    // A video frame lasts until the next one begins.
    if (have_pending) {
        pending->duration = std::max<std::int64_t>(1, p->pts - pending->pts);
        Write(pending.get());
    }
    av_packet_move_ref(pending.get(), p);
    have_pending = true;
}

void VideoWriter::Impl::Encode(Stream& s, AVFrame* f) {
    Check(avcodec_send_frame(s.codec.get(), f), "encoding");
    for (;;) {
        const int got = avcodec_receive_packet(s.codec.get(), packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        Check(got, "encoding");
        Deliver(s, packet.get());
        av_packet_unref(packet.get());
    }
}

void VideoWriter::Impl::Convert(int width, int height, std::span<const std::uint32_t> pixels) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (pixels.size() < count) {
        throw OutputError("cannot write " + file.path() + ": a frame without its pixels");
    }
    pixels = pixels.first(count);
    picture_new = true;
    // The encoder may still hold the last picture it was given.
    Check(av_frame_make_writable(picture.get()), "video");
    if (settings.format == VideoFormat::Matroska) {
        // Nearest dots: 640 columns fill the 720 as the monitor's sweep does, every eighth
        // column twice, so each of the mode's pixels is there, unchanged.
        if (canvas_source_width != width) {
            canvas_columns.resize(kCanvasWidth);
            for (int x = 0; x < kCanvasWidth; ++x) canvas_columns[x] = x * width / kCanvasWidth;
            canvas_source_width = width;
        }
        for (int y = 0; y < kCanvasHeight; ++y) {
            const std::uint32_t* from =
                pixels.data() + static_cast<std::size_t>(y * height / kCanvasHeight) * width;
            auto* to =
                reinterpret_cast<std::uint32_t*>(picture->data[0] + y * picture->linesize[0]);
            if (width == kCanvasWidth) {
                std::memcpy(to, from, kCanvasWidth * sizeof *to);
            } else {
                for (int x = 0; x < kCanvasWidth; ++x) to[x] = from[canvas_columns[x]];
            }
        }
        return;
    }
    if (!scaler || scaler_width != width || scaler_height != height) {
        // Nearest dots keep the pixels sharp; bit-exact arithmetic keeps the result the same on
        // every processor.
        scaler.reset(sws_getContext(
            width, height, AV_PIX_FMT_0RGB32, settings.width, settings.height, AV_PIX_FMT_YUV420P,
            SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!scaler) throw OutputError("cannot write " + file.path() + ": the scaler");
        // RGB in full range to BT.709 in the studio range the stream is tagged with.
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(SWS_CS_ITU709), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        scaler_width = width;
        scaler_height = height;
    }
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(pixels.data())};
    const int strides[1] = {width * 4};
    sws_scale(scaler.get(), planes, strides, 0, height, picture->data, picture->linesize);
}

void VideoWriter::Impl::EncodePicture(std::int64_t pts) {
    // Two frames never share a unit: a long stretch of mode 13h, slower than the grid by four
    // parts in a million, moves a frame on by one.
    pts = std::max(pts, last_pts + 1);
    last_pts = pts;
    ++frames;
    if (!ffv1) {
        picture->pts = pts;
        Encode(video, picture.get());
        return;
    }
    FramePtr frame;
    if (picture_new) {
        frame = ffv1->Spare(*picture);
        if (!frame) throw OutputError("cannot write " + file.path() + ": out of memory");
        Check(av_frame_copy(frame.get(), picture.get()), "video");
    }
    picture_new = false;
    try {
        ffv1->Submit(std::move(frame), pts, [&](AVPacket* p) { Deliver(video, p); });
    } catch (int code) {
        Check(code, "encoding");
    }
}

AVRational VideoWriter::Impl::Tick() const {
    if (settings.fps) return AVRational{1, settings.fps};
    return settings.format == VideoFormat::Matroska ? kNativeTick : kNativeFrame;
}

std::int64_t VideoWriter::Impl::Units(Time t, bool round_up) const {
    const AVRational tick = Tick();
    const Wide scale = static_cast<Wide>(machine::kSecond) * tick.num;
    const Wide units = static_cast<Wide>(t - settings.origin) * tick.den;
    return static_cast<std::int64_t>((units + (round_up ? scale - 1 : scale / 2)) / scale);
}

Time VideoWriter::Impl::FixedTime(std::int64_t k) const {
    return settings.origin +
           static_cast<Time>(static_cast<Wide>(k) * machine::kSecond / settings.fps);
}

void VideoWriter::Impl::EncodeAudio(bool drain) {
    while (av_audio_fifo_size(fifo.get()) >= audio_frame_size ||
           (drain && av_audio_fifo_size(fifo.get()) > 0)) {
        const int n = std::min(audio_frame_size, av_audio_fifo_size(fifo.get()));
        av_frame_unref(sound.get());
        sound->format = audio.codec->sample_fmt;
        sound->sample_rate = audio.codec->sample_rate;
        sound->nb_samples = n;
        av_channel_layout_copy(&sound->ch_layout, &audio.codec->ch_layout);
        Check(av_frame_get_buffer(sound.get(), 0), "audio");
        if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound->data), n) != n) {
            throw OutputError("cannot write " + file.path() + ": the sound buffer");
        }
        sound->pts = audio_pts;
        audio_pts += n;
        Encode(audio, sound.get());
    }
}

VideoWriter::VideoWriter(const std::string& path, const VideoSettings& settings)
    : impl_(std::make_unique<Impl>(path, settings)) {}

VideoWriter::~VideoWriter() = default;

void VideoWriter::Frame(int width, int height, std::span<const std::uint32_t> pixels,
                        Time completed) {
    Impl& m = *impl_;
    if (m.settings.fps) {
        // Every frame of the fixed rate that falls before this one shows the one before it
        // (black before the first).
        while (m.FixedTime(m.next_fixed) < completed) {
            if (!m.have_picture) {
                m.Convert(width, height, std::vector<std::uint32_t>(pixels.size()));
                m.have_picture = true;
                m.previous.clear();
            }
            m.EncodePicture(m.next_fixed++);
        }
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const bool same = m.have_picture && width == m.previous_width && height == m.previous_height &&
                      m.previous.size() == count && pixels.size() >= count &&
                      std::memcmp(m.previous.data(), pixels.data(), count * 4) == 0;
    if (!same) {
        m.Convert(width, height, pixels);
        m.previous.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count));
        m.previous_width = width;
        m.previous_height = height;
        m.have_picture = true;
    }
    if (!m.settings.fps) m.EncodePicture(m.Units(completed, false));
}

void VideoWriter::Audio(std::span<const std::int16_t> interleaved) {
    Impl& m = *impl_;
    const int in = static_cast<int>(interleaved.size() / kAudioChannels);
    if (in == 0) return;
    const int room = swr_get_out_samples(m.resampler.get(), in);
    std::uint8_t** out = nullptr;
    m.Check(av_samples_alloc_array_and_samples(&out, nullptr, kAudioChannels, room,
                                               m.audio.codec->sample_fmt, 0),
            "audio");
    const auto* from = reinterpret_cast<const std::uint8_t*>(interleaved.data());
    const int made = swr_convert(m.resampler.get(), out, room, &from, in);
    const int stored =
        made > 0 ? av_audio_fifo_write(m.fifo.get(), reinterpret_cast<void**>(out), made) : made;
    av_freep(&out[0]);
    av_freep(&out);
    m.Check(stored, "audio");
    m.EncodeAudio(false);
}

void VideoWriter::Finish(Time end) {
    Impl& m = *impl_;
    if (m.settings.fps) {
        while (m.have_picture && m.FixedTime(m.next_fixed) < end) m.EncodePicture(m.next_fixed++);
    }
    // The resampler's tail, then every encoder drained.
    const int room = swr_get_out_samples(m.resampler.get(), 0);
    if (room > 0) {
        std::uint8_t** out = nullptr;
        m.Check(av_samples_alloc_array_and_samples(&out, nullptr, kAudioChannels, room,
                                                   m.audio.codec->sample_fmt, 0),
                "audio");
        const int made = swr_convert(m.resampler.get(), out, room, nullptr, 0);
        const int stored =
            made > 0 ? av_audio_fifo_write(m.fifo.get(), reinterpret_cast<void**>(out), made)
                     : made;
        av_freep(&out[0]);
        av_freep(&out);
        m.Check(stored, "audio");
    }
    m.EncodeAudio(true);
    m.Encode(m.audio, nullptr);
    if (m.ffv1) {
        try {
            m.ffv1->Drain([&](AVPacket* p) { m.Deliver(m.video, p); });
        } catch (int code) {
            m.Check(code, "encoding");
        }
    } else {
        m.Encode(m.video, nullptr);
    }
    if (m.have_pending) {
        // The last frame lasts until the run's end.
        const std::int64_t end_pts =
            av_rescale_q(m.Units(end, m.settings.fps != 0), m.Tick(), m.video.stream->time_base);
        m.pending->duration = std::max<std::int64_t>(1, end_pts - m.pending->pts);
        m.Write(m.pending.get());
        m.have_pending = false;
    }
    m.Check(av_write_trailer(m.format), "the index");
    avio_flush(m.io);
    m.CheckIo();
    m.file.Commit();
    m.finished = true;
}

std::uint64_t VideoWriter::frames() const {
    return impl_->frames;
}

std::uint64_t VideoWriter::bytes() const {
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(impl_->io_size, impl_->io ? avio_tell(impl_->io) : 0));
}

const std::string& VideoWriter::path() const {
    return impl_->file.path();
}

}  // namespace retrace::host
