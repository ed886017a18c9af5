// Screen transition kinds. The main window numbers its screen transitions
// 0..29 and the stage numbers its own; both end in one TEffectMan effect,
// possibly with a resource (water tables, halo images or a wipe mask) that
// must be loaded before the effect starts and released after it.
//
// Main window, for Transition(kind, from, to):
//   int effect = PrepareTransition(GameForm.Effect, kind, dataFm, WorkBitDepth());
//   if (fx.Start(effect, &from, &to)) ... run until fx.Finished() ...
//   ReleaseTransition(fx);
#pragma once

#include "adventure/effect_man.h"

class TFileMan;

enum TTransitionResource { trNone, trWater, trHalo, trMask };

struct TTransitionPlan {
    int Effect = etCrossFade;           // TEffectType; -1 = no effect, switch at once
    TTransitionResource Resource = trNone;
    const char* MaskName = nullptr;    // for trMask
};

// File names of the 17 wipe masks, "FadeMask00_BlindR.bmp" .. "FadeMask16_Noise.bmp".
constexpr int kFadeMaskCount = 17;
extern const char* const kFadeMaskNames[kFadeMaskCount];

// The main window's kinds: 0..12 are effect types as they are, 13..29 mask
// wipes (kind 22 the soft stripe wipe), anything else the cross-fade.
TTransitionPlan ScreenTransitionPlan(int kind);

// The main window's kinds the game flow uses.
enum TScreenTransition : int {
    stCrossFade = 0,      // 32 ticks
    stFastCrossFade = 1,  // 16 ticks
    stSwirl = 20,         // "FadeMask07_Swirl.bmp": into the performance
    stStripes = 23,       // "FadeMask10_StripesN.bmp": the rankings
    stStar = 24,          // "FadeMask11_Star.bmp": the configuration menu
    stWindmill = 27,      // "FadeMask14_Windmill.bmp": song select, name entry, album, music room
    stNoise = 29,         // "FadeMask16_Noise.bmp": the title
};
// The stage's transition numbers: 0 none; 1, 2 the cross-fades; 4..7 and
// 16..28 mask wipes; 8..11 pushes; 12 zoom in; 13 zoom out; 14 ripple;
// 15 halo; 3, negative and above 28 the cross-fade.
TTransitionPlan StageTransitionPlan(int t);

// Loads the plan's resource into fx and returns its effect. A mask that
// cannot be loaded throws EGameErr; missing water tables or halo files are
// not an error (the effect then does without them).
int PrepareTransitionPlan(TEffectMan& fx, const TTransitionPlan& plan, TFileMan& fm, TBitDepth depth);
int PrepareTransition(TEffectMan& fx, int kind, TFileMan& fm, TBitDepth depth);
// Releases the water tables, halo images and mask.
void ReleaseTransition(TEffectMan& fx);
