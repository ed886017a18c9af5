// TMusicSelMenu: the music room. Nineteen track buttons choose a track of
// the music folder; play, stop, back and forward buttons drive the main
// window's music, two buttons choose repeat-all or repeat-one, and the track
// number and playing time are shown. The root panel's animation step (once
// per frame) follows the music: it keeps the time current, switches to a
// newly chosen track while playing, and when a track ends stops, goes on to
// the next one or plays it again by the repeat mode. The end button posts 0.
#pragma once

#include <span>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"

class TNxRGBBtn;
class TNxRGBNum;
class TNxRGBPanel;

enum TMusicRepeat : int { mrNone = 0, mrAll = 1, mrOne = 2 };

class TMusicSelMenu : public TMusicRoomScreen, public TFormScreen {
public:
    static constexpr int kTracks = 19;

    explicit TMusicSelMenu(const TScreenContext& context);
    ~TMusicSelMenu() override;

    // Builds the panels, selects the first track, stops the music.
    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    using TFormScreen::Find;

    int Selected() const { return FIndex; }
    TMusicRepeat Repeat() const { return FRepeat; }
    bool Playing() const { return FPlaying; }
    // The music folder's track that button i plays.
    static int TrackOf(int index);

    // One animation step (the root panel's OnAnime).
    void Step();

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    void Select(int index);
    void Play();
    void Stop();
    void ShowTime(int64_t ms);

    void BtnSelBgm0Click(TNxRGBPanel* s);
    void BtnIxBackClick(TNxRGBPanel* s);
    void BtnIxFwdClick(TNxRGBPanel* s);
    void BtnIxPlayClick(TNxRGBPanel* s);
    void BtnStopClick(TNxRGBPanel* s);
    void BtnLoopClick(TNxRGBPanel* s);
    void BtnRepeatClick(TNxRGBPanel* s);
    void BtnEndClick(TNxRGBPanel* s);
    void MusicSelPanelAnime(TNxRGBPanel* s);

    TScreenServices& FServices;
    TNxRGBBtn* FTrackButtons[kTracks] = {};
    TNxRGBPanel* FLight = nullptr;
    TNxRGBBtn* FPlayBtn = nullptr;
    TNxRGBBtn* FStopBtn = nullptr;
    TNxRGBBtn* FLoopBtn = nullptr;
    TNxRGBBtn* FRepeatBtn = nullptr;
    TNxRGBNum* FNumTrack10 = nullptr;
    TNxRGBNum* FNumTrack1 = nullptr;
    TNxRGBNum* FNumMin = nullptr;
    TNxRGBNum* FNumSec = nullptr;
    int FIndex = 0;
    TMusicRepeat FRepeat = mrNone;
    bool FPlaying = false;
};

// Items of the music room's form (tests and tools look at the layout).
std::span<const TNxFormItem> MusicRoomForm();
