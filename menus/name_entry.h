// TNameEntryMenu: after a free-play performance that beat the stored best,
// the player types a ranking name of up to four characters, on the
// on-screen keyboard (an 8 x 6 grid of keys: the ranking alphabet, space,
// back space and end) or on the real keyboard. The name is drawn with the
// ranking glyphs; while it is shorter than four characters the key under
// the pointer is previewed after it. End posts 0 and the flow reads the
// name (empty is allowed).
//
// The selection frame sits on the key under the pointer. The arrow keys
// move the pointer to the neighbouring key (wrapping around the grid) and
// Enter presses the key under the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "menus/ranking_name.h"

class TNxRGBBits;
class TNxAlpha;
class TNxRGBBtn;
class TNxRGBNum;

class TNameEntryMenu : public TNameEntryScreen, public TFormScreen {
public:
    static constexpr int kColumns = 8;
    static constexpr int kRows = 6;
    static constexpr int kKeys = kColumns * kRows;
    static constexpr int kKeySpace = 45;
    static constexpr int kKeyBackSpace = 46;
    static constexpr int kKeyEnd = 47;

    explicit TNameEntryMenu(const TScreenContext& context);
    ~TNameEntryMenu() override;

    // Builds the form and loads the pictures and the glyph strip; false
    // when the strip is in the data files but does not load.
    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    // Shows the score, clears the name and the preview.
    bool OfferScore(int32_t score) override;
    std::string GetResult() const override { return FName; }

    using TFormScreen::Find;
    const std::string& Name() const { return FName; }
    // The name as drawn: the typed name and the previewed key.
    std::string ShownName() const;
    int HoveredKey() const { return FHover; }
    int FramedKey() const { return FFrame; }
    TRankingName& Glyphs() { return FGlyphs; }

    // The character of a key (0..45), 0 for back space and end.
    static char KeyChar(int key);
    // The key a typed character gives, -1 when it cannot be typed.
    static int KeyOfTyped(char c);

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    // Adds a key's character; a name that becomes full moves the pointer
    // to the end key when warpWhenFull.
    void AddChar(int key, bool warpWhenFull = true);
    void BackSpace();
    void End();
    void Press(int key);
    void Redraw();
    // Puts the pointer 8 pixels into a key and the frame on it.
    void WarpTo(int key);
    void FrameOn(int key);

    void Btn0Click(TNxRGBPanel* s);
    void BtnBackSpaceClick(TNxRGBPanel* s);
    void BtnEndClick(TNxRGBPanel* s);
    void Btn0MouseMove(TNxRGBPanel* s, TShiftState shift, int x, int y);
    void BtnControlMouseMove(TNxRGBPanel* s, TShiftState shift, int x, int y);
    void BtnControlMouseEnter(TNxRGBPanel* s);
    void NameEntryPanelShow(TNxRGBPanel* s);
    void NameEntryPanelKeyDown(TNxRGBPanel* s, uint16_t& key, TShiftState shift);
    void NameEntryPanelKeyPress(TNxRGBPanel* s, char& key);

    TScreenServices& FServices;
    TNxRGBBtn* FKeys[kKeys] = {};
    TNxRGBBtn* FSelFrame = nullptr;
    TNxRGBPanel* FPanelName = nullptr;
    TNxRGBNum* FNumScore = nullptr;
    TRankingName FGlyphs;
    std::unique_ptr<TNxRGBBits> FDigits;
    std::unique_ptr<TNxAlpha> FDigitsAlpha;
    std::string FName;
    int FHover = -1;
    int FFrame = 0;
};

// Items of the name entry's form (tests and tools look at the layout).
std::span<const TNxFormItem> NameEntryForm();
