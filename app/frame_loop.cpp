// The frame loop of the main window: timer events, frame steps, the update
// and the incremental and full drawing. The parts it draws with (the pacer,
// the cursor overlay, the loading screen, the frame-rate counter) have their
// own files.
#include <chrono>
#include <thread>

#include "app/draw_scope.h"
#include "app/game_form.h"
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
        const TMainThread* game = MainThread.load();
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

TNxRGBBits* TGameForm::DrawTarget() const {
    if (!FDDraw || !FDDraw->Enabled()) return nullptr;
    if (FOffscreen) return FOffscreen.get();
    return FDDraw->Target();
}

bool TGameForm::LockTarget() {
    if (FOffscreen) return FOffscreen->Lock();
    return FDDraw->Lock();
}

void TGameForm::UnlockTarget() {
    if (FOffscreen)
        FOffscreen->Unlock();
    else
        FDDraw->Unlock();
}

void TGameForm::CopyOffscreen(const TNxRectSet* rects) {
    if (!FOffscreen || !FDDraw->Lock()) return;
    TNxRGBBits& back = *FDDraw->Target();
    if (!rects) {
        back.ConvertCopy(0, 0, *FOffscreen, 0, 0, kScreenW, kScreenH);
    } else {
        for (const TNxRect& r : *rects) back.ConvertCopy(r.left, r.top, *FOffscreen, r.left, r.top, r.Width(), r.Height());
    }
    FDDraw->Unlock();
}

void TGameForm::IncrementalDraw(int elapsed) {
    const TRunState s = FRunState.load();
    TDrawScope scope(FLocks.paint, FLocks.game, FLocks.draw, !RunStateIsBusy(s), [this] { return DrawTarget(); });
    if (!scope) return;
    TNxRGBBits* target = &scope.Target();
    FFps.CountFrame(FPacer.NowMs());

    TNxRectSet dirty;
    if (FHooks.incremental) {
        if (LockTarget()) {
            FHooks.incremental(*target, dirty);
            UnlockTarget();
        }
    } else if (RunStateShowsPanels(s)) {
        if (FRoot && FRoot->GetModified() && LockTarget()) {
            TNxRectSet drawn;
            FRoot->Update(target, drawn);
            UnlockTarget();
            dirty.UnionRectSet(drawn);
        }
    } else if (s == rsBusy) {
        if (elapsed >= 1 && FLoading.Step() && LockTarget()) {
            FLoading.DrawLabelAndStrip(*target);
            UnlockTarget();
            dirty.UnionRect(TLoadingScreen::kArea);
        }
    } else if (s == rsTransition && FEffect) {
        if (LockTarget()) {
            FEffect->Render(*target, dirty);
            UnlockTarget();
        }
    }

    // A full screen in the background shows nothing; what it misses goes
    // out whole once it can be shown again.
    const bool showable = FWindowMode.load() || FWindow.Active();
    const bool whole = showable && FPresentAll.exchange(false);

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
        CopyOffscreen(nullptr);
        FDDraw->Flip();
    } else if (!dirty.IsRectEmpty()) {
        CopyOffscreen(&dirty);
        if (showable) FDDraw->FlipModifyRect(dirty);
    }
    RestoreSaves(*target);
}

void TGameForm::FullRedraw() {
    const TRunState s = FRunState.load();
    TDrawScope scope(FLocks.paint, FLocks.game, FLocks.draw, !RunStateIsBusy(s), [this] { return DrawTarget(); });
    if (!scope) return;
    TNxRGBBits* target = &scope.Target();
    FFps.CountFrame(FPacer.NowMs());
    if (LockTarget()) {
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
        UnlockTarget();
    }
    TNxRectSet dirty;
    FFps.Draw(*target, dirty);
    DrawCursor(*target, dirty);
    CopyOffscreen(nullptr);
    FDDraw->Flip();
    RestoreSaves(*target);
    FPacer.FrameChanged();
}

void TGameForm::DirectPresent() {
    TNxLockGuard draw(FLocks.draw);
    // The movie draws straight into the display's back buffer.
    TNxRGBBits* target = DrawTarget() ? FDDraw->Target() : nullptr;
    if (!target) return;
    if (FHooks.direct && FDDraw->Lock()) {
        FHooks.direct(*target);
        FDDraw->Unlock();
    }
    FDDraw->Flip();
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
