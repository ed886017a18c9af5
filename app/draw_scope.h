// The prologue every frame drawing of the main window shares. The paint
// guard is only tried: when another drawing holds it, this one is skipped
// (a full redraw and an incremental draw never overlap). Then the game lock
// unless the game thread is busy loading (it holds the lock while it
// loads), then the draw lock, and last the target looked up under them.
// Everything taken is let go in the reverse order when the scope ends.
#pragma once

#include "engine/raster/rgb_bits.h"
#include "engine/util/critical_section.h"

class TDrawScope {
public:
    template <class TTargetFn>
    TDrawScope(TNxCriticalSection& paint, TNxCriticalSection& game, TNxCriticalSection& draw, bool takeGame,
               TTargetFn&& target) {
        if (!paint.Check()) return;
        FPaint = &paint;
        if (takeGame) {
            game.Acquire();
            FGame = &game;
        }
        draw.Acquire();
        FDraw = &draw;
        FTarget = target();
    }
    ~TDrawScope() {
        if (FDraw) FDraw->Release();
        if (FGame) FGame->Release();
        if (FPaint) FPaint->Release();
    }
    TDrawScope(const TDrawScope&) = delete;
    TDrawScope& operator=(const TDrawScope&) = delete;

    // True when the drawing goes ahead: the guard was free and there is a target.
    explicit operator bool() const { return FTarget != nullptr; }
    TNxRGBBits& Target() const { return *FTarget; }

private:
    TNxCriticalSection* FPaint = nullptr;
    TNxCriticalSection* FGame = nullptr;
    TNxCriticalSection* FDraw = nullptr;
    TNxRGBBits* FTarget = nullptr;
};
