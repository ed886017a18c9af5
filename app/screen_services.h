// What the screens may ask of the game (TScreenServices), on the main
// window and the game thread: one implementation for every screen.
#pragma once

#include <memory>

#include "adventure/screen_module.h"

class TGameForm;

class TGameScreenServices : public TScreenServices {
public:
    explicit TGameScreenServices(TGameForm& window);
    ~TGameScreenServices() override;

    void PlaySystemSound(const std::string& file) override;
    bool IsSystemSoundPlaying() override;
    void PlayMusic(int track, bool loop, bool fade) override;
    void StopMusic(bool fade) override;
    bool IsMusicPlaying() override;
    int MusicTrack() override;
    int64_t MusicPositionMs() override;
    void WarpPointer(int x, int y) override;
    std::string ClipboardText() override;
    void SetCursorType(int type) override;
    void Post(int code) override;
    TFileMan* DataFiles() override;
    // The pack "EvBG.pak" (else the folder "EvBG_Pak"), opened at the first
    // request.
    TFileMan* EventPictures() override;
    uint32_t Millis() override;

    // ---- configuration ----
    int Volume(TVolume channel) override;
    void SetVolume(TVolume channel, int percent) override;
    bool WindowMode() override;
    void RequestWindowMode(bool window) override;
    int FrameRateMode() override;
    void SetFrameRateMode(int mode) override;
    bool ReadController(uint32_t& buttons) override;
    // ---- the ending ----
    // The main window's draw hook and incremental draw hook, set under the
    // draw lock (the wait thread may be drawing while the flow loads).
    void SetFrameDrawing(TFullDraw full, TFrameDraw frame) override;
    int TicksDue() override;
    // ---- the movie ----
    TDSound* SoundDevice() override;
    int32_t MovieVolume() override;
    // ---- the story ----
    TFileMan* ScriptFiles() override;
    void PlayVoice(const std::string& file, TFileMan* from, int x, int z) override;
    void StopVoice() override;
    bool IsVoicePlaying() override;
    void PlaySe(const std::string& file, TFileMan* from, int x, int z) override;
    void StopSe() override;
    bool IsSePlaying() override;
    void PlayLoopSe(const std::string& file, TFileMan* from, bool fadeIn, int x, int z) override;
    void StopLoopSe(bool fade) override;
    void PlayRain(int n, bool fadeIn) override;
    void StopRain(bool fade) override;
    void SetSoundScale(TSoundScale which, int percent) override;
    void ResetTiming() override;
    void FullRedraw() override;

    // The main window, for the screens app/ makes itself (the performance).
    TGameForm& Window() const { return FWindow; }

private:
    TGameForm& FWindow;
    std::unique_ptr<TFileMan> FEventPictures;
};
