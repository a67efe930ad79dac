// The video encoder: the FFmpeg libraries behind VideoWriter, in a library of their own that
// the program loads only to write a video (see video_encoder.h).
#include "host/video/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/session/output_files.h"
#include "machine/opl2.h"
#include "machine/vga.h"
#include "output/monitor_look.h"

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
constexpr int kFfv1Slices = 4;
// Encoders working side by side, unless asked otherwise: one per processor the process may run on
// but one (the machine runs on that), up to what keeps a render within one and a half times the
// memory of FFmpeg's own program encoding the same frames (bench/video_memory.sh). Each takes
// about 45 MB for FFV1 (the packet buffer it clears for the largest frame it could make), 40 MB
// for x264 and 140 MB for VP9 at 1440x1080, and a compressed format's more: its two pictures,
// the stretch queued for it, and in the monitor's look the look's planes and picture, 20 to 25
// MB in all. (Each compressed encoder has a thread more, which draws its frames while it
// encodes.) FFmpeg's x264 takes a thread for each processor and memory with it, so on fewer than
// kManyProcessors its peak is low enough for one encoder alone.
constexpr int kMaxLosslessThreads = 2;
constexpr int kMaxH264Threads = 2;
constexpr int kManyProcessors = 8;
constexpr int kMaxVp9Threads = 1;
constexpr int kIoBufferSize = 1 << 16;
// An encoder that takes any number of samples a frame is given this many.
constexpr int kVariableAudioFrame = 4096;

// The processors this process may run on (taskset, a container's cpuset), not the machine's.
int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The pixels as indices into at most 256 colours, in `indices` and `palette`; false when they
// have more. A VGA frame never has: its colours are the DAC's.
bool IndexColours(std::span<const std::uint32_t> pixels, std::vector<std::uint8_t>& indices,
                  std::array<std::uint32_t, 256>& palette) {
    constexpr std::uint16_t kNone = 0xffff;
    // Where a colour was found, by a hash of it, checked against the palette.
    std::array<std::uint16_t, 4096> found;
    found.fill(kNone);
    const auto begin = palette.begin();
    auto end = begin;
    indices.resize(pixels.size());
    std::uint32_t last = 0;
    std::uint8_t last_index = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t c = pixels[i];
        if (c != last || end == begin) {
            std::uint16_t& at = found[(c * 2654435761u) >> 20];
            if (at == kNone || palette[at] != c) {
                auto known = std::find(begin, end, c);
                if (known == end) {
                    if (end == palette.end()) return false;
                    *end++ = c;
                }
                at = static_cast<std::uint16_t>(known - begin);
            }
            last = c;
            last_index = static_cast<std::uint8_t>(at);
        }
        indices[i] = last_index;
    }
    std::fill(end, palette.end(), 0);
    return true;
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

// A frame on its way to its encoder: rows [top, top + rows->height) of a picture `height` rows
// high, the rest as in the frame before it in its stretch (a stretch's first frame is whole).
struct Band {
    FramePtr rows;
    int top = 0;
    int height = 0;
};

std::size_t RowBytes(const AVFrame& f) {
    return static_cast<std::size_t>(f.width) * (f.format == AV_PIX_FMT_PAL8 ? 1 : 4);
}

const std::uint8_t* RowOf(const AVFrame& f, int y) {
    return f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0];
}

// The rows [top, bottom) of an indexed or 0RGB32 frame, and its colours, in a frame of their own.
FramePtr RowsOf(const AVFrame& frame, int top, int bottom) {
    FramePtr rows(av_frame_alloc());
    if (!rows) return nullptr;
    rows->format = frame.format;
    rows->width = frame.width;
    rows->height = bottom - top;
    if (av_frame_get_buffer(rows.get(), 0) < 0) return nullptr;
    for (int y = top; y < bottom; ++y) {
        std::memcpy(rows->data[0] + static_cast<std::ptrdiff_t>(y - top) * rows->linesize[0],
                    RowOf(frame, y), RowBytes(frame));
    }
    if (frame.format == AV_PIX_FMT_PAL8) std::memcpy(rows->data[1], frame.data[1], AVPALETTE_SIZE);
    return rows;
}

// What waits in the queue for a compressed format's frame: the band of rows that changed since
// the frame queued before it (a frame of the machine changes a few of its rows, or only its
// colours, far more often than all of them), or the whole frame when it begins a stretch or
// has a size of its own. The frames wait far longer than they take to compare.
std::function<Band(const AVFrame& frame, bool first)> ChangedRows() {
    auto before = std::make_shared<FramePtr>();
    return [before](const AVFrame& frame, bool first) {
        int top = 0, bottom = frame.height;
        const AVFrame* last = before->get();
        if (!first && last && last->format == frame.format && last->width == frame.width &&
            last->height == frame.height) {
            const auto same = [&](int y) {
                return std::memcmp(RowOf(frame, y), RowOf(*last, y), RowBytes(frame)) == 0;
            };
            while (top < bottom && same(top)) ++top;
            while (bottom > top && same(bottom - 1)) --bottom;
            // The colours alone may have changed: a row carries them.
            if (top == bottom) {
                top = 0;
                bottom = 1;
            }
        }
        before->reset(av_frame_clone(&frame));
        return Band{RowsOf(frame, top, bottom), top, frame.height};
    };
}

// A band queued into the frame of its stretch so far, `whole`, kept by the worker.
int Apply(const Band& band, FramePtr& whole) {
    const AVFrame& rows = *band.rows;
    if (!whole || whole->format != rows.format || whole->width != rows.width ||
        whole->height != band.height) {
        whole.reset(av_frame_alloc());
        if (!whole) return AVERROR(ENOMEM);
        whole->format = rows.format;
        whole->width = rows.width;
        whole->height = band.height;
        if (const int got = av_frame_get_buffer(whole.get(), 0); got < 0) return got;
    }
    for (int y = 0; y < rows.height; ++y) {
        std::memcpy(whole->data[0] + static_cast<std::ptrdiff_t>(band.top + y) * whole->linesize[0],
                    RowOf(rows, y), RowBytes(rows));
    }
    if (rows.format == AV_PIX_FMT_PAL8) std::memcpy(whole->data[1], rows.data[1], AVPALETTE_SIZE);
    return 0;
}

