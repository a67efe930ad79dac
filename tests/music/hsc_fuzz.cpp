// libFuzzer target: any bytes as a module, played on the machine through the timer tick, once as
// they come (short and odd sizes) and once cut or zero-padded to the nearest size a module of
// whole patterns has (1,587 + k x 1,152, at least one pattern). The sanitizers catch every read
// outside the bytes handed over (both buffers are exactly their size); the checks below catch a
// hook left behind or a chip left sounding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player_fixture.h"

namespace {

constexpr std::uint64_t kTicksPlayed = 300;  // 16 s: speeds up to 16 ticks a row, many rows
constexpr std::uint64_t kTicksBeforeFade = 200;
constexpr std::uint8_t kFirstClearedRegister = 0x20, kLastClearedRegister = 0xDF;

constexpr std::size_t kMaxPatterns = 50;
// At the end of a fade-out every carrier is silent, whatever the tune wrote meanwhile.
constexpr std::uint8_t kCarrierLevelRegisters[] = {0x43, 0x44, 0x45, 0x4B, 0x4C,
                                                   0x4D, 0x53, 0x54, 0x55};
constexpr std::uint8_t kLevelBits = 0x3F;

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::uint8_t> WholePatterns(const std::uint8_t* data, std::size_t size) {
    using retrace::music::kPatternBytes;
    using retrace::music::kPatternOffset;
    const std::size_t past = size > kPatternOffset ? size - kPatternOffset : 0;
    const std::size_t patterns = std::min(
        std::max<std::size_t>(1, (past + kPatternBytes / 2) / kPatternBytes), kMaxPatterns);
    std::vector<std::uint8_t> module(kPatternOffset + patterns * kPatternBytes);
    std::copy(data, data + std::min(size, module.size()), module.begin());
    return module;
}

void Play(const std::uint8_t* data, std::size_t size) {
    using retrace::testing::PlayerMachine;
    PlayerMachine m;
    const std::uint32_t bios_tick = m.pc.vector(retrace::music::kTimerTickVector).address;
    m.player.HscPlay(data, size);
    Check(m.player.playing());
    m.RunTicks(kTicksBeforeFade);
    m.player.HscFadeOut();
    m.RunTicks(kTicksPlayed - kTicksBeforeFade);
    Check(m.player.fade_step() == retrace::music::kFadeSilent);
    for (std::uint8_t reg : kCarrierLevelRegisters) Check((m.registers()[reg] & kLevelBits) == 63);
    // Playing the same bytes again restarts them; then the stop must leave nothing behind.
    m.player.HscPlay(data, size);
    m.RunTicks(3);
    m.player.HscStop();
    m.player.HscStop();
    Check(m.pc.vector(retrace::music::kTimerTickVector).address == bios_tick);
    for (int reg = kFirstClearedRegister; reg <= kLastClearedRegister; ++reg) {
        Check(m.registers()[reg] == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> exact(data, data + size);
    Play(exact.data(), exact.size());
    const std::vector<std::uint8_t> whole = WholePatterns(data, size);
    Play(whole.data(), whole.size());
    return 0;
}
