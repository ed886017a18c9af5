/*
 * Keeps the button's picture in step with its state. Each state change calls ChangeState, which
 * jumps to the first picture of the run StateRun picks, and CallOnAnime steps within that run
 * according to the anime type. The states rank disabled, selected, held down, hovered, then
 * normal, and a state whose run is empty falls through to the next.
 */
#include "engine/panels/button.h"

#include <algorithm>

TNxRGBBtn::TNxRGBBtn(TNxComponent* owner) : TNxRGBPanel(owner) {
    SetBounds(0, 0, 98, 31);
}

TNxRGBBtn::TNxRGBBtn(TNxComponent* owner, TNxRGBPanel* parent) : TNxRGBPanel(owner, parent) {}

void TNxRGBBtn::SetEnabled(bool v) {
    if (v == FEnabled) return;
    FEnabled = v;
    ChangeState();
}

void TNxRGBBtn::SetSelected(bool v) {
    if (v == FSelected) return;
    FSelected = v;
    ChangeState();
}

// lowest is 1 for the normal count and 0 for the others; smaller values are ignored. NumBlock
// becomes the sum so the strip splits into that many pictures.
void TNxRGBBtn::SetPat(int which, int v, int lowest) {
    if (v < lowest || v == FPat[which]) return;
    FPat[which] = v;
    SetNumBlock(FPat[0] + FPat[1] + FPat[2] + FPat[3] + FPat[4]);
    ChangeState();
}

void TNxRGBBtn::SetPatNormal(int v) { SetPat(0, v, 1); }
void TNxRGBBtn::SetPatFocus(int v) { SetPat(1, v, 0); }
void TNxRGBBtn::SetPatSelected(int v) { SetPat(2, v, 0); }
void TNxRGBBtn::SetPatDown(int v) { SetPat(3, v, 0); }
void TNxRGBBtn::SetPatDisable(int v) { SetPat(4, v, 0); }

void TNxRGBBtn::SetAnimeWait(int v) {
    if (v >= 0) FAnimeWait = v;
}

void TNxRGBBtn::SetAnimeType(TBtnAnimeType t) {
    if (t == FAnimeType) return;
    FAnimeType = t;
    // Wraparound only ever steps forward, so a direction left backward by a roundtrip is reset.
    if (t == batWraparound) FForward = true;
}

// Example: counts 2,1,0,3,1 give disabled [6,7), held down [3,6), hover [2,3) and normal [0,2);
// with no selected pictures, a selected button falls through to the later states.
std::pair<int, int> TNxRGBBtn::StateRun() const {
    const int n = FPat[0], f = FPat[1], s = FPat[2], d = FPat[3], x = FPat[4];
    if (!FEnabled && x > 0) return {n + f + s + d, n + f + s + d + x};
    if (FSelected && s > 0) return {n + f, n + f + s};
    if (ClickPending() && d > 0) return {n + f + s, n + f + s + d};
    if (FHoverFlag && f > 0) return {n, n + f};
    return {0, n};
}

void TNxRGBBtn::ChangeState() {
    SetBlockIndex(StateRun().first);
    // Restarting FFrame gives the new run's first picture a full AnimeWait before it advances.
    FFrame = 0;
}

void TNxRGBBtn::CallOnClick() {
    if (FEnabled) TNxRGBPanel::CallOnClick();
}

void TNxRGBBtn::CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // The panel sets or clears the pending click before calling this handler, so ChangeState
    // already sees the new down state.
    if (PatDown() > 0) ChangeState();
    TNxRGBPanel::CallOnMouseDown(Button, Shift, X, Y);
}

void TNxRGBBtn::CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (PatDown() > 0) ChangeState();
    TNxRGBPanel::CallOnMouseUp(Button, Shift, X, Y);
}

void TNxRGBBtn::CallOnMouseEnter() {
    FHoverFlag = true;
    if (PatFocus() > 0) ChangeState();
    TNxRGBPanel::CallOnMouseEnter();
}

void TNxRGBBtn::CallOnMouseLeave() {
    FHoverFlag = false;
    if (PatFocus() > 0) ChangeState();
    TNxRGBPanel::CallOnMouseLeave();
}

void TNxRGBBtn::CallOnAnime() {
    if (!Visible()) return;
    // Advances once every AnimeWait calls. Wraparound returns to lo after the last picture, and
    // roundtrip turns at either end. Example: in run [3,6) going forward from 5, the step to 6
    // reverses to 4; going backward from 3, it turns forward to 4.
    if (++FFrame >= FAnimeWait) {
        FFrame = 0;
        const auto [lo, hi] = StateRun();
        int i;
        if (FForward) {
            i = BlockIndex() + 1;
            if (i >= hi) {
                if (FAnimeType == batWraparound) {
                    i = lo;
                } else {
                    FForward = false;
                    i = hi - 2;
                }
            }
        } else {
            i = BlockIndex() - 1;
            if (i < lo) {
                FForward = true;
                i = lo + 1;
            }
        }
        // Keeps one-picture runs valid, where hi - 2 or lo + 1 fall outside: run [0,1) gives 0 in
        // both cases.
        i = std::max(lo, std::min(i, hi - 1));
        if (i != BlockIndex()) SetBlockIndex(i);
    }
    TNxRGBPanel::CallOnAnime();
}

void TNxRGBBtn::StatusClear() {
    FHoverFlag = false;
    TNxRGBPanel::StatusClear();
}