// A worker's frames in the monitor's look: the frame last drawn, and its picture at the video's
// size, whose rows stay as they are where the frame's did not change.
struct MonitorFrames {
    output::MonitorLook look;
    std::vector<std::uint32_t> drawn_from;
    std::vector<std::uint32_t> picture;
    // Per YUV frame the worker converts into, the rows of `picture` it has yet to take.
    std::vector<std::pair<const AVFrame*, output::MonitorLook::Rows>> behind;
};

// The rows of both.
output::MonitorLook::Rows Hull(output::MonitorLook::Rows a, output::MonitorLook::Rows b) {
    if (a.first >= a.last) return b;
    if (b.first >= b.last) return a;
    return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

// Draws an RGB frame in the look at out_w x out_h where it changed since the worker's last one;
// returns the picture's rows drawn.
output::MonitorLook::Rows DrawMonitor(const AVFrame& source, int out_w, int out_h,
                                      MonitorFrames& m) {
    const int w = source.width, h = source.height;
    const bool fresh = !m.look.Matches(w, h, 1, out_w, out_h);
    if (fresh) {
        m.look.Configure(w, h, 1, out_w, out_h);
        m.drawn_from.assign(static_cast<std::size_t>(w) * h, 0);
        m.picture.assign(static_cast<std::size_t>(out_w) * out_h, 0);
        for (auto& [frame, rows] : m.behind) rows = {0, out_h};
    }
    int first = fresh ? 0 : h, last = fresh ? h : 0;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * sizeof(std::uint32_t);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row =
            source.data[0] + static_cast<std::ptrdiff_t>(y) * source.linesize[0];
        std::uint32_t* kept = m.drawn_from.data() + static_cast<std::size_t>(y) * w;
        if (std::memcmp(kept, row, row_bytes) == 0) continue;
        std::memcpy(kept, row, row_bytes);
        first = std::min(first, y);
        last = y + 1;
    }
    if (first >= last) return {};
    return m.look.Draw(m.drawn_from, first, last, m.picture.data(), out_w);
}

// BT.709 in the studio range, in 65536ths: each of Y's weights is the colour's share of the
// luma times 219/255, Cb's and Cr's their shares times 224/255, and each of Cb's and Cr's sum
// to nothing. Rounded once, as integers, so that a picture converts alike on every processor.
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int kCbR = -6596, kCbG = -22189, kCbB = 28785;
constexpr int kCrR = 28785, kCrG = -26145, kCrB = -2640;

// Rows [first, last) of 0x00RRGGBB pixels, `width` a row (both even), into the yuv420p frame;
// each chroma sample from its four pixels' mean.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void ToYuv(
    const std::uint32_t* rgb, int width, int first, int last, AVFrame& to) {
    const auto channel = [](std::uint32_t p, int shift) {
        return static_cast<int>(p >> shift & 0xFF);
    };
    for (int y = first; y < last; y += 2) {
        const std::uint32_t* rows[2] = {rgb + static_cast<std::size_t>(y) * width,
                                        rgb + static_cast<std::size_t>(y + 1) * width};
        for (int k = 0; k < 2; ++k) {
            std::uint8_t* luma = to.data[0] + static_cast<std::ptrdiff_t>(y + k) * to.linesize[0];
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = rows[k][x];
                luma[x] =
                    static_cast<std::uint8_t>(16 + ((kYr * channel(p, 16) + kYg * channel(p, 8) +
                                                     kYb * channel(p, 0) + (1 << 15)) >>
                                                    16));
            }
        }
        std::uint8_t* cb = to.data[1] + static_cast<std::ptrdiff_t>(y / 2) * to.linesize[1];
        std::uint8_t* cr = to.data[2] + static_cast<std::ptrdiff_t>(y / 2) * to.linesize[2];
        for (int x = 0; x < width; x += 2) {
            int r = 0, g = 0, b = 0;
            for (const std::uint32_t* row : rows) {
                for (int dx = 0; dx < 2; ++dx) {
                    r += channel(row[x + dx], 16);
                    g += channel(row[x + dx], 8);
                    b += channel(row[x + dx], 0);
                }
            }
            // Four pixels' sums: a quarter of them is the mean, 2^18 the unit and the quarter.
            cb[x / 2] = static_cast<std::uint8_t>(
                128 + ((kCbR * r + kCbG * g + kCbB * b + (1 << 17)) >> 18));
            cr[x / 2] = static_cast<std::uint8_t>(
                128 + ((kCrR * r + kCrG * g + kCrB * b + (1 << 17)) >> 18));
        }
    }
}

struct Stream {
    CodecPtr codec;  // the sound's encoder; the picture's are the workers'
    AVStream* stream = nullptr;
    AVRational time_base{};  // of the encoder's packets
};

// What the rest of a render takes besides its encoders: the frames on their way, the muxer's
// buffers, the sound; and what each FFV1 worker takes besides its encoder and its thread's
// stack: the packet FFV1 allocates for the largest frame it could make (42.6 MB for 720x400),
// the frames queued for it, and the 64 MiB of address space the C library reserves for the
// thread's own heap.
constexpr std::uint64_t kRenderHeadroom = 96ull << 20;
constexpr std::uint64_t kWorkerFrames = (48ull + 64ull) << 20;

// The address space the process may still take (ulimit -v); none when it is unlimited.
std::optional<std::uint64_t> AddressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    const bool read = statm && std::fscanf(statm, "%llu", &pages) == 1;
    if (statm) std::fclose(statm);
    if (!read) return std::nullopt;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// A new thread's stack, as the C library sizes it: the stack limit, or 8 MiB without one.
