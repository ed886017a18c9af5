// What each run state of the main window allows, state by state.
#include <gtest/gtest.h>

#include "app/run_state.h"

namespace {

// Each row gives a run state and the answers its four predicates must give: time counts in every
// state except not started and closing, only the interactive, animating and adventure states show
// panels, and only the two busy states count as busy.
TEST(RunState, PredicatesFollowTheStateTable) {
    const struct {
        TRunState s;
        bool time, input, panels, busy;
    } cases[] = {
        {rsNotStarted, false, false, false, false}, {rsStarted, true, false, false, false},
        {rsInteractive, true, true, true, false},   {rsAnimating, true, false, true, false},
        {rsAdventure, true, true, true, false},     {rsBusy, true, false, false, true},
        {rsBusyKeep, true, false, false, true},     {rsTransition, true, false, false, false},
        {rsClosing, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Labels any failing expectation with the state's number, so the wrong row can be found.
        SCOPED_TRACE(int(c.s));
        EXPECT_EQ(RunStateCountsTime(c.s), c.time);
        EXPECT_EQ(RunStateQueuesInput(c.s), c.input);
        EXPECT_EQ(RunStateShowsPanels(c.s), c.panels);
        EXPECT_EQ(RunStateIsBusy(c.s), c.busy);
    }
}

}  // namespace
