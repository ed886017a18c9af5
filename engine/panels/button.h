// TNxRGBBtn: a button whose look comes from a vertical strip of pictures in
// its image, one run of pictures per state, animated frame by frame.
//
// The strip holds, in this order, PatNormal normal pictures, PatFocus
// pictures shown while the pointer is over the button, PatSelected
// pictures of the selected state, PatDown pictures shown while the left
// button is held on it and PatDisable pictures of the disabled state.
// Changing a count sets NumBlock to the sum of the five.
#pragma once

#include <utility>

#include "engine/panels/panel.h"

enum TBtnAnimeType : uint8_t { batWraparound = 0, batRoundtrip = 1 };

class TNxRGBBtn : public TNxRGBPanel {
public:
    explicit TNxRGBBtn(TNxComponent* owner);
    TNxRGBBtn(TNxComponent* owner, TNxRGBPanel* parent);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    bool Selected() const { return FSelected; }
    void SetSelected(bool v);
    int PatNormal() const { return FPat[0]; }
    int PatFocus() const { return FPat[1]; }
    int PatSelected() const { return FPat[2]; }
    int PatDown() const { return FPat[3]; }
    int PatDisable() const { return FPat[4]; }
    void SetPatNormal(int v);  // above 0
    void SetPatFocus(int v);   // 0 or more (likewise the others)
    void SetPatSelected(int v);
    void SetPatDown(int v);
    void SetPatDisable(int v);
    int AnimeWait() const { return FAnimeWait; }
    void SetAnimeWait(int v);
    TBtnAnimeType AnimeType() const { return FAnimeType; }
    void SetAnimeType(TBtnAnimeType t);

    bool Hover() const { return FHoverFlag; }
    // Shows the first picture of the current state's run and restarts the
    // animation counter.
    void ChangeState();
    // The current state's run of pictures [first, last + 1).
    std::pair<int, int> StateRun() const;

    void CallOnClick() override;
    void CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void CallOnMouseEnter() override;
    void CallOnMouseLeave() override;
    void CallOnAnime() override;
    void StatusClear() override;

private:
    void SetPat(int which, int v, int lowest);

    bool FEnabled = true;
    bool FSelected = false;
    int FPat[5] = {1, 0, 0, 0, 0};
    int FAnimeWait = 1;
    TBtnAnimeType FAnimeType = batWraparound;
    int FFrame = 0;
    bool FForward = true;
    bool FHoverFlag = false;
};
