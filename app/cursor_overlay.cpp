/*
 * Draws a mouse cursor from a sheet of equal-sized cells onto a 640x480 target, saving the covered
 * background so that Restore can put it back. Draw records the clipped area and the type shown;
 * Restore must run on the same target before the next Draw, and Unmoved lets a caller skip both
 * when nothing changed. The type is atomic, so SetType can run on another thread.
 */
#include "app/cursor_overlay.h"

#include "app/form_pictures.h"

namespace {

const TNxRect kScreen{0, 0, 640, 480};

// Types 4 and up are placed 15 pixels up and left of the pointer; lower types put their top-left
// corner on it.
int HotSpot(int type) { return type >= 4 ? 15 : 0; }

}  // namespace

bool TCursorOverlay::Load(TFileMan* fm, TBitDepth depth) {
    // A sheet smaller than one cell counts as not loaded; the save buffer is made regardless.
    FHaveSheet = LoadOwnSize(fm, "Cursor.png", FSheet, &FAlpha, depth) && FSheet.Width() >= kSize &&
                 FSheet.Height() >= kSize;
    MakePicture(FSave, kSize, kSize, depth);
    return FHaveSheet;
}

void TCursorOverlay::Release() {
    FSheet.Release();
    FAlpha.Release();
    FSave.Release();
}

bool TCursorOverlay::SetType(int type) {
    if (type < -1 || type > 7) return false;
    FType.store(type);
    return true;
}

TNxRect TCursorOverlay::AreaFor(int type, int px, int py) const {
    const int x = px - HotSpot(type), y = py - HotSpot(type);
    TNxRect clipped;
    // A hidden type (-1), a missing sheet or an area wholly off-screen gives an empty rectangle,
    // which Draw and Restore then skip.
    if (!clipped.IntersectRect(TNxRect{x, y, x + kSize, y + kSize}, kScreen) || !FHaveSheet || type < 0)
        clipped = TNxRect{};
    return clipped;
}

bool TCursorOverlay::Unmoved(int px, int py) const {
    const int type = FType.load();
    return type == FShownType && AreaFor(type, px, py) == FShown;
}

void TCursorOverlay::Draw(TNxRGBBits& target, TNxRectSet& dirty, int px, int py) {
    const int type = FType.load();
    // FX and FY stay unclipped, so the cell stays aligned when it is partly off-screen.
    FX = px - HotSpot(type);
    FY = py - HotSpot(type);
    FShownType = type;
    FShown = AreaFor(type, px, py);
    if (FShown.IsRectEmpty()) return;
    const TNxRect& r = FShown;
    dirty.UnionRect(r);
    // The background is saved before the cursor is drawn over it.
    FSave.Draw(0, 0, target, r.left, r.top, r.Width(), r.Height());
    target.DrawAlphaMask(FX, FY, FSheet, type * kSize, 0, kSize, kSize, FAlpha);
}

void TCursorOverlay::Restore(TNxRGBBits& target) {
    if (!FShown.IsRectEmpty()) target.Draw(FShown.left, FShown.top, FSave, 0, 0, FShown.Width(), FShown.Height());
}

void TCursorOverlay::DrawInto(TNxRGBBits& picture) const {
    const int type = FType.load();
    if (type < 0 || !FHaveSheet || FShown.IsRectEmpty()) return;
    TNxRGBBits sheet;
    // The sheet is drawn through a 24-bit copy rather than directly.
    if (MakePicture(sheet, FSheet.Width(), FSheet.Height(), bd24) &&
        sheet.ConvertCopy(0, 0, FSheet, 0, 0, sheet.Width(), sheet.Height()))
        picture.DrawAlphaMask(FX, FY, sheet, type * kSize, 0, kSize, kSize, FAlpha);
}
