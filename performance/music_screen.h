// TMusicScreen: everything the player sees during a performance. The stage
// (background and characters, TMusicStage) in the upper 640 x 300, the
// curtain and the song's title card over it, the sheet with its scrolling
// notes and key letters, the G clef that swells with the judgements, the
// hit lamp, gauge and score in the score frame, the word (lyric) line and
// the continue prompt.
//
// The screen is a panel tree declared as a form (MusicScreenForm), built,
// bound to its panel members by name and released through TFormScreen, and
// is driven from the play's frame step: TScreenPlayHost forwards the play's
// host calls to the device host (music, sounds, keyboard) and to the
// screen, so devices and drawing stay apart. Every change marks only the
// rectangles it touches: notes their 27 x 66 cells, the clef its panel
// when its size step changes, gauge and score their digits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"
#include "performance/music_play.h"
#include "performance/music_stage.h"

class TFileMan;
class TNxAlpha;
class TNxFont;
class TNxRGBBits;
struct TSongData;

// Word line modes.
enum TWordMode : int { wmNone = 0, wmNormal = 1, wmHigh = 2 };

struct TMusicScreenConfig {
    int wordMode = wmNormal;
    int eventNumber = 0;  // 1 or more: a story performance, without frames and curtain
    bool characterAnime = true;
    bool backgroundAnime = true;
};

class TMusicScreen : public TFormScreen {
public:
    static constexpr int kCurtainStrips = 19;
    static constexpr int kScoreDigits = 9;
    // The area of the sheet where notes are drawn (sheet coordinates).
    static constexpr int kSheetAreaLeft = 9, kSheetAreaTop = 0, kSheetAreaRight = 486, kSheetAreaBottom = 180;
    static constexpr int kNoteW = 27, kNoteH = 66;
    static constexpr int kLetterW = 27, kLetterH = 23;
    static constexpr int kWordW = 576, kWordH = 26;

    TMusicScreen();
    ~TMusicScreen() override;
    TMusicScreen(const TMusicScreen&) = delete;
    TMusicScreen& operator=(const TMusicScreen&) = delete;

    // Builds the panels, loads the system pictures from fm, the song's title
    // card and stage, makes the word pictures and font, and draws the clef
    // at its rest size. false (nothing kept) with error naming the cause,
    // among them a panel the form lacks, a system picture that does not
    // load and a title card that does not decode.
    bool Load(TFileMan* fm, const TSongData& song, const TMusicScreenConfig& config, std::string& error);
    void Release();
    bool Loaded() const { return FLoaded; }

    TNxRGBPanel* TopPanel() const { return FormTop(); }
    using TFormScreen::Find;
    TMusicStage& Stage() { return FStage; }

    // --- Driven by the play ---
    void ShowWord(const char* text);
    void HideWords();
    void ErrorClips();
    // Curtain step k: raising 0..20 (the title card rises with it),
    // lowering 0..20 (free play only).
    void Curtain(bool raising, int step);
    void ContinuePrompt(bool shown);
    void ContinueCountdown(int picture);
    void RunCommand(const int32_t* record);
    void StepCharacters(int frames);
    void NotesListed(const std::vector<TVisibleNote>& notes, bool lamp);
    void UpdateScreen(TPlayPhase phase, int frames, int clefStep);
    void StepBackground(int frames);
    void SetGauge(int gauge);
    void SetScore(int32_t score);

    // --- State, for tests and tools ---
    const std::vector<TVisibleNote>& Notes() const { return FNotes; }
    int ClefDrawn() const { return FClefDrawn; }
    int ClefDraws() const { return FClefDraws; }
    int BlinkCounter() const { return FBlink; }
    int WordX() const { return FWordX; }
    TPlayPhase Phase() const { return FPhase; }

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    bool BuildPictures(const TSongData& song, std::string& error);
    void ShareGroups();
    void UnshareGroups();
    void DrawClef(int step);
    void DrawGauge();
    void MarkNotes();
    void WordNormal(const std::string& text);
    void WordHigh(const std::string& text);

