// The event queue: the earliest entry first, ties by the kinds' fixed order.
#include "machine/scheduler.h"

#include <gtest/gtest.h>

namespace retrace::machine {
namespace {

TEST(Scheduler, TheEarliestEntryIsDueAndTiesGoByPriority) {
    Scheduler s;
    s.Schedule(EventKind::TypematicRepeat, 5 * kMillisecond);
    s.Schedule(EventKind::TimerTick, 5 * kMillisecond);
    s.Schedule(EventKind::KeyInput, 3 * kMillisecond);
    s.Refresh();
    EXPECT_EQ(s.next_event(), 3 * kMillisecond);
    EXPECT_FALSE(s.due());
    s.JumpTo(4 * kMillisecond);
    EXPECT_TRUE(s.due());
    EXPECT_EQ(s.Due(), EventKind::KeyInput);
    s.Cancel(EventKind::KeyInput);
    s.Refresh();
    // The tick and the repeat fall due at the same picosecond: the tick, of higher priority, first.
    EXPECT_EQ(s.Due(), EventKind::TimerTick);
    s.Cancel(EventKind::TimerTick);
    s.Refresh();
    EXPECT_EQ(s.Due(), EventKind::TypematicRepeat);
    s.Cancel(EventKind::TypematicRepeat);
    s.Refresh();
    EXPECT_EQ(s.next_event(), kNever);
    EXPECT_EQ(s.Due(), EventKind::None);
}

TEST(Scheduler, AnEntryCountsFromTheNextRefresh) {
    Scheduler s;
    s.Schedule(EventKind::FrameComplete, 10 * kMillisecond);
    s.Refresh();
    s.Schedule(EventKind::FrameComplete, 2 * kMillisecond);
    EXPECT_EQ(s.next_event(), 10 * kMillisecond);
    // Nothing is at the queue's time any more.
    EXPECT_EQ(s.Due(), EventKind::None);
    s.Refresh();
    EXPECT_EQ(s.next_event(), 2 * kMillisecond);
}

TEST(Scheduler, OperationsCountEveryStepAndTheClockNeverGoesBack) {
    Scheduler s;
    s.Advance(kMicrosecond);
    s.Skip(9, kMicrosecond);
    s.Count(2);
    EXPECT_EQ(s.now(), 10 * kMicrosecond);
    EXPECT_EQ(s.operations(), 12u);
    s.JumpTo(kMicrosecond);
    EXPECT_EQ(s.now(), 10 * kMicrosecond);
}

}  // namespace
}  // namespace retrace::machine
