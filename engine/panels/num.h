// TNxRGBNum: a decimal number drawn from a column of ten digit pictures
// (digit d at y = d * (image height / 10), each as wide as the image),
// right-aligned at the panel's right edge, without leading zeros (unless
// ZeroFill, which fills all Column places: a clock's seconds), at most
// Column digits. A negative Number shows no digits.
#pragma once

#include "engine/panels/panel.h"

class TNxRGBNum : public TNxRGBPanel {
public:
    explicit TNxRGBNum(TNxComponent* owner);
    TNxRGBNum(TNxComponent* owner, TNxRGBPanel* parent);

    int Column() const { return FColumn; }
    void SetColumn(int v);  // 0 to 10
    int Number() const { return FNumber; }
    void SetNumber(int v);
    bool ZeroFill() const { return FZeroFill; }
    void SetZeroFill(bool on);
    // Marks the whole panel modified when it has an image.
    void ChangeState();

    bool CallOnDraw(TNxRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) override;

private:
    int FColumn = 1;
    int FNumber = 0;
    bool FZeroFill = false;
};
