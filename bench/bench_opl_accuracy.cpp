// How closely each OPL2 emulator follows the chip's documented behaviour: the pitch of a note
// (F-number x 49,716 x 2^(block - 20) Hz) and the total-level attenuation (0.75 dB a step). The
// figures are reported as counters; the time is the cost of one measurement.
#include <adplug/emuopl.h>
#include <adplug/nemuopl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 49716;
constexpr int kFnumber = 577;  // G in the octave table of the HSC format
constexpr int kBlock = 4;

// One sine voice (additive, modulator silent) at the given carrier total level; a second of
// the left channel.
std::vector<double> Tone(Copl& chip, int total_level) {
    chip.init();
    chip.write(0x01, 0x20);
    chip.write(0x20, 0x01);         // modulator: multiplier 1
    chip.write(0x23, 0x21);         // carrier: sustaining, multiplier 1
    chip.write(0x40, 0x3F);         // modulator silent
    chip.write(0x43, total_level);  // carrier level
    chip.write(0x60, 0xF0);
    chip.write(0x63, 0xF0);  // instant attack, no decay
    chip.write(0x80, 0x00);
    chip.write(0x83, 0x00);
    chip.write(0xC0, 0x31);  // additive, both speakers on an OPL3 model
    chip.write(0xA0, kFnumber & 0xFF);
    chip.write(0xB0, 0x20 | kBlock << 2 | kFnumber >> 8);
    std::vector<short> pcm(kRate * 2);
    chip.update(pcm.data(), kRate);
    std::vector<double> left(kRate);
    for (int i = 0; i < kRate; ++i) left[i] = pcm[i * 2];
    return left;
}

double Frequency(const std::vector<double>& s) {
    // Rising zero crossings after the first tenth of a second, interpolated.
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = kRate / 10; i + 1 < s.size(); ++i) {
        if (s[i] < 0 && s[i + 1] >= 0) {
            const double at = i + s[i] / (s[i] - s[i + 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0;
}

double Rms(const std::vector<double>& s) {
    double sum = 0;
    for (std::size_t i = kRate / 10; i < s.size(); ++i) sum += s[i] * s[i];
    return std::sqrt(sum / static_cast<double>(s.size() - kRate / 10));
}

template <typename Make>
void Accuracy(benchmark::State& state, Make make) {
    const double expected = kFnumber * static_cast<double>(kRate) * std::pow(2.0, kBlock - 20);
    double pitch_error_cents = 0, level_error_db = 0;
    for (auto _ : state) {
        std::unique_ptr<Copl> chip = make();
        const auto loud = Tone(*chip, 0);
        const auto soft = Tone(*chip, 8);  // 8 steps: 6 dB down
        pitch_error_cents = 1200 * std::log2(Frequency(loud) / expected);
        level_error_db = 20 * std::log10(Rms(loud) / Rms(soft)) - 6.0;
    }
    state.counters["pitch_error_cents"] = pitch_error_cents;
    state.counters["attenuation_error_dB"] = level_error_db;
}
BENCHMARK_CAPTURE(Accuracy, nuked, [] {
    return std::make_unique<CNemuopl>(kRate);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Accuracy, mame, [] {
    return std::make_unique<CEmuopl>(kRate, true, true);
})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
