#include "render.h"

#include "score.h"

#include <adplug/emuopl.h>
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <adplug/silentopl.h>
#include <binstr.h>

#include "memory_provider.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

namespace retrace::score {
namespace {

// Passes every write on except the key-on bit of the channels held silent.
class MutingOpl : public Copl {
  public:
    MutingOpl(Copl& chip, unsigned silent) : chip_(chip), silent_(silent) {}
    void write(int reg, int val) override {
        if (reg >= kKeyOnRegister && reg < kKeyOnRegister + kChannels &&
            (silent_ >> (reg - kKeyOnRegister) & 1) != 0) {
            val &= ~kKeyOnBit;
        }
        chip_.write(reg, val);
    }
    void init() override { chip_.init(); }

  private:
    static constexpr int kKeyOnRegister = 0xB0;
    static constexpr int kKeyOnBit = 0x20;
    Copl& chip_;
    unsigned silent_;
};

// Saturation points: the MAME core clamps its mix to -16384..16383, Nuked to the 16-bit range;
// a sample that reaches the positive limit has been clipped.
constexpr int kMameClip = 16383;
constexpr int kNukedClip = 32767;

constexpr const char* kModuleName = "module.hsc";

std::unique_ptr<ChscPlayer> Load(const std::vector<std::uint8_t>& hsc, Copl& opl) {
    auto player = std::make_unique<ChscPlayer>(&opl);
    if (!player->load(kModuleName, MemoryProvider(hsc))) return nullptr;
    return player;
}

}  // namespace

bool Play(const std::vector<std::uint8_t>& hsc, Copl& opl, long ticks,
          const std::function<void(long)>& after_tick) {
    auto player = Load(hsc, opl);
    if (!player) return false;
    for (long t = 0; t < ticks; ++t) {
        player->update();  // false once the arrangement wrapped; it plays on regardless
        after_tick(t);
    }
    return true;
}

std::optional<LoopInfo> FindLoop(const std::vector<std::uint8_t>& hsc, long max_ticks) {
    CSilentopl opl;
    auto player = Load(hsc, opl);
    if (!player) return std::nullopt;
    // The player's position names the row it will play next, and may stand on a jump or end
    // entry of the order list until that row is read; resolve such entries to where play goes.
    const auto resolve = [&](unsigned position) {
        for (int hops = 0; hops < kOrderLength && position < kOrderLength; ++hops) {
            const std::uint8_t v = hsc[kOrderOffset + position];
            if (!(v & kOrderJump)) break;
            position = v <= kOrderJump + kMaxJumpTarget ? v & 0x7Fu : 0u;
        }
        return position;
    };
    // A row is read on the tick that moves the position. The flow of the arrangement depends on
    // nothing but the row read and the speed it leaves, so the first repeat of that pair marks
    // the loop.
    using State = std::tuple<unsigned, unsigned, unsigned>;
    std::map<State, long> first_seen;
    for (long t = 0; t < max_ticks; ++t) {
        const unsigned position = player->getorder();
        const unsigned row = player->getrow();
        player->update();
        if (player->getorder() == position && player->getrow() == row) continue;
        const State s{resolve(position), row, player->getspeed()};
        const auto [it, fresh] = first_seen.emplace(s, t);
        if (!fresh) {
            return LoopInfo{it->second, t - it->second, static_cast<int>(std::get<0>(s))};
        }
    }
    return std::nullopt;
}

long TickStartSample(long tick, int sample_rate) {
    return std::lround(static_cast<double>(tick) * sample_rate / kTicksPerSecond);
}

int ClipLevel(Emulator emulator) {
    return emulator == Emulator::kNuked ? kNukedClip : kMameClip;
}

std::vector<std::int16_t> Render(const std::vector<std::uint8_t>& hsc, long ticks, int sample_rate,
                                 Emulator emulator, unsigned silent_channels) {
    std::unique_ptr<Copl> opl;
    if (emulator == Emulator::kNuked) {
        opl = std::make_unique<CNemuopl>(sample_rate);
    } else {
        opl = std::make_unique<CEmuopl>(sample_rate, true, false);
    }
    opl->init();
    std::vector<std::int16_t> out(static_cast<std::size_t>(TickStartSample(ticks, sample_rate)));
    const bool stereo = emulator == Emulator::kNuked;  // Nuked always renders two channels
    std::vector<std::int16_t> buffer;
    MutingOpl chip(*opl, silent_channels);
    const bool ok = Play(hsc, chip, ticks, [&](long t) {
        const long from = TickStartSample(t, sample_rate);
        const long n = TickStartSample(t + 1, sample_rate) - from;
        buffer.assign(static_cast<std::size_t>(n) * (stereo ? 2 : 1), 0);
        opl->update(buffer.data(), static_cast<int>(n));
        for (long i = 0; i < n; ++i) {
            out[from + i] = stereo ? buffer[2 * i] : buffer[i];
        }
    });
    if (!ok) return {};
    return out;
}

}  // namespace retrace::score
