// The frame loop of the main window: timer events, frame steps, the update
// and the incremental and full drawing. The parts it draws with (the pacer,
// the cursor overlay, the loading screen, the frame-rate counter) have their
// own files.
#include <chrono>
#include <thread>

#include "app/draw_scope.h"
#include "app/game_form.h"
#include "app/main_thread.h"
#include "engine/devices/ddraw.h"
#include "engine/devices/dsound.h"
#include "engine/panels/panel.h"
#include "platform/window.h"

// --- Timer ---

bool TGameForm::TimerEvent() {
    if (!RunStateCountsTime(FRunState.load())) return false;
    if (!FPacer.TimerEvent()) return false;
    // The null sound output follows the (virtual) clock; a real device ignores this.
    if (FDSound) FDSound->ClockTick();
    WakeFrame();
    return true;
}

void TGameForm::GameTimerTimer() { TimerEvent(); }

// --- Frame step ---

void TGameForm::FrameStep() {
    TNxLockGuard frame(FLocks.frame);
    if (FPacer.VirtualClock()) {
        // Loading takes no virtual time: while busy, time passes only for
        // a flow that waits for it (WaitTicksBusy).
        const TMainThread* game = GameThread.load();
        if (RunStateIsBusy(FRunState.load()) && (!FPacer.TicksWanted() || (game && game->Terminated()))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        // Exactly one tick per step: timer events until one produces a tick.
        for (int i = 0; i < 20 && !TimerEvent(); ++i) {
        }
        if (FHooks.virtualTick && FRunState.load() != rsClosing) FHooks.virtualTick(FPacer.TicksTotal());
    } else {
        FPacer.WaitForStep();
    }
    if (FRunState.load() == rsClosing) return;
    int elapsed = 0;
    if (!FPacer.TakeTicks(elapsed)) return;
    try {
        Update(elapsed);
        IncrementalDraw(elapsed);
    } catch (...) {
        // A failing frame step closes the game; its cause is logged.
        ReportGameFailure(std::current_exception());
        if (FRunState.load() != rsClosing) RequestClose(false);
    }
}

void TGameForm::Update(int elapsed) {
    const TRunState s = FRunState.load();
    if (RunStateQueuesInput(s) && FRoot) {
        TNxLockGuard g(FLocks.game);
        FQueue.DispatchTo(*FRoot);
    }
    if (RunStateShowsPanels(s) && elapsed >= 1 && FRoot) {
        TNxLockGuard g(FLocks.game);
        for (int i = 0; i < elapsed; ++i) FRoot->Anime();
    }
    if (FHooks.update) FHooks.update(elapsed);
    if (FRunState.load() == rsTransition && FEffect) {
        // The game thread starts and prepares transitions under the game
        // lock, so the engine is only touched with it held.
        bool finished = false;
        {
            TNxLockGuard g(FLocks.game);
            if (FRunState.load() == rsTransition) {
                finished = FEffect->Finished();
                if (finished) {
                    FEffect->Reset();
                    FRunState.store(rsStarted);
                } else {
                    FEffect->Advance(elapsed);
                }
            }
        }
        if (finished) PostGameMessage(0);
    }
    if (elapsed >= 1 && FSound) FSound->Ramp(elapsed);
}

void TGameForm::IncrementalDraw(int elapsed) {
    const TRunState s = FRunState.load();
    TDrawScope scope(FLocks.paint, FLocks.game, FLocks.draw, !RunStateIsBusy(s), [this] { return DrawTarget(); });
    if (!scope) return;
    TNxRGBBits* target = &scope.Target();
    FFps.CountFrame(FPacer.NowMs());

    TNxRectSet dirty;
    if (FHooks.incremental) {
        if (FDisplay.LockTarget()) {
            FHooks.incremental(*target, dirty);
            FDisplay.UnlockTarget();
        }
    } else if (RunStateShowsPanels(s)) {
        if (FRoot && FRoot->GetModified() && FDisplay.LockTarget()) {
            TNxRectSet drawn;
            FRoot->Update(target, drawn);
            FDisplay.UnlockTarget();
            dirty.UnionRectSet(drawn);
        }
    } else if (s == rsBusy) {
        if (elapsed >= 1 && FLoading.Step() && FDisplay.LockTarget()) {
            FLoading.DrawLabelAndStrip(*target);
            FDisplay.UnlockTarget();
            dirty.UnionRect(TLoadingScreen::kArea);
        }
    } else if (s == rsTransition && FEffect) {
        if (FDisplay.LockTarget()) {
            FEffect->Render(*target, dirty);
            FDisplay.UnlockTarget();
        }
    }

    // A full screen in the background shows nothing; what it misses goes
    // out whole once it can be shown again.
    const bool showable = FWindowMode.load() || FWindow.Active();
    const bool whole = showable && FDisplay.TakeWhole();

    // Nothing changed, the counter reads the same and the cursor stays
    // where it is: the screen is already right, so nothing is drawn or
    // presented.
    if (dirty.IsRectEmpty() && !whole && !FFps.Stale()) {
        int px, py;
        Pointer(px, py);
        if (FCursor.Unmoved(px, py)) {
            FPacer.FrameUnchanged();
            return;
        }
    }
    FPacer.FrameChanged();

    if (!FCursor.Shown().IsRectEmpty()) dirty.UnionRect(FCursor.Shown());
    FFps.Draw(*target, dirty);
    DrawCursor(*target, dirty);
    if (whole) {
        FDisplay.CopyOffscreen(nullptr);
        FDisplay.Device()->Flip();
    } else if (!dirty.IsRectEmpty()) {
        FDisplay.CopyOffscreen(&dirty);
        if (showable) FDisplay.Device()->FlipModifyRect(dirty);
    }
    RestoreSaves(*target);
}

void TGameForm::FullRedraw() {
    const TRunState s = FRunState.load();
    TDrawScope scope(FLocks.paint, FLocks.game, FLocks.draw, !RunStateIsBusy(s), [this] { return DrawTarget(); });
    if (!scope) return;
    TNxRGBBits* target = &scope.Target();
    FFps.CountFrame(FPacer.NowMs());
    if (FDisplay.LockTarget()) {
        if (FHooks.draw) {
            FHooks.draw(*target);
        } else if (RunStateShowsPanels(s)) {
            if (FRoot) FRoot->Draw(target);
        } else if (s == rsBusy) {
            DrawLoadingScreen(*target);
        } else if (s == rsTransition && FEffect) {
            TNxRectSet ignored;
            FEffect->Render(*target, ignored);
        }
        FDisplay.UnlockTarget();
    }
    TNxRectSet dirty;
    FFps.Draw(*target, dirty);
    DrawCursor(*target, dirty);
    FDisplay.CopyOffscreen(nullptr);
    FDisplay.Device()->Flip();
    RestoreSaves(*target);
    FPacer.FrameChanged();
}

void TGameForm::DirectPresent() {
    TNxLockGuard draw(FLocks.draw);
    // The movie draws straight into the display's back buffer.
    TNxRGBBits* target = DrawTarget() ? FDisplay.Device()->Target() : nullptr;
    if (!target) return;
    if (FHooks.direct && FDisplay.Device()->Lock()) {
        FHooks.direct(*target);
        FDisplay.Device()->Unlock();
    }
    FDisplay.Device()->Flip();
}

void TGameForm::WaitTicksBusy(int ticks, const std::function<bool()>& stop) {
    FPacer.WaitTicks(ticks, [&] { return (stop && stop()) || FRunState.load() == rsClosing; });
}

// --- Loading screen ---

void TGameForm::DrawLoadingScreen(TNxRGBBits& target) { FLoading.DrawScreen(target); }

// --- Cursor ---

void TGameForm::Pointer(int& x, int& y) const { FWindow.PointerPosition(x, y); }

void TGameForm::DrawCursor(TNxRGBBits& target, TNxRectSet& dirty) {
    int px, py;
    Pointer(px, py);
    FCursor.Draw(target, dirty, px, py);
}

void TGameForm::RestoreSaves(TNxRGBBits& target) {
    FCursor.Restore(target);
    FFps.Restore(target);
}
