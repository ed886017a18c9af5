// TStageUnit: the picture behind the story's message window. One full-screen
// background, up to three characters standing left, centre and right,
// weather in front of and behind them, letterbox bands, and the transitions
// between one arrangement and the next, run by the stage's own TEffectMan.
//
// The adventure controller drives it with plain values:
//   stage.SetTimeClass(t); stage.SetSceneKind(k); stage.SetRainStage(r);
//   stage.SetBackground(code); stage.SetCharacters(l, c, r, slideKind);
//   stage.Apply(transition)          -> busy while the transition runs
//   stage.ApplyCharacters()          -> busy while the characters slide
//   stage.Effect(e)                  -> busy while a shake or flash runs
//   every frame: stage.Frame(elapsed, skip); wait while stage.Busy()
// The stage never reads scripts. Its panels (StagePanel and the off-screen
// BGPanel and BGPanel2 trees) are declared as data (kStageForm); StagePanel
// holds the composed 640x480 picture and is what the controller attaches.
//
// Background codes: 999 black, 998 white, 997 the map's backdrop (place 10),
// 900..996 cleared to black, 500..699 event pictures, 700..799 the right
// halves of 1280-wide ones (files code - 200), 800..899 the lower halves of
// 960-high ones (files code - 300), 0..499 places whose picture follows the
// time of day, the scene kind and the rain; the thousands digit marks indoor
// places (1, 4, 5) and the rain's direction (2 or 4, 3 or 5).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "adventure/effect_man.h"
#include "adventure/stage_tables.h"
#include "adventure/stage_weather.h"
#include "engine/panels/panel_form.h"
#include "engine/util/random.h"

class TFileMan;

// Colour effect over every picture the stage loads.
enum TStageColour : uint8_t { scNone = 0, scSepia = 1, scMonoNegative = 2 };
enum TStageState : uint8_t { ssIdle = 0, ssTransition, ssSlide, ssEffect };

// Character tones by tone kind 1..5 (0 and 6: none), for ToneChange.
uint32_t StageToneColour(int toneKind);

// What a background code resolves to under the requested state.
struct TBackgroundChoice {
    int Picture = -1;  // identity compared between applies: 998, 999, 900..996, event code, place number; -1 none found
    int Variant = 255;           // animation variant 0..3, 255 plain
    int File = -1;               // picture file number (event and place pictures), -1 none
    std::string Name;            // file to load ("" for white, black, cleared, missing)
    int ShiftX = 0, ShiftY = 0;  // where the file's corner goes (-640 / -480 for halves)
    int Frames = 1, Duration = 1;
    int Fill = 0;          // 0x000000 or 0xFFFFFF when nothing is loaded
    int Weather = wkNone;  // before the indoor-rain check
    int Tone = 0;
    uint8_t Colour = scNone;
    bool Indoor = false;
    bool Bands = false;  // letterbox when the picture loads
};

// The choice of picture for a code; `exists` answers whether a background
// file is there, `anime` finds a table row.
struct TStageRequest {
    int Code = 999, TimeClass = 0, SceneKind = 0, RainStage = 0;
};
TBackgroundChoice ChooseBackground(const TStageRequest& request, const TStageTables& tables,
                                   const std::function<bool(const std::string&)>& exists);

// Picture flags: told the bit (0..127) of each event picture 500..627 loaded.
using TPictureSeenEvent = std::function<void(int bit)>;

class TStageUnit {
public:
    static constexpr int kSlots = 3;
    static constexpr int kSlideSteps = 8;
    static constexpr int kBandHeight = 60;

    TStageUnit();
    ~TStageUnit();
    TStageUnit(const TStageUnit&) = delete;
    TStageUnit& operator=(const TStageUnit&) = delete;

    // Sets up the panels, loads the bands and "Snow.bmp" from `system`,
    // reads the tables and opens the picture packs "EvBG.pak" / "EvCG.pak"
    // (or the folders "EvBG_Pak" / "EvCG_Pak"), unless managers are given.
    // False with the cause in error when a pack, band or "Snow.bmp" is
    // missing (nothing is kept).
    bool Create(TFileMan& system, std::string& error, TFileMan* backgrounds = nullptr, TFileMan* characters = nullptr);
    void Release();
    bool Created() const;

    void Attach(TNxRGBPanel* parent);
    TNxRGBPanel* StagePanel() const;
    TNxRGBPanel* Panel(const char* name) const;
    // The composed stage.
    TNxRGBBits& Screen();

    std::function<void()> OnLeftClick, OnRightClick, OnMiddleClick;
    TPictureSeenEvent OnPictureSeen;

    // The simple-display setting: no animated transitions, nothing moves.
    void SetSimpleDisplay(bool on);
    bool SimpleDisplay() const;

    // Requested state (kept until the next apply).
    void SetTimeClass(int t);
    void SetSceneKind(int k);
    void SetBackground(int code);
    void SetRainStage(int r);  // 0..4, others ignored
    void SetCharacters(int left, int centre, int right, int slideKind);

    // Black background, no characters, weather or bands; idle.
    void Reset();
    // Background and characters with transition t (0 at once); busy.
    bool Apply(int t);
    // Characters only, with the slide kind's motions; busy.
    bool ApplyCharacters();
    // Stage effect 0..3 shakes, 4 flashes; other numbers do nothing.
    bool Effect(int e);
    // Eye and feature animations of the characters start over.
    void ResetOverlayCounters();
    // One update with the frames elapsed; skip finishes a running
    // transition, slide or effect at once. Returns Busy().
    bool Frame(int elapsed, bool skip);
    bool Busy() const;

    // ---- applied state, for the controller and tests ----
    TStageState State() const;
    const TBackgroundChoice& Shown() const;
    int WeatherKind() const;
    int ToneKind() const;
    uint8_t Colour() const;
    bool Bands() const;
    int CharacterCode(int slot) const;      // -1 empty
    TNxRect CharacterRect(int slot) const;  // the slot panel's bounds
    int CharacterOpacity(int slot) const;
    bool CharacterHasEye(int slot) const;
    bool CharacterHasFeature(int slot) const;
    int EyeFrame(int slot) const;
    int FeatureFrame(int slot) const;
    bool Leaving(int slot) const;  // a character leaves from this slot
    int SlideStep() const;
    int BackgroundFrame() const;
    const TStageWeather& Weather() const;
    int ShakeX() const;
    int ShakeY() const;
    int BackgroundLoads() const;  // pictures loaded so far (tests count reloads)
    TEffectMan& Effects();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The stage's panels (for the controller's forms and tests).
extern const std::span<const TNxFormItem> kStageForm;
