/*
 * Produces the periodic tick and keeps the BIOS tick count. Tick books the next event and raises a
 * request; the counting is done by Interrupt, which runs through the timer vector, so a program
 * that replaces that vector takes its place.
 */
#include "machine/timer.h"

namespace retrace::machine {

Timer::Timer(Scheduler& scheduler, BiosDataArea& bios_data, VectorTable& vectors)
    : scheduler_(scheduler), bios_data_(bios_data), vectors_(vectors) {
    vectors_.Set(kIntTimer, InterruptVector{kBiosTimerEntry, [this] { Interrupt(); }});
    scheduler_.Schedule(EventKind::TimerTick, TickTime(1));
}

Time Timer::TickTime(std::uint64_t tick) {
    // Computed from the tick's number rather than by adding periods, so rounding never
    // accumulates.
    const Wide ps = static_cast<Wide>(tick) * kPitDivisor * kSecond;
    return static_cast<Time>(ps / kPitInputHz);
}

void Timer::Tick() {
    ++ticks_;
    scheduler_.Schedule(EventKind::TimerTick, TickTime(ticks_ + 1));
    request_ = true;
}

void Timer::Interrupt() {
    std::uint32_t count = static_cast<std::uint32_t>(bios_data_.word(kBdaTickCount)) |
                          static_cast<std::uint32_t>(bios_data_.word(kBdaTickCount + 2)) << 16;
    if (++count >= kTicksPerDay) {
        count = 0;
        bios_data_.set_byte(kBdaMidnight, 1);
    }
    bios_data_.set_word(kBdaTickCount, static_cast<std::uint16_t>(count));
    bios_data_.set_word(kBdaTickCount + 2, static_cast<std::uint16_t>(count >> 16));
    // Called after the count is stored, so a user handler sees the new value.
    vectors_.Call(kIntUserTick);
}

}  // namespace retrace::machine
