/*
 * Draws a number from a digit strip by walking its decimal places right to left, one cell per
 * place, each cell as wide as the image. The setters mark the panel modified when the shown value
 * changes, so the next update redraws it.
 */
#include "engine/panels/num.h"

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

TNxRGBNum::TNxRGBNum(TNxComponent* owner) : TNxRGBPanel(owner) {
    SetAutoSize(false);
    SetBounds(0, 0, 98, 31);
}

TNxRGBNum::TNxRGBNum(TNxComponent* owner, TNxRGBPanel* parent) : TNxRGBPanel(owner, parent) {
    SetAutoSize(false);
    SetBounds(OffsetX(), OffsetY(), 98, 31);
    SetNumBlock(10);
}

void TNxRGBNum::SetColumn(int v) {
    if (v < 0 || v > 10 || v == FColumn) return;
    FColumn = v;
    ChangeState();
}

void TNxRGBNum::SetNumber(int v) {
    if (v == FNumber) return;
    FNumber = v;
    ChangeState();
}

void TNxRGBNum::SetZeroFill(bool on) {
    if (on == FZeroFill) return;
    FZeroFill = on;
    ChangeState();
}

void TNxRGBNum::ChangeState() {
    if (Image()) SetModify();
}

bool TNxRGBNum::CallOnDraw(TNxRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
    // A handler that drew the panel itself has the last word: the digit
    // image is not drawn over it, and neither is the raw image strip.
    if (OnDraw && OnDraw(this, DestBits, X, Y, SX, SY, DX, DY)) return true;
    TNxRGBBits* img = Image();
    if (!img || !img->Created() || img->Height() < 10 || !DestBits) return false;
    const int h = img->Height() / 10;
    const int w = img->Width();
    const TNxRect R{SX, SY, SX + DX, SY + DY};
    int v = FNumber;
    // The first place is always drawn, so 0 shows one 0. Later places continue while digits
    // remain, or through all Column places under ZeroFill for a non-negative number. Example: 42
    // with Column 4 draws 2, then 4; with ZeroFill it draws 0042.
    for (int i = 0; i < FColumn && (i == 0 || v != 0 || (FZeroFill && FNumber >= 0)); ++i, v /= 10) {
        const int digit = v % 10;
        // For a negative number the remainder is negative, so each of its places is skipped.
        if (digit < 0) continue;
        // Place i sits i cell widths to the left of the panel's right edge.
        const TNxRect cell{SizeX() - w * (i + 1), 0, SizeX() - w * i, h};
        TNxRect c;
        if (!c.IntersectRect(cell, R)) continue;
        // sy picks the digit's row in the strip; sx and the destination shift by how far the
        // visible part starts inside the cell.
        const int sx = c.left - cell.left, sy = c.top + digit * h;
        const int dx = X + c.left - SX, dy = Y + c.top - SY;
        switch (MaskMode()) {
        case mmOpaque: DestBits->Draw(dx, dy, *img, sx, sy, c.Width(), c.Height()); break;
        case mmAlpha:
            if (Alpha() && Alpha()->Created())
                DestBits->DrawAlphaMask(dx, dy, *img, sx, sy, c.Width(), c.Height(), *Alpha());
            break;
        case mmKey: DestBits->DrawKey(dx, dy, *img, sx, sy, c.Width(), c.Height(), ColorKey().ToDWORD()); break;
        default: break;
        }
    }
    // True even when nothing was drawn, so the base class never draws the raw strip under the
    // digits.
    return true;
}
