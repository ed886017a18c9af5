/*
 * Draws the loading screen from "Wait.bmp" as a fixed label plus one strip, picked by an atomic
 * frame counter that Step advances and drawing only reads.
 */
#include "app/loading_screen.h"

#include "app/form_pictures.h"

namespace {

constexpr int kLabelH = 44, kStripH = 28;

}  // namespace

bool TLoadingScreen::Load(TFileMan* fm, TBitDepth depth) {
    FLoaded = LoadOwnSize(fm, "Wait.bmp", FPicture, nullptr, depth);
    return FLoaded;
}

void TLoadingScreen::Release() { FPicture.Release(); }

bool TLoadingScreen::Step() {
    int c = FCounter.load() + 1;
    // Wraps 39 back to 0, so a cycle is 40 steps; returning true at 0 redraws strip 0 after strip
    // 10.
    if (c >= 40) c = 0;
    FCounter.store(c);
    return c == 0 || c >= 30;
}

void TLoadingScreen::DrawLabelAndStrip(TNxRGBBits& target) const {
    if (!FLoaded) return;
    const int c = FCounter.load();
    // Counters 30..39 give strips 1..10 (row 44 + 28 k).
    const int stripRow = c < 30 ? kLabelH : kStripH * c - 768;
    target.Draw(kArea.left, kArea.top, FPicture, 0, 0, kArea.Width(), kLabelH);
    target.Draw(kArea.left, kArea.top + kLabelH, FPicture, 0, stripRow, kArea.Width(), kStripH);
}

void TLoadingScreen::DrawScreen(TNxRGBBits& target) const {
    target.Cls();
    DrawLabelAndStrip(target);
}
