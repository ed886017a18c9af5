/*
 * Maps the main window's transition kinds and the stage's transition numbers to a plan of one
 * effect plus an optional resource, then loads that resource into a TEffectMan. Mask wipes index
 * kFadeMaskNames, so the kind ranges must stay within its 17 entries.
 */
#include "adventure/transitions.h"

#include "engine/archive/file_man.h"

const char* const kFadeMaskNames[kFadeMaskCount] = {
    "FadeMask00_BlindR.bmp",     "FadeMask01_BlindL.bmp",    "FadeMask02_TovelR.bmp",    "FadeMask03_TovelL.bmp",
    "FadeMask04_Circle.bmp",     "FadeMask05_CircleR.bmp",   "FadeMask06_Clock.bmp",     "FadeMask07_Swirl.bmp",
    "FadeMask08_Crystal.bmp",    "FadeMask09_StripesB.bmp",  "FadeMask10_StripesN.bmp",  "FadeMask11_Star.bmp",
    "FadeMask12_Radiation.bmp",  "FadeMask13_RadiationR.bmp", "FadeMask14_Windmill.bmp", "FadeMask15_Naruto.bmp",
    "FadeMask16_Noise.bmp",
};

namespace {

TTransitionPlan Plan(int effect, TTransitionResource res = trNone, const char* mask = nullptr) {
    TTransitionPlan p;
    p.Effect = effect;
    p.Resource = res;
    p.MaskName = mask;
    return p;
}

// Mask n as a wipe; mask 9 (the stripes) is the soft one.
TTransitionPlan MaskPlan(int n) { return Plan(n == 9 ? etStripeWipe : etMaskWipe, trMask, kFadeMaskNames[n]); }

}  // namespace

TTransitionPlan ScreenTransitionPlan(int kind) {
    // Mask kinds are tested first: 13 gives mask 0 and 22 gives mask 9, the stripe wipe. Kinds
    // equal to etWater or etHalo get their resource, and other kinds 0..10 pass through as effect
    // numbers.
    if (kind >= 13 && kind <= 29) return MaskPlan(kind - 13);
    if (kind == etWater) return Plan(etWater, trWater);
    if (kind == etHalo) return Plan(etHalo, trHalo);
    if (kind >= 0 && kind <= 10) return Plan(kind);
    return Plan(etCrossFade);
}

TTransitionPlan StageTransitionPlan(int t) {
    switch (t) {
        // An effect of -1 means none; the screen switches at once.
        case 0: return Plan(-1);
        case 1: return Plan(etCrossFade);
        case 2: return Plan(etCrossFadeFast);
        case 4: return MaskPlan(2);
        case 5: return MaskPlan(3);
        case 6: return MaskPlan(0);
        case 7: return MaskPlan(1);
        case 8: return Plan(etPushUp);
        case 9: return Plan(etPushDown);
        case 10: return Plan(etPushRight);
        case 11: return Plan(etPushLeft);
        case 12: return Plan(etZoomIn);
        case 13: return Plan(etZoomOut);
        case 14: return Plan(etWater, trWater);
        case 15: return Plan(etHalo, trHalo);
        default: break;
    }
    if (t >= 16 && t <= 28) return MaskPlan(t - 12);  // 16 -> Circle .. 28 -> Noise
    // Stage number 3, negatives and numbers above 28 fall through to the cross-fade.
    return Plan(etCrossFade);
}

int PrepareTransitionPlan(TEffectMan& fx, const TTransitionPlan& plan, TFileMan& fm, TBitDepth depth) {
    // The resource must be in fx before the effect starts, so callers start the returned effect
    // only after this returns.
    switch (plan.Resource) {
        case trWater: fx.LoadWaterTable(fm); break;
        case trHalo: fx.LoadHalationImage(fm, depth); break;
        case trMask: fx.LoadMask(fm, plan.MaskName); break;
        case trNone: break;
    }
    return plan.Effect;
}

int PrepareTransition(TEffectMan& fx, int kind, TFileMan& fm, TBitDepth depth) {
    return PrepareTransitionPlan(fx, ScreenTransitionPlan(kind), fm, depth);
}

// Frees every resource kind at once, whichever one the plan loaded.
void ReleaseTransition(TEffectMan& fx) { fx.ReleaseAll(); }
