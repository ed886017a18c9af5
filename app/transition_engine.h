// The screen-transition engine as the main window sees it. The window
// starts a transition with two 640x480 pictures, advances it by ticks in the
// frame step and lets it draw into the frame. What each kind does (effect,
// wipe mask, tables) is ScreenTransitionPlan's table in adventure/transitions.h.
#pragma once

#include <memory>

#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"

class TFileMan;

class TTransitionEngine {
public:
    virtual ~TTransitionEngine() = default;
    // Loads what the kind needs (tables, masks) from the data manager.
    virtual bool Prepare(int kind, TFileMan& data) = 0;
    // Releases what Prepare loaded.
    virtual void Unprepare() = 0;
    // False when the transition cannot run (a picture missing or not 640x480).
    virtual bool Start(int kind, const TNxRGBBits& from, const TNxRGBBits& to) = 0;
    virtual bool Finished() const = 0;
    virtual void Advance(int ticks) = 0;
    // Draws the current state into target; adds what changed to changed.
    virtual bool Render(TNxRGBBits& target, TNxRectSet& changed) = 0;
    // Back to idle; the pictures given to Start are no longer used.
    virtual void Reset() = 0;
};

// A cross-fade for every kind (32 ticks for the kinds whose effect is the
// plain cross-fade, 16 for the others): the fallback when the effect data a
// kind needs is missing.
std::unique_ptr<TTransitionEngine> NewCrossFadeEngine();
// Every kind 0..29 with its own effect from the effect manager (the main
// window's default engine).
std::unique_ptr<TTransitionEngine> NewEffectTransitionEngine();
