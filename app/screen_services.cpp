/*
 * Forwards each screen request to the main window. Sound requests go to its sound channels, file
 * requests to its data, script and event archives, and drawing and timing requests to its draw
 * hooks and frame pacer. The object keeps no state of its own beyond the window reference and the
 * event picture archive, which it creates on first use and owns until it is destroyed.
 */
#include "app/screen_services.h"

#include "app/game_form.h"
#include "app/main_thread.h"
#include "app/sound_channels.h"
#include "engine/archive/file_man.h"
#include "engine/panels/panel.h"
#include "platform/window.h"

TGameScreenServices::TGameScreenServices(TGameForm& window) : FWindow(window) {}

TGameScreenServices::~TGameScreenServices() = default;

void TGameScreenServices::PlaySystemSound(const std::string& file) {
    // The system sound is read from the window's data archive, never from an archive the caller
    // chooses.
    FWindow.Sound().PlaySystemSound(file, FWindow.DataMan());
}

bool TGameScreenServices::IsSystemSoundPlaying() { return FWindow.Sound().IsSystemSoundPlaying(); }

void TGameScreenServices::PlayMusic(int track, bool loop, bool fade) { FWindow.Sound().PlayBgm(track, loop, fade); }

void TGameScreenServices::StopMusic(bool fade) { FWindow.Sound().StopBgm(fade); }

bool TGameScreenServices::IsMusicPlaying() { return FWindow.Sound().IsBgmPlaying(); }

int TGameScreenServices::MusicTrack() { return FWindow.Sound().BgmTrack(); }

int64_t TGameScreenServices::MusicPositionMs() { return FWindow.Sound().BgmPositionMs(); }

std::string TGameScreenServices::ClipboardText() { return FWindow.ClipboardText(); }

void TGameScreenServices::WarpPointer(int x, int y) {
    FWindow.WarpPointer(x, y);
    // Without a window system nothing reports the warp: the move is queued
    // as if the pointer had moved there, so the button under it takes the
    // focus either way.
    TMesQueue m;
    m.kind = ikMouseMove;
    m.x = x;
    m.y = y;
    FWindow.Queue().Push(m);
}

void TGameScreenServices::SetCursorType(int type) { FWindow.SetCursorType(type); }

void TGameScreenServices::Post(int code) { PostGameMessage(code); }

TFileMan* TGameScreenServices::DataFiles() { return FWindow.DataMan(); }

TFileMan* TGameScreenServices::EventPictures() {
    if (!FEventPictures) {
        // Made once and kept; the return value of InitPackOrDir is not checked, so later calls get
        // the same archive whether or not the pack or folder was found.
        FEventPictures = std::make_unique<TFileMan>();
        FEventPictures->InitPackOrDir("EvBG");
    }
    return FEventPictures.get();
}

uint32_t TGameScreenServices::Millis() { return FWindow.Elapsed(0); }

// ---- configuration ----

int TGameScreenServices::Volume(TVolume channel) {
    TSoundChannels& s = FWindow.Sound();
    switch (channel) {
    case vlMusic: return s.VolumeBgm();
    case vlVoice: return s.VolumeVoice();
    case vlEffect: return s.VolumeSe();
    case vlRear: return s.VolumeRear();
    }
    // A channel value outside the four named ones falls through the switch and reads as 0.
    return 0;
}

void TGameScreenServices::SetVolume(TVolume channel, int percent) {
    TSoundChannels& s = FWindow.Sound();
    // The percent is passed on unchecked; TSoundChannels ignores values outside 0..100 and keeps
    // the old volume.
    switch (channel) {
    case vlMusic: s.SetVolumeBgm(percent); break;
    case vlVoice: s.SetVolumeVoice(percent); break;
    case vlEffect: s.SetVolumeSe(percent); break;
    case vlRear: s.SetVolumeRear(percent); break;
    }
}

bool TGameScreenServices::WindowMode() { return FWindow.WindowMode(); }

