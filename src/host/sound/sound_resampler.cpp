#include "host/sound/sound_resampler.h"

#include <soxr.h>

#include <stdexcept>
#include <string>

namespace retrace::host {
namespace {

constexpr unsigned kChannels = 2;
constexpr unsigned kLog2LargestTransform = 10;

}  // namespace

void SoundResampler::Free::operator()(soxr* s) const {
    soxr_delete(s);
}

SoundResampler::SoundResampler(int from_hz, int to_hz) : from_hz_(from_hz), to_hz_(to_hz) {
    if (from_hz <= 0 || to_hz <= 0) throw std::runtime_error("no sample rate to resample to");
    if (from_hz == to_hz) return;
    // Samples in and out as the device takes them; no dither, since the chip's samples are
    // 16-bit already and the filter's rounding is far below them.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    // What the filter holds back, every note reaches the speaker that much later: a
    // minimum-phase filter and transforms of at most 2^10 points hold back 0.1 to 6.2 ms (a
    // linear-phase filter and soxr's usual large transforms, up to 18.5 ms, in bursts of a
    // whole transform). The phase it shifts, near the top of the band only, nobody hears.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    // One thread: the machine's, which renders the sound in the first place.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_large_dft_size = kLog2LargestTransform;
    soxr_error_t error = nullptr;
    soxr_.reset(soxr_create(from_hz, to_hz, kChannels, &error, &io, &quality, &runtime));
    if (!soxr_ || error) {
        throw std::runtime_error("no resampler from " + std::to_string(from_hz) + " Hz to " +
                                 std::to_string(to_hz) + " Hz: " + (error ? error : "unknown"));
    }
}

SoundResampler::~SoundResampler() = default;

void SoundResampler::Convert(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
    if (!soxr_) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    std::size_t frames = in.size() / kChannels;
    const std::int16_t* from = in.data();
    // Room for what these frames give, and the few the filter let through from before.
    const std::size_t room =
        frames * static_cast<std::size_t>(to_hz_) / static_cast<std::size_t>(from_hz_) + 64;
    do {
        const std::size_t at = out.size();
        out.resize(at + room * kChannels);
        std::size_t taken = 0, given = 0;
        const soxr_error_t error =
            soxr_process(soxr_.get(), from, frames, &taken, out.data() + at, room, &given);
        out.resize(at + given * kChannels);
        if (error) throw std::runtime_error(std::string("resampling: ") + error);
        from += taken * kChannels;
        frames -= taken;
        if (taken == 0 && given == 0) break;
    } while (frames > 0);
}

}  // namespace retrace::host