    bool BGPanelDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
    bool SheetPDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
    bool WordPDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);

    TMusicStage FStage;
    TMusicScreenConfig FConfig;
    TFileMan* FFileMan = nullptr;
    bool FLoaded = false;

    // Bound from the form.
    TNxRGBPanel* FBG = nullptr;
    TNxRGBPanel* FCurtain[kCurtainStrips] = {};
    TNxRGBPanel* FTitle = nullptr;
    TNxRGBPanel* FSheet = nullptr;
    TNxRGBPanel* FPopBig[5] = {};
    TNxRGBPanel* FPopSmall[10] = {};
    TNxRGBPanel* FScore[kScoreDigits] = {};
    TNxRGBPanel* FHitLamp = nullptr;
    TNxRGBPanel* FClef = nullptr;
    TNxRGBPanel* FFrames[4] = {};
    TNxRGBPanel* FWord = nullptr;
    TNxRGBPanel* FCount = nullptr;
    TNxRGBPanel* FCountInfo = nullptr;

    std::unique_ptr<TNxRGBBits> FNoteBits, FLetterBits, FClefBits;
    std::unique_ptr<TNxAlpha> FNoteAlpha, FLetterAlpha, FClefAlpha;
    // High-quality words: text and outline pictures, the double-size plane.
    std::unique_ptr<TNxRGBBits> FWordText, FWordOutline;
    std::unique_ptr<TNxAlpha> FWordPlane;
    std::unique_ptr<TNxFont> FFont;

    TPlayPhase FPhase = ppIdle;
    std::vector<TVisibleNote> FNotes;
    int FClefDrawn = -1;
    int FClefDraws = 0;
    int FGauge = kGaugeStart;
    int FBlink = 0;
    int FBlinkFrames = 0;
    int FWordX = 0;     // where the normal line's text starts
    int FWordLeft = 0;  // high quality: drawn between FWordLeft and kWordW - FWordLeft
};

// The play's host with a screen: device calls go to the device host,
// drawing calls to the screen (and every call to the device host as well,
// which ignores what is not its own).
class TScreenPlayHost : public TPlayHost {
public:
    TScreenPlayHost(TPlayHost& devices, TMusicScreen& screen) : FDev(devices), FScreen(screen) {}

    void StartMusic() override { FDev.StartMusic(); }
    void StopMusic() override { FDev.StopMusic(); }
    bool MusicPlaying() override { return FDev.MusicPlaying(); }
    uint32_t MusicBytePosition() override { return FDev.MusicBytePosition(); }
    int32_t Millis() override { return FDev.Millis(); }
    void ResetMillis() override { FDev.ResetMillis(); }
    void PlayKeySound(int sound) override { FDev.PlayKeySound(sound); }
    void PlaySystemSound(const std::string& name) override { FDev.PlaySystemSound(name); }
    bool SystemSoundPlaying() override { return FDev.SystemSoundPlaying(); }
    void DiscardInput() override { FDev.DiscardInput(); }
    void Judged(const TJudgement& j) override { FDev.Judged(j); }
    void PlayStepBegins(uint32_t clock, int32_t ms, int frames, const TFrameInput& input) override {
        FDev.PlayStepBegins(clock, ms, frames, input);
    }

    void ShowWord(int note, const char* text) override;
    void HideWords() override;
    void ErrorClips() override;
    void Curtain(bool raising, int step) override;
    void ContinuePrompt(bool shown) override;
    void ContinueCountdown(int picture) override;
    void RunCommand(const int32_t* record) override;
    void StepCharacters(int frames) override;
    void NotesListed(const std::vector<TVisibleNote>& notes, bool lamp) override;
    void UpdateScreen(TPlayPhase phase, int frames, int clefStep) override;
    void StepBackground(int frames) override;
    void GaugeScore(int gauge, int32_t score) override;

private:
    TPlayHost& FDev;
    TMusicScreen& FScreen;
};

// Rows of the screen's form (tests and tools look at the layout).
std::span<const TNxFormItem> MusicScreenForm();