void TGameScreenServices::RequestWindowMode(bool window) {
    // Asking for the mode already in force does nothing, so the window only sees requests that
    // change the mode.
    if (window != FWindow.WindowMode()) FWindow.RequestWindowMode(window);
}

int TGameScreenServices::FrameRateMode() { return FWindow.FrameRateMode(); }

void TGameScreenServices::SetFrameRateMode(int mode) { FWindow.SetFrameRateMode(mode); }

bool TGameScreenServices::ReadController(uint32_t& buttons) { return FWindow.Window().ReadController(buttons); }

void TGameScreenServices::SetFrameDrawing(TFullDraw full, TFrameDraw frame) {
    // The draw lock is held across both assignments, so a frame drawn meanwhile never pairs the
    // new full hook with the old incremental one.
    TNxLockGuard draw(FWindow.DrawLock());
    FWindow.SetDrawHook(std::move(full));
    FWindow.SetIncrementalDrawHook(std::move(frame));
}

int TGameScreenServices::TicksDue() { return FWindow.Pacer().TicksDue(); }

// ---- the movie ----

TDSound* TGameScreenServices::SoundDevice() { return FWindow.SoundDevice(); }

// The music volume percent goes through the same law as the music stream, e.g. 50 gives 40*50-4000
// = -2000, 100 gives 0 and 0 gives -10000.
int32_t TGameScreenServices::MovieVolume() { return TSoundChannels::VolumeLaw(FWindow.Sound().VolumeBgm()); }
// ---- the story ----

TFileMan* TGameScreenServices::ScriptFiles() { return FWindow.ScriptMan(); }

void TGameScreenServices::PlayVoice(const std::string& file, TFileMan* from, int x, int z) {
    FWindow.Sound().PlayVoice(file, from, x, z);
}

void TGameScreenServices::StopVoice() { FWindow.Sound().StopVoice(); }

bool TGameScreenServices::IsVoicePlaying() { return FWindow.Sound().IsVoicePlaying(); }

void TGameScreenServices::PlaySe(const std::string& file, TFileMan* from, int x, int z) {
    FWindow.Sound().PlaySe(file, from, x, z);
}

void TGameScreenServices::StopSe() { FWindow.Sound().StopSe(); }

bool TGameScreenServices::IsSePlaying() { return FWindow.Sound().IsSePlaying(); }

void TGameScreenServices::PlayLoopSe(const std::string& file, TFileMan* from, bool fadeIn, int x, int z) {
    FWindow.Sound().PlayLoopSe(file, from, fadeIn, x, z);
}

void TGameScreenServices::StopLoopSe(bool fade) { FWindow.Sound().StopLoopSe(fade); }

void TGameScreenServices::PlayRain(int n, bool fadeIn) { FWindow.Sound().PlayRain(n, fadeIn); }

void TGameScreenServices::StopRain(bool fade) { FWindow.Sound().StopRain(fade); }

void TGameScreenServices::SetSoundScale(TSoundScale which, int percent) {
    TSoundChannels& s = FWindow.Sound();
    // Voice and effect scales change a loaded sound's volume at once. The music, looping effect
    // and rain scales are only stored, and Ramp moves those volumes toward the new target.
    switch (which) {
    case vsBgm: s.SetBgmScale(percent); break;
    case vsVoice: s.SetVoiceScale(percent); break;
    case vsSe: s.SetSeScale(percent); break;
    case vsLoopSe: s.SetLoopSeScale(percent); break;
    case vsRain: s.SetRainScale(percent); break;
    }
}

// The frame pacing starts over, so the time a long step took is not made
// up with a burst of ticks.
void TGameScreenServices::ResetTiming() { FWindow.Pacer().ResetTiming(); }

// The whole tree is drawn again with the next frame.
void TGameScreenServices::FullRedraw() {
    if (TNxRGBPanel* root = FWindow.RootPanel()) root->SetModified(true);
}