std::uint64_t ThreadStack() {
    rlimit limit{};
    constexpr std::uint64_t kDefault = 8ull << 20;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kDefault;
    return limit.rlim_cur;
}

// Shared by the encoders while they encode a frame and held alone while one opens or closes.
// An opening waits for the frames being encoded, and those asked for after it wait for it: with
// a lock that let them in first, the encoders' frames, one after another without a gap, would
// keep an opening waiting for seconds, the other workers idle behind it.
class EncoderTables {
  public:
    void lock_shared() {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [&] { return !alone_ && waiting_ == 0; });
        ++sharing_;
    }
    void unlock_shared() {
        std::lock_guard hold(mutex_);
        if (--sharing_ == 0) changed_.notify_all();
    }
    void lock() {
        std::unique_lock hold(mutex_);
        ++waiting_;
        changed_.wait(hold, [&] { return !alone_ && sharing_ == 0; });
        --waiting_;
        alone_ = true;
    }
    void unlock() {
        std::lock_guard hold(mutex_);
        alone_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int sharing_ = 0, waiting_ = 0;
    bool alone_ = false;
};

// Encoders on threads of their own. The frames are cut into stretches of a fixed number, each
// begun with a key frame and encoded by a fresh encoder, so no stretch depends on another, nor on
// which thread makes it or how many there are: stretches are encoded side by side and the file
// takes their packets in order. (A multi-threaded x264, under load, gave other bytes from run to
// run.) An FFV1 stretch is one frame, and a frame like the one before is not encoded again: its
// packet is the one before, at its own time; FFV1 keeps nothing from frame to frame, so each
// thread keeps its encoder.
class StretchEncoders {
  public:
    struct Setup {
        int workers = 1;  // threads
        int stretch = 1;  // frames
        std::function<CodecPtr()> open;
        // What waits in the queue for a submitted frame, `first` in its stretch (kept by the
        // submitting thread); none: the whole frame, by reference.
        using Queue = std::function<Band(const AVFrame& submitted, bool first)>;
        Queue queue;
        // Makes, for each worker, what turns the frames of its stretch, as they were queued, into
        // the encoder's picture in a frame the worker keeps (an error code when it cannot); none:
        // the frame as submitted.
        using Convert = std::function<int(const Band& queued, AVFrame& picture)>;
        std::function<Convert()> converter;
    };

