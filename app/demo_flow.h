// A demonstration flow for tests of the main window (the game itself runs
// app/game_flow.h): a screen with a background, buttons that play different
// screen transitions or show the loading screen, a quit button and a text
// line.
#pragma once

#include <memory>

#include "app/main_thread.h"

// Codes the demonstration screen posts.
enum TDemoCode : int {
    dcFade32 = 1,    // cross-fade through black (kind 0)
    dcFade16 = 2,    // short cross-fade (kind 1)
    dcMask = 3,      // mask transition (kind 17)
    dcLoading = 4,   // loading screen for a while
    dcQuit = 9,
};

// Transition kind each button plays.
int DemoTransitionKind(int code);

class TDemoThread : public TMainThread {
public:
    explicit TDemoThread(TGameForm& form) : TMainThread(form) {}
    // Ticks the loading demonstration keeps the loading screen up.
    static constexpr int kLoadingTicks = 45;

protected:
    void Execute() override;
};

std::unique_ptr<TMainThread> NewDemoThread(TGameForm& form);
