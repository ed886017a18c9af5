#include "app/screen_services.h"

#include "app/game_form.h"
#include "app/main_thread.h"
#include "app/sound_channels.h"
#include "engine/archive/file_man.h"
#include "platform/window.h"

TGameScreenServices::TGameScreenServices(TGameForm& window) : FWindow(window) {}

TGameScreenServices::~TGameScreenServices() = default;

void TGameScreenServices::PlaySystemSound(const std::string& file) {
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
    return 0;
}

void TGameScreenServices::SetVolume(TVolume channel, int percent) {
    TSoundChannels& s = FWindow.Sound();
    switch (channel) {
    case vlMusic: s.SetVolumeBgm(percent); break;
    case vlVoice: s.SetVolumeVoice(percent); break;
    case vlEffect: s.SetVolumeSe(percent); break;
    case vlRear: s.SetVolumeRear(percent); break;
    }
}

bool TGameScreenServices::WindowMode() { return FWindow.WindowMode(); }

void TGameScreenServices::RequestWindowMode(bool window) {
    if (window != FWindow.WindowMode()) FWindow.RequestWindowMode(window);
}

int TGameScreenServices::FrameRateMode() { return FWindow.FrameRateMode(); }

void TGameScreenServices::SetFrameRateMode(int mode) { FWindow.SetFrameRateMode(mode); }

bool TGameScreenServices::ReadController(uint32_t& buttons) { return FWindow.Window().ReadController(buttons); }

void TGameScreenServices::SetFrameDrawing(TFullDraw full, TFrameDraw frame) {
    TNxLockGuard draw(FWindow.DrawLock());
    FWindow.SetDrawHook(std::move(full));
    FWindow.SetIncrementalDrawHook(std::move(frame));
}

int TGameScreenServices::TicksDue() { return FWindow.Pacer().TicksDue(); }

// ---- the movie ----

TDSound* TGameScreenServices::SoundDevice() { return FWindow.SoundDevice(); }

int32_t TGameScreenServices::MovieVolume() { return TSoundChannels::VolumeLaw(FWindow.Sound().VolumeBgm()); }