    // Opens every FFV1 worker's encoder here, one after the other; a longer stretch's encoder is
    // opened by its worker when it begins, while no other encodes: an encoder library may set up
    // tables of its own as it opens, which must not change under another one encoding. Where
    // the memory or the threads allowed run out (ulimit -v), FFV1 makes do with the encoders
    // opened; the file is the same. Throws OutputError when not one can be had.
    StretchEncoders(Setup setup, const std::string& path) : setup_(std::move(setup)) {
        const std::optional<std::uint64_t> space = AddressSpaceLeft();
        for (int i = 0; i < setup_.workers && setup_.stretch == 1; ++i) {
            // Under a limit, each FFV1 worker more only while what is left holds its encoder
            // (as much as each before took) and, once they run, every worker's thread.
            const std::optional<std::uint64_t> left = AddressSpaceLeft();
            if (setup_.stretch == 1 && i > 0 && space && left) {
                const std::uint64_t encoder = (*space - std::min(*space, *left)) / i;
                const std::uint64_t running = ThreadStack() + kWorkerFrames;
                if (*left < kRenderHeadroom + encoder + (i + 1) * running) break;
            }
            try {
                codecs_.push_back(setup_.open());
            } catch (const OutputError&) {
                if (codecs_.empty()) throw;
                break;
            }
        }
        if (setup_.stretch == 1) setup_.workers = static_cast<int>(codecs_.size());
        pictures_.resize(static_cast<std::size_t>(setup_.workers));
        for (Pictures& pictures : pictures_) {
            for (FramePtr& picture : pictures) {
                picture.reset(av_frame_alloc());
                if (!picture) throw OutputError("cannot write " + path + ": out of memory");
            }
        }
        std::string why;
        for (int i = 0; i < setup_.workers; ++i) {
            try {
                threads_.emplace_back([this, i] { Work(i); });
            } catch (const std::system_error& e) {
                why = e.what();
                break;
            }
        }
        if (threads_.empty()) {
            throw OutputError("cannot write " + path + ": no thread for the encoder: " + why);
        }
        {
            std::lock_guard lock(mutex_);
            thread_count_ = threads_.size();
        }
        work_.notify_all();
    }
    ~StretchEncoders() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
    }
    StretchEncoders(const StretchEncoders&) = delete;
    StretchEncoders& operator=(const StretchEncoders&) = delete;

    // The next frame at `pts` (a reference is kept); without one, an FFV1 frame like the one
    // before. Waits while too many are on their way, and hands every packet that is ready, in
    // order, to `take`.
    template <typename Take>
    void Submit(const AVFrame* frame, std::int64_t pts, Take&& take) {
        // Only this thread opens stretches and counts their frames, so the band is made before
        // the workers are held up for it.
        const bool first = !open_ || static_cast<int>(open_->count) == setup_.stretch;
        Band band;
        if (frame) {
            band = setup_.queue ? setup_.queue(*frame, first)
                                : Band{FramePtr(av_frame_clone(frame)), 0, frame->height};
            if (!band.rows) throw AVERROR(ENOMEM);
            band.rows->pts = pts;
            // A stretch begins with a key frame that refers to nothing before it.
            band.rows->pict_type = first ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        }
        {
            std::lock_guard lock(mutex_);
            if (!frame) {
                Close();
                stretches_.push_back(std::make_unique<Stretch>());
                stretches_.back()->repeat_pts = pts;
                stretches_.back()->taken = stretches_.back()->done = true;
            } else {
                if (first) {
                    Close();
                    stretches_.push_back(std::make_unique<Stretch>());
                    open_ = stretches_.back().get();
                    open_->index = next_index_++;
                }
                open_->input.push_back(std::move(band));
                ++open_->count;
                ++queued_;
            }
        }
        work_.notify_all();
        Collect(false, take);
    }

    // Every packet still on its way.
    template <typename Take>
    void Drain(Take&& take) {
        {
            std::lock_guard lock(mutex_);
            Close();
        }
        work_.notify_all();
        Collect(true, take);
    }

  private:
    // A worker's pictures for its encoder: a frame converted while the encoder takes another.
    using Pictures = std::array<FramePtr, 2>;

    struct Stretch {
        std::deque<Band> input;
        std::size_t count = 0;
        std::deque<PacketPtr> output;
        std::int64_t repeat_pts = -1;  // a repeated FFV1 frame's time
        std::size_t index = 0;         // among the stretches to encode
        int result = 0;
        bool closed = false, taken = false, done = false;
    };

    // Frames waiting for their encoder, at most: a stretch for each thread but one, so that they
    // all have one to work on while the newest fills, and a few to spare. The frames queued are
    // much of what a thread more costs beside its encoder (FFV1's 1.1 MB each; a compressed
    // format's as bands, most a few rows or one, the longest the 0.3 MB of an indexed frame).
    std::size_t queue_limit() const {
        constexpr std::size_t kSpare = 8;
        return static_cast<std::size_t>(setup_.workers - 1) * setup_.stretch + kSpare;
    }

    void Close() {
        if (open_) open_->closed = true;
        open_ = nullptr;
    }

    template <typename Take>
    void Collect(bool all, Take& take) {
        for (;;) {
            PacketPtr packet;
            {
                std::unique_lock lock(mutex_);
                done_.wait(lock, [&] {
                    if (stretches_.empty()) return true;
                    const Stretch& front = *stretches_.front();
                    if (!front.output.empty() || front.done) return true;
                    return !all && queued_ < queue_limit();
                });
                if (stretches_.empty()) return;
                Stretch& front = *stretches_.front();
                if (front.result < 0 && !failure_.empty()) throw OutputError(failure_);
                if (front.result < 0) throw front.result;
                if (!front.output.empty()) {
                    packet = std::move(front.output.front());
                    front.output.pop_front();
                } else if (front.done) {
                    const std::int64_t repeat = front.repeat_pts;
                    stretches_.pop_front();
                    if (repeat < 0) continue;
                    if (!last_) throw AVERROR_BUG;
                    packet.reset(av_packet_clone(last_.get()));
                    if (!packet) throw AVERROR(ENOMEM);
                    packet->pts = packet->dts = repeat;
                } else {
                    return;
                }
            }
            if (setup_.stretch == 1) {
                last_.reset(av_packet_clone(packet.get()));
                if (!last_) throw AVERROR(ENOMEM);
            }
            take(packet.get());
        }
    }

    void Work(int thread) {
        Pictures& pictures = pictures_[static_cast<std::size_t>(thread)];
        const Setup::Convert convert = setup_.converter ? setup_.converter() : nullptr;
        for (;;) {
            Stretch* stretch = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stop_ || Untaken(); });
                if (stop_) return;
                stretch = Untaken();
                stretch->taken = true;
            }
            int result = 0;
            if (setup_.stretch == 1) {
                result =
                    Encode(*stretch, convert, pictures, *codecs_[static_cast<std::size_t>(thread)]);
            } else {
                CodecPtr codec = OpenFresh();
                result = codec ? Encode(*stretch, convert, pictures, *codec) : AVERROR_EXTERNAL;
                {
                    std::unique_lock tables(tables_);
                    codec.reset();
                }
                // What the encoder took goes back to the system as it closes: the C library
                // keeps the blocks a thread frees for the blocks it asks for next, and raises the
                // size it maps blocks of their own from with every large block freed, so each
                // worker's heap would keep an encoder's worth besides the one it opens next.
                malloc_trim(0);
            }
            {
                std::lock_guard lock(mutex_);
                stretch->result = result;
                stretch->done = true;
            }
            done_.notify_all();
        }
    }

    // Any stretch goes to any thread: each starts afresh.
    Stretch* Untaken() {
        if (thread_count_ == 0) return nullptr;  // the threads are still being made
        for (auto& s : stretches_) {
            if (!s->taken) return s.get();
        }
        return nullptr;
    }

    // A stretch's own encoder, opened while no other encodes; none (and the reason kept) when it
    // cannot be.
    CodecPtr OpenFresh() {
        std::unique_lock tables(tables_);
        try {
            return setup_.open();
        } catch (const OutputError& e) {
            std::lock_guard lock(mutex_);
            if (failure_.empty()) failure_ = e.what();
            return nullptr;
        }
    }

    // Each worker keeps its encoder from stretch to stretch. Every one begins with a key frame,
    // and the encoders hold no frame back (no reordering, no look-ahead), so a stretch's packets
    // are out when its last frame has gone in. Frames to convert are converted by a thread of the
    // stretch's own while the encoder takes the one before, or in turn with it when no thread
    // can be had; the pictures are the same either way.
    int Encode(Stretch& stretch, const Setup::Convert& convert, Pictures& pictures,
               AVCodecContext& codec) {
        Sent sent;
        if (!sent.packet) return AVERROR(ENOMEM);
        if (convert) {
            Drawn drawn;
            std::thread drawing;
            try {
                drawing = std::thread([&] { Draw(stretch, convert, pictures, drawn); });
            } catch (const std::system_error&) {
            }
            if (drawing.joinable()) {
                const int result = EncodeDrawn(stretch, pictures, drawn, codec, sent);
                drawing.join();
                return result < 0 ? result : sent.Check();
            }
        }
        for (;;) {
            Band band;
            if (const int taken = Take(stretch, band, nullptr); taken < 0) return taken;
            if (!band.rows) break;
            AVFrame* given = band.rows.get();
            if (convert) {
                AVFrame& picture = *pictures[0];
                if (const int made = convert(band, picture); made < 0) return made;
                picture.pts = given->pts;
                picture.pict_type = given->pict_type;
                given = &picture;
            }
            if (const int taken = Send(stretch, *given, codec, sent); taken < 0) return taken;
        }
        return sent.Check();
    }

    // Frames given to an encoder and packets it gave back, which match once it has taken all.
    struct Sent {
        std::size_t frames = 0, packets = 0;
        PacketPtr packet{av_packet_alloc()};
        int Check() const { return frames == packets ? 0 : AVERROR_BUG; }
    };

    // The next frame of the stretch, none once it is closed and every frame taken; an error when
    // the encoders stop or `cancelled` is set.
    int Take(Stretch& stretch, Band& band, const bool* cancelled) {
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] {
                return stop_ || (cancelled && *cancelled) || !stretch.input.empty() ||
                       stretch.closed;
            });
            if (stop_ || (cancelled && *cancelled)) return AVERROR_EXIT;
            if (!stretch.input.empty()) {
                band = std::move(stretch.input.front());
                stretch.input.pop_front();
                --queued_;
            }
        }
        done_.notify_all();
        return 0;
    }

    // A frame into the encoder, and the packets it has ready into the stretch's output.
    int Send(Stretch& stretch, AVFrame& frame, AVCodecContext& codec, Sent& sent) {
        std::shared_lock tables(tables_, std::defer_lock);
        if (setup_.stretch > 1) tables.lock();
        if (const int taken = avcodec_send_frame(&codec, &frame); taken < 0) return taken;
        ++sent.frames;
        for (;;) {
            const int got = avcodec_receive_packet(&codec, sent.packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
            if (got < 0) return got;
            PacketPtr out(av_packet_alloc());
            if (!out) return AVERROR(ENOMEM);
            av_packet_move_ref(out.get(), sent.packet.get());
            ++sent.packets;
            {
                std::lock_guard lock(mutex_);
                stretch.output.push_back(std::move(out));
            }
            done_.notify_all();
        }
    }

    // A stretch's pictures between its drawing thread and its encoder, by their place in the
    // worker's Pictures; guarded by mutex_.
    struct Drawn {
        std::deque<int> ready;       // converted, in the stretch's order
        std::deque<int> free{0, 1};  // for the drawing thread to convert into
        int result = 0;              // the drawing's, once it has ended
        bool ended = false;
        bool cancelled = false;  // the encoder has failed: the drawing stops
        std::condition_variable changed;
    };

    // The drawing thread: each frame of the stretch converted into a free picture, in order.
    void Draw(Stretch& stretch, const Setup::Convert& convert, Pictures& pictures, Drawn& drawn) {
        int result = 0;
        for (;;) {
            Band band;
            result = Take(stretch, band, &drawn.cancelled);
            if (result < 0 || !band.rows) break;
            int place = 0;
            {
                std::unique_lock lock(mutex_);
                drawn.changed.wait(lock, [&] { return !drawn.free.empty() || drawn.cancelled; });
                if (drawn.cancelled) break;
                place = drawn.free.front();
                drawn.free.pop_front();
            }
            AVFrame& picture = *pictures[static_cast<std::size_t>(place)];
            result = convert(band, picture);
            if (result < 0) break;
            picture.pts = band.rows->pts;
            picture.pict_type = band.rows->pict_type;
            {
                std::lock_guard lock(mutex_);
                drawn.ready.push_back(place);
            }
            drawn.changed.notify_all();
        }
        {
            std::lock_guard lock(mutex_);
            drawn.result = result;
            drawn.ended = true;
        }
        drawn.changed.notify_all();
    }

    // The encoder's side: each picture drawn, as it is ready, into the encoder and back to the
    // drawing thread. On a failure the drawing is stopped.
    int EncodeDrawn(Stretch& stretch, Pictures& pictures, Drawn& drawn, AVCodecContext& codec,
                    Sent& sent) {
        int result = 0;
        for (;;) {
            int place = 0;
            {
                std::unique_lock lock(mutex_);
                drawn.changed.wait(lock, [&] { return !drawn.ready.empty() || drawn.ended; });
                if (drawn.ready.empty()) {
                    result = drawn.result;
                    break;
                }
                place = drawn.ready.front();
                drawn.ready.pop_front();
            }
            result = Send(stretch, *pictures[static_cast<std::size_t>(place)], codec, sent);
            {
                std::lock_guard lock(mutex_);
                drawn.free.push_back(place);
            }
            drawn.changed.notify_all();
            if (result < 0) break;
        }
        if (result < 0) {
            {
                std::lock_guard lock(mutex_);
                drawn.cancelled = true;
            }
            drawn.changed.notify_all();
            work_.notify_all();
        }
        return result;
    }

    Setup setup_;
    std::vector<CodecPtr> codecs_;    // FFV1's, one for each thread
    EncoderTables tables_;            // shared while encoding, held alone while opening
    std::vector<Pictures> pictures_;  // each thread's, for the encoder's pictures
    std::vector<std::thread> threads_;
    std::size_t thread_count_ = 0;  // once every thread is made
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::deque<std::unique_ptr<Stretch>> stretches_;  // in the file's order
    Stretch* open_ = nullptr;                         // the one taking frames
    std::size_t queued_ = 0;                          // frames not yet taken by their encoder
    std::size_t next_index_ = 0;                      // of the next stretch to encode
    PacketPtr last_;                                  // the newest FFV1 packet
    std::string failure_;                             // why an encoder could not be opened
    bool stop_ = false;
};

}  // namespace

