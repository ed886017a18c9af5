// TConfigMenu: the configuration screen. Three groups of controls - system
// (the four channel volumes, full screen or window, frame rate), adventure
// (text speed, message-box transparency with its sample, auto-advance wait,
// effects, place names) and music performance (performance volumes, auto
// play in the story and in free play, level, lyrics, animation, time base)
// - each with a button that restores the group's defaults, and below the
// performance group the judgement of key presses (by input event time, and
// the offset added to the song clock). The close button hands control back
// to the owner.
//
// Every change takes effect at once: volumes, window mode and frame rate
// through the game's services, the game's preferences in the user-settings
// record, the judgement in the tuning record. The owner writes the settings
// file after the menu has closed.
//
// Every control's place and pictures come from the layout in
// menus/config_layout.h and the parts set "CfgParts.png"; the background is
// "CfgBack.png", the message-box sample "CfgMesBox.png" and the focus band
// "CfgFocus.png".
//
// Keyboard and game controller: Up and Down move the focus band over the
// rows, Left and Right change the focused row's value (a slider steps as its
// arrow buttons do, an option row takes its neighbouring option), Return or
// Space presses the focused button or takes the next option, Escape closes.
// The controller's pad does the same as the arrows, its south button as
// Return, its east button as Escape. The pointer moves the band to the row
// it enters.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"
#include "persist/settings.h"

class TNxRGBBtn;
class TNxRGBNum;
class TNxRGBParts;

// The settings shown on a slider.
enum TConfigSlider : int {
    csBgm,
    csVoice,
    csSe,
    csRear,
    csSpeed,  // drawn reversed: fast to the left
    csMesBox,
    csASkip,  // 0..5000 ms in steps of 100
    csMainV,
    csKeyV,
    csOffset,  // -200..200 ms in steps of 5
    csSliderCount
};

// The settings chosen by option buttons.
enum TConfigChoice : int {
    ccDisplay,   // 0 full screen, 1 window
    ccFps,       // the frame-rate mode
    ccEffect,    // SimpleDisplay
    ccPlace,     // ShowPlaceName
    ccAutoAdv,   // AvgAutoMode
    ccAutoFree,  // MusicAutoMode
    ccRank,      // MusicRankMode
    ccWord,      // MusicWordMode
    ccAnime,     // MusicAnime
    ccTiming,    // MusicTimingMode
    ccJudge,     // MusicJudgeByEvent
    ccChoiceCount
};

// The three defaults buttons.
enum TConfigGroup : int { cgSystem, cgAdventure, cgMusic };

class TConfigMenu : public TConfigScreen, public TFormScreen {
public:
    static constexpr int kOptionCount = 25;

    // user: the game's preferences; tuning: the judgement of key presses
    // ("MusicJudgeByEvent", "MusicOffsetMs").
    TConfigMenu(const TScreenContext& context, TUserSettings& user, TStartupSettings& tuning);
    ~TConfigMenu() override;

    // Builds the panels, cuts the controls' pictures from the parts set and
    // shows the current values. A missing picture leaves its control empty.
    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    void SetCloseTarget(std::function<void()> target) override { FCloseTarget = std::move(target); }
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    using TFormScreen::Find;

    // Reads every value again and redraws the controls.
    void ShowValues();

    // The value behind a slider or an option row.
    int SliderValue(TConfigSlider s) const;
    int ChoiceValue(TConfigChoice c) const;
    // The knob's place on its track for a value, and the value a press at
    // panel x sets.
    static int KnobX(TConfigSlider s, int value);
    static int ValueAt(TConfigSlider s, int x);
    // The value a step button leaves (left: down the track).
    static int Stepped(TConfigSlider s, int value, bool right);
    // The message-box sample's weight on the 128 scale.
    static int SampleWeight(int mesBoxTrans) { return (100 - mesBoxTrans) * 128 / 100; }

    // The focused row (-1 none) and the rows' count.
    int FocusRow() const { return FFocus; }
    static int RowCount();

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    void SetSlider(TConfigSlider s, int value);
    void SetChoice(TConfigChoice c, int value);
    void ShowSlider(TConfigSlider s);
    void ShowChoice(TConfigChoice c);
    void RestoreDefaults(TConfigGroup g);
    void Focus(int row);
    void MoveChoice(TConfigChoice c, int direction, bool wrap);
    void Sound(const char* file);
    void HandleKey(uint16_t key);

    void ConfigPanelKeyDown(TNxRGBPanel* s, uint16_t& key, TShiftState shift);
    void ConfigPanelAnime(TNxRGBPanel* s);
    void ControlMouseEnter(TNxRGBPanel* s);
    void StepClick(TNxRGBPanel* s);
    void OptionClick(TNxRGBPanel* s);
    void DefaultsClick(TNxRGBPanel* s);
    void BtnExitClick(TNxRGBPanel* s);
    void SliderMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void SliderMouseMove(TNxRGBPanel* s, TShiftState shift, int x, int y);
    bool SliderDraw(TNxRGBPanel* s, TNxRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);
    bool MesBoxSampleDraw(TNxRGBPanel* s, TNxRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy);

    TScreenServices& FServices;
    TUserSettings& FUser;
    TStartupSettings& FTuning;
    std::function<void()> FCloseTarget;
    std::unique_ptr<TNxRGBParts> FParts;
    std::array<TNxRGBPanel*, csSliderCount> FSliders{};
    std::array<TNxRGBNum*, csSliderCount> FNums{};
    std::array<TNxRGBBtn*, kOptionCount> FOptions{};
    TNxRGBPanel* FSign = nullptr;
    TNxRGBPanel* FBand = nullptr;
    TNxRGBPanel* FSample = nullptr;
    std::map<const TNxRGBPanel*, int> FRowOf;  // control -> its focus row
    int FFocus = -1;
    uint32_t FPadHeld = 0;
};

// Items of the menu's form (tests and tools look at the layout).
std::span<const TNxFormItem> ConfigMenuForm();
