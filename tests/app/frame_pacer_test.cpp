// The pacer on its own: what starting a run state's timing resets, and the
// virtual clock's time.
#include <gtest/gtest.h>

#include "app/frame_pacer.h"

namespace {

TEST(FramePacer, ResetTimingKeepsTheTotalAndTheModulesCounter) {
    TFramePacer p(true);
    for (int i = 0; i < 25; ++i) p.TimerEvent();  // ticks at phases 3, 6, 10: 7 in 250 ms
    EXPECT_EQ(p.TicksDue(), 7);
    EXPECT_EQ(p.Elapsed(0), 250u);
    p.ResetTiming();
    EXPECT_EQ(p.TicksDue(), 0);
    EXPECT_EQ(p.Elapsed(0), 0u);
    EXPECT_EQ(p.Elapsed(1), 250u);  // only the module that uses it resets it
    EXPECT_EQ(p.TicksTotal(), 7);
    // The phase starts again: the next tick comes at the third event.
    p.TimerEvent();
    p.TimerEvent();
    EXPECT_FALSE(p.TicksDue());
    EXPECT_TRUE(p.TimerEvent());
    p.ResetElapsed2();
    EXPECT_EQ(p.Elapsed(1), 0u);
}

TEST(FramePacer, VirtualTimeFollowsTheTicks) {
    TFramePacer p(true);
    p.StartClock();
    EXPECT_EQ(p.NowMs(), 0);
    for (int i = 0; i < 100; ++i) p.TimerEvent();  // 30 ticks
    EXPECT_EQ(p.TicksTotal(), 30);
    EXPECT_EQ(p.NowMs(), 1000);
}

}  // namespace