// VideoWriter's work, for the program that loads this library.
class FfmpegEncoder final : public VideoEncoder {
  public:
    FfmpegEncoder(const std::string& path, const VideoSettings& settings);
    ~FfmpegEncoder() override;
    void Frame(int width, int height, std::span<const std::uint32_t> pixels,
               machine::Time completed) override;
    void Audio(std::span<const std::int16_t> interleaved) override;
    void Finish(machine::Time end) override;
    std::uint64_t frames() const override;
    Time written() const override;
    std::uint64_t bytes() const override;
    const std::string& path() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct FfmpegEncoder::Impl {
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
    // A worker's scaler from a frame as it came to the picture of an .mp4 or .webm.
    StretchEncoders::Setup::Convert Scaler() const;
    void EncodePicture(std::int64_t pts);
    void EncodeAudio(bool drain);
    AVRational Tick() const;
    // The unit of Tick() nearest to t.
    std::int64_t Units(Time t) const;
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

    // The displayed frame in force: the .mkv's canvas, or the frame as it came for the scaling
    // encoders' workers.
    FramePtr picture{av_frame_alloc()};
    bool have_picture = false;
    bool picture_new = false;  // not yet submitted
    AVDictionary* video_options = nullptr;
    std::string video_codec_name;
    std::unique_ptr<StretchEncoders> encoders;
    std::vector<std::uint32_t> previous;  // the displayed frame last converted
    int previous_width = 0, previous_height = 0;
    std::vector<std::uint8_t> indices;         // a compressed format's frame, indexed
    std::array<std::uint32_t, 256> palette{};  // the colours it indexes
    std::vector<int> canvas_columns;           // source column of each canvas column
    int canvas_source_width = 0;
    std::int64_t next_fixed = 0;  // the next frame of a fixed rate
    std::int64_t last_pts = -1;
    std::uint64_t frames = 0;  // delivered by the encoders
    Time written = 0;          // the newest delivered frame's start

    std::unique_ptr<SwrContext, SwrFree> resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    FramePtr sound{av_frame_alloc()};
    std::int64_t audio_pts = 0;
    int audio_frame_size = 0;
};

FfmpegEncoder::Impl::Impl(const std::string& path, const VideoSettings& s)
    : settings(s), file(path) {
    if (file.in_place()) {
        throw OutputError("cannot write " + path +
                          ": a video needs a regular file (its index is written last)");
    }
    if (!packet || !pending || !picture || !sound) {
        throw OutputError("cannot write " + path + ": out of memory");
    }
    av_log_set_level(AV_LOG_ERROR);
    const char* muxer = s.format == VideoFormat::Matroska ? "matroska"
                        : s.format == VideoFormat::Mp4    ? "mp4"
                                                          : "webm";
    Check(avformat_alloc_output_context2(&format, nullptr, muxer, nullptr), "the container");
    // No library version, date or random identifier goes into the file.
    format->flags |= AVFMT_FLAG_BITEXACT;
    // The sound waits for the pictures, however far behind it the encoders are: by default the
    // muxer stops waiting after ten seconds, and the packets' order would then depend on how
    // soon the encoders made theirs (with many of them, whose frames wait for them).
    format->max_interleave_delta = 0;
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

FfmpegEncoder::Impl::~Impl() {
    encoders.reset();
    av_dict_free(&video_options);
    if (format) {
        // Buffered bytes of an unfinished file go nowhere: the file is dropped.
        avformat_free_context(format);
    }
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

void FfmpegEncoder::Impl::Check(int code, const char* what) {
    if (code >= 0) return;
    if (!io_failure.empty()) throw OutputError(io_failure);
    throw OutputError("cannot write " + file.path() + ": " + what + ": " + AvError(code));
}

void FfmpegEncoder::Impl::CheckIo() {
    if (!io_failure.empty()) throw OutputError(io_failure);
    if (io && io->error < 0) Check(io->error, "output");
}

int FfmpegEncoder::Impl::WritePacket(void* opaque, std::uint8_t* data, int size) {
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

std::int64_t FfmpegEncoder::Impl::SeekPacket(void* opaque, std::int64_t offset, int whence) {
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

CodecPtr FfmpegEncoder::Impl::OpenCodec(const char* name,
                                        const std::function<void(AVCodecContext*)>& setup,
                                        AVDictionary* options) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        av_dict_free(&options);
        throw OutputError("cannot write " + file.path() + ": the FFmpeg libraries have no " + name +
                          " encoder");
    }
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) throw OutputError("cannot write " + file.path() + ": out of memory");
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

void FfmpegEncoder::Impl::OpenVideo() {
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
        av_dict_set(&options, "preset", "superfast", 0);
        av_dict_set(&options, "crf", "18", 0);
        // No frame held back: frames leave the encoder in their own order, at once.
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "bf", "0", 0);
        // A stretch's first frame an IDR picture, which nothing after it looks past.
        av_dict_set(&options, "forced-idr", "1", 0);
    } else {
        name = "libvpx-vp9";
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "crf", "24", 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "lag-in-frames", "0", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
    }
    const int stretch = lossless ? 1 : static_cast<int>(av_q2d(rate) + 0.5);
    video_codec_name = name;
    video_options = options;
    // Copied into each encoder, which outlives this call.
    const auto setup = [=, this](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = lossless ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
        c->time_base = tick;
        c->framerate = rate;
        c->sample_aspect_ratio = AspectFor(width, height);
        // One thread an encoder: the workers are the parallelism, and the bytes stay the same.
        c->thread_count = 1;
        // Each stretch is one group of pictures, begun with a key frame.
        c->gop_size = stretch;
        if (!lossless) {
            c->color_range = AVCOL_RANGE_MPEG;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
        }
        (void)this;
    };
    const auto open = [this, setup] {
        AVDictionary* copy = nullptr;
        av_dict_copy(&copy, video_options, 0);
        return OpenCodec(video_codec_name.c_str(), setup, copy);
    };
    {
        // One encoder, for the stream's parameters (its header among them), and gone before the
        // workers' take its memory.
        const CodecPtr first = open();
        video.stream = avformat_new_stream(format, nullptr);
        Check(avcodec_parameters_from_context(video.stream->codecpar, first.get()), "video");
        video.stream->sample_aspect_ratio = first->sample_aspect_ratio;
    }
    video.time_base = tick;
    video.stream->time_base = tick;
    video.stream->avg_frame_rate = rate;
    video.stream->r_frame_rate = rate;

    StretchEncoders::Setup pool;
    const int processors = UsableProcessors();
    const int most = lossless ? kMaxLosslessThreads
                     : settings.format == VideoFormat::Mp4
                         ? (processors >= kManyProcessors ? kMaxH264Threads : 1)
                         : kMaxVp9Threads;
    pool.workers = settings.threads > 0 ? settings.threads : std::clamp(processors - 1, 1, most);
    pool.stretch = stretch;
    pool.open = open;
    if (!lossless) {
        pool.queue = ChangedRows();
        pool.converter = [this] { return Scaler(); };
    }
    encoders = std::make_unique<StretchEncoders>(std::move(pool), file.path());

    if (lossless) {
        picture->format = AV_PIX_FMT_0RGB32;
        picture->width = width;
        picture->height = height;
        Check(av_frame_get_buffer(picture.get(), 0), "video");
    }
}

StretchEncoders::Setup::Convert FfmpegEncoder::Impl::Scaler() const {
    struct State {
        FramePtr whole;  // the frame of the stretch, from the bands queued
        std::unique_ptr<SwsContext, SwsFree> sws;
        int width = 0, height = 0;
        FramePtr colours;                        // an indexed frame's pixels
        std::unique_ptr<MonitorFrames> monitor;  // in the monitor's look
    };
    auto made = std::make_shared<State>();
    if (settings.look == output::Look::VgaMonitor)
        made->monitor = std::make_unique<MonitorFrames>();
    return [this, state = std::move(made)](const Band& band, AVFrame& to) {
        if (const int got = Apply(band, state->whole); got < 0) return got;
        const AVFrame& from = *state->whole;
        const bool new_picture = !to.buf[0];
        if (new_picture) {
            to.format = AV_PIX_FMT_YUV420P;
            to.width = settings.width;
            to.height = settings.height;
            if (const int got = av_frame_get_buffer(&to, 0); got < 0) return got;
        } else if (const int got = av_frame_make_writable(&to); got < 0) {
            return got;
        }
        const AVFrame* source = &from;
        if (from.format == AV_PIX_FMT_PAL8) {
            FramePtr& rgb = state->colours;
            if (!rgb || rgb->width != from.width || rgb->height != from.height) {
                rgb.reset(av_frame_alloc());
                if (!rgb) return AVERROR(ENOMEM);
                rgb->format = AV_PIX_FMT_0RGB32;
                rgb->width = from.width;
                rgb->height = from.height;
                if (const int got = av_frame_get_buffer(rgb.get(), 0); got < 0) return got;
            }
            const auto* palette = reinterpret_cast<const std::uint32_t*>(from.data[1]);
            for (int y = 0; y < from.height; ++y) {
                const std::uint8_t* in =
                    from.data[0] + static_cast<std::ptrdiff_t>(y) * from.linesize[0];
                auto* out = reinterpret_cast<std::uint32_t*>(
                    rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0]);
                for (int x = 0; x < from.width; ++x) out[x] = palette[in[x]];
            }
            source = rgb.get();
        }
        if (MonitorFrames* monitor = state->monitor.get()) {
            // Converted where the picture changed since this YUV frame last took it: the frame
            // keeps the rest (av_frame_make_writable copies what it holds).
            const output::MonitorLook::Rows drawn =
                DrawMonitor(*source, settings.width, settings.height, *monitor);
            auto& behind = monitor->behind;
            auto mine = std::find_if(behind.begin(), behind.end(),
                                     [&](const auto& b) { return b.first == &to; });
            if (mine == behind.end()) {
                behind.emplace_back(&to, output::MonitorLook::Rows{0, settings.height});
                mine = std::prev(behind.end());
            }
            if (new_picture) mine->second = {0, settings.height};
            for (auto& [frame, rows] : behind) rows = Hull(rows, drawn);
            const output::MonitorLook::Rows rows = std::exchange(mine->second, {});
            if (rows.first < rows.last) {
                ToYuv(monitor->picture.data(), settings.width, rows.first & ~1,
                      std::min((rows.last + 1) & ~1, settings.height), to);
            }
            return 0;
        }
        if (!state->sws || state->width != source->width || state->height != source->height) {
            // Nearest dots keep the pixels sharp; bit-exact arithmetic keeps the result the
            // same on every processor.
            state->sws.reset(sws_getContext(source->width, source->height, AV_PIX_FMT_0RGB32,
                                            settings.width, settings.height, AV_PIX_FMT_YUV420P,
                                            SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr,
                                            nullptr, nullptr));
            if (!state->sws) return AVERROR(ENOMEM);
            // RGB in full range to BT.709 in the studio range the stream is tagged with.
            sws_setColorspaceDetails(state->sws.get(), sws_getCoefficients(SWS_CS_ITU709), 1,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
            state->width = source->width;
            state->height = source->height;
        }
        sws_scale(state->sws.get(), source->data, source->linesize, 0, source->height, to.data,
                  to.linesize);
        return 0;
    };
}

void FfmpegEncoder::Impl::OpenAudio() {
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
    audio.time_base = audio.codec->time_base;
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

void FfmpegEncoder::Impl::Write(AVPacket* p) {
    const int written = av_interleaved_write_frame(format, p);
    Check(written, "a packet");
    CheckIo();
}

void FfmpegEncoder::Impl::Deliver(Stream& s, AVPacket* p) {
    av_packet_rescale_ts(p, s.time_base, s.stream->time_base);
    p->stream_index = s.stream->index;
    if (&s != &video) {
        // The last packet of sound, of a sample or two, lasts less than the container's
        // millisecond: with no duration the muxer would take it for a whole block.
        if (p->duration <= 0) p->duration = 1;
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
    ++frames;
    written = settings.origin +
              av_rescale_q(pending->pts, video.stream->time_base, AVRational{1, 1'000'000}) *
                  machine::kMicrosecond;
}

void FfmpegEncoder::Impl::Encode(Stream& s, AVFrame* f) {
    Check(avcodec_send_frame(s.codec.get(), f), "encoding");
    for (;;) {
        const int got = avcodec_receive_packet(s.codec.get(), packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        Check(got, "encoding");
        Deliver(s, packet.get());
        av_packet_unref(packet.get());
    }
}

void FfmpegEncoder::Impl::Convert(int width, int height, std::span<const std::uint32_t> pixels) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (pixels.size() < count) {
        throw OutputError("cannot write " + file.path() + ": a frame without its pixels");
    }
    pixels = pixels.first(count);
    picture_new = true;
    if (settings.format == VideoFormat::Matroska) {
        // An encoder may still hold the last picture it was given.
        Check(av_frame_make_writable(picture.get()), "video");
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
    // The frame as it came, for a worker to scale; the last one is still kept, to find the band
    // of rows that changed, which is all that is queued (ChangedRows). It is a byte a pixel and
    // the colours those index, a quarter of its pixels' size, where it can.
    const bool indexed = IndexColours(pixels, indices, palette);
    const int kind = indexed ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_0RGB32;
    if (!picture->buf[0] || picture->width != width || picture->height != height ||
        picture->format != kind) {
        picture.reset(av_frame_alloc());
        if (!picture) throw OutputError("cannot write " + file.path() + ": out of memory");
        picture->format = kind;
        picture->width = width;
        picture->height = height;
        Check(av_frame_get_buffer(picture.get(), 0), "video");
    } else {
        Check(av_frame_make_writable(picture.get()), "video");
    }
    const std::size_t pixel = indexed ? 1 : 4;
    const auto* rows =
        indexed ? indices.data() : reinterpret_cast<const std::uint8_t*>(pixels.data());
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0],
                    rows + static_cast<std::size_t>(y) * width * pixel,
                    static_cast<std::size_t>(width) * pixel);
    }
    if (indexed) std::memcpy(picture->data[1], palette.data(), sizeof palette);
}

void FfmpegEncoder::Impl::EncodePicture(std::int64_t pts) {
    // Two frames never share a unit: a long stretch of mode 13h, slower than the grid by four
    // parts in a million, moves a frame on by one.
    pts = std::max(pts, last_pts + 1);
    last_pts = pts;
    // An .mkv frame like the one before is that one's packet again.
    const bool repeat = settings.format == VideoFormat::Matroska && !picture_new;
    picture_new = false;
    try {
        encoders->Submit(repeat ? nullptr : picture.get(), pts,
                         [&](AVPacket* p) { Deliver(video, p); });
    } catch (int code) {
        Check(code, "encoding");
    }
}

AVRational FfmpegEncoder::Impl::Tick() const {
    if (settings.fps) return AVRational{1, settings.fps};
    return settings.format == VideoFormat::Matroska ? kNativeTick : kNativeFrame;
}

std::int64_t FfmpegEncoder::Impl::Units(Time t) const {
    const AVRational tick = Tick();
    const Wide scale = static_cast<Wide>(machine::kSecond) * tick.num;
    const Wide units = static_cast<Wide>(t - settings.origin) * tick.den;
    return static_cast<std::int64_t>((units + scale / 2) / scale);
}

Time FfmpegEncoder::Impl::FixedTime(std::int64_t k) const {
    return settings.origin +
           static_cast<Time>(static_cast<Wide>(k) * machine::kSecond / settings.fps);
}

void FfmpegEncoder::Impl::EncodeAudio(bool drain) {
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

FfmpegEncoder::FfmpegEncoder(const std::string& path, const VideoSettings& settings)
    : impl_(std::make_unique<Impl>(path, settings)) {}

FfmpegEncoder::~FfmpegEncoder() = default;

void FfmpegEncoder::Frame(int width, int height, std::span<const std::uint32_t> pixels,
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
    if (!m.settings.fps) m.EncodePicture(m.Units(completed));
}

void FfmpegEncoder::Audio(std::span<const std::int16_t> interleaved) {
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

void FfmpegEncoder::Finish(Time end) {
    Impl& m = *impl_;
    if (m.settings.fps) {
        // The frames of the fixed rate up to the run's end, to the nearest one: the last shows
        // at least half of its time.
        const Time period = m.FixedTime(1) - m.settings.origin;
        while (m.have_picture && 2 * (m.FixedTime(m.next_fixed) - m.settings.origin) + period <
                                     2 * (end - m.settings.origin)) {
            m.EncodePicture(m.next_fixed++);
        }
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
    try {
        m.encoders->Drain([&](AVPacket* p) { m.Deliver(m.video, p); });
    } catch (int code) {
        m.Check(code, "encoding");
    }
    if (m.have_pending) {
        // The last frame lasts until the run's end.
        const std::int64_t end_pts =
            av_rescale_q(m.Units(end), m.Tick(), m.video.stream->time_base);
        m.pending->duration = std::max<std::int64_t>(1, end_pts - m.pending->pts);
        m.Write(m.pending.get());
        m.have_pending = false;
    }
    m.written = end;
    m.Check(av_write_trailer(m.format), "the index");
    avio_flush(m.io);
    m.CheckIo();
    m.file.Commit();
}

std::uint64_t FfmpegEncoder::frames() const {
    return impl_->frames;
}

Time FfmpegEncoder::written() const {
    return impl_->written;
}

std::uint64_t FfmpegEncoder::bytes() const {
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(impl_->io_size, impl_->io ? avio_tell(impl_->io) : 0));
}

const std::string& FfmpegEncoder::path() const {
    return impl_->file.path();
}

}  // namespace retrace::host

// Read from the file by the program before it loads the library (video_writer.cpp).
[[gnu::used, gnu::retain,
  gnu::section(".retrace_video_stamp")]] static const char kVideoLibraryStamp[] =
    RETRACE_VIDEO_STAMP;

extern "C" [[gnu::visibility("default")]] retrace::host::VideoEncoder* retrace_open_video_encoder(
    const std::string& path, const retrace::host::VideoSettings& settings) {
    return new retrace::host::FfmpegEncoder(path, settings);
}
