// Pacing and tick counting, on a main window without devices.
#include <gtest/gtest.h>

#include <vector>

#include "app/game_form.h"
#include "platform/null/null_window.h"

namespace {

// Each Make call replaces the form with a new one on the same window, but updates is only cleared
// where a test clears it. The hook records the tick count handed to each update.
struct FormFixture : ::testing::Test {
    TNullWindow window;
    std::unique_ptr<TGameForm> form;
    std::vector<int> updates;

    void Make(bool virtualClock, int mode) {
        TGameFormOptions o;
        o.virtualClock = virtualClock;
        form = std::make_unique<TGameForm>(window, false, "AL", o);
        form->SetFrameRateMode(mode);
        // Set to rsStarted, because the timer and frame steps do nothing in other run states.
        form->SetRunState(rsStarted);
        form->SetUpdateHook([this](int ticks) { updates.push_back(ticks); });
    }
};

TEST_F(FormFixture, TimerMakesThreeTicksPerHundredMilliseconds) {
    Make(false, frm30fps);
    std::vector<int> tickAt;
    for (int i = 1; i <= 20; ++i) {
        // A tick is recorded at the timer event that raises TicksDue, so the expected list gives
        // which of the 20 events produce ticks.
        const int before = form->Pacer().TicksDue();
        form->GameTimerTimer();
        if (form->Pacer().TicksDue() != before) tickAt.push_back(i);
    }
    EXPECT_EQ(tickAt, (std::vector<int>{3, 6, 10, 13, 16, 20}));
    // Twenty events read as 200 ms on both elapsed counters, so each event counts 10 ms, and the
    // six ticks make 30 per second.
    EXPECT_EQ(form->Elapsed(0), 200u);
    EXPECT_EQ(form->Elapsed(1), 200u);
}

TEST_F(FormFixture, TimerIgnoredOutsideRunningStates) {
    Make(false, frm30fps);
    // One form runs through both states in turn; neither may add ticks or elapsed time.
    for (TRunState s : {rsNotStarted, rsClosing}) {
        form->SetRunState(s);
        for (int i = 0; i < 10; ++i) form->GameTimerTimer();
        EXPECT_EQ(form->Pacer().TicksDue(), 0) << int(s);
        EXPECT_EQ(form->Elapsed(0), 0u) << int(s);
    }
}

// One virtual tick per step: what each frame-rate mode hands to the update.
TEST_F(FormFixture, FrameRateModesPaceTheUpdate) {
    struct Case {
        int mode;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {frm15fps, {2, 2, 2}},        // a frame only once two ticks are pending
        {frm30fps, {1, 1, 1, 1, 1, 1}},
        {frmFull, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        updates.clear();
        Make(true, c.mode);
        // Six virtual ticks at 15 fps give three updates of two ticks each.
        for (int i = 0; i < 6; ++i) form->FrameStep();
        EXPECT_EQ(updates, c.expected) << "mode " << c.mode;
    }
}

TEST_F(FormFixture, FullModeRunsFramesWithoutTicks) {
    Make(false, frmFull);
    form->FrameStep();
    form->FrameStep();
    // Without a virtual clock or timer no tick is ever due, yet each step still runs one update,
    // with zero ticks.
    EXPECT_EQ(updates, (std::vector<int>{0, 0}));
}

TEST_F(FormFixture, CountersRebaseWithoutLosingTicks) {
    Make(true, frm30fps);
    form->Pacer().SetCounters(1000005, 1000002);
    form->FrameStep();  // one more tick due: 1000006 - 1000002 = 4 pending
    ASSERT_EQ(updates, (std::vector<int>{4}));
    form->FrameStep();  // rebased at the first step; ticks keep counting
    EXPECT_EQ(updates.back(), 1);
    // Rebasing keeps the pending count while bringing both counters back to small values.
    EXPECT_LT(form->Pacer().TicksDue(), 1000);
    EXPECT_EQ(form->Pacer().TicksDue(), form->Pacer().TicksDone());
}

TEST_F(FormFixture, ClosingStepsDoNothing) {
    Make(true, frmFull);
    form->SetRunState(rsClosing);
    form->FrameStep();
    EXPECT_TRUE(updates.empty());
}

}  // namespace
