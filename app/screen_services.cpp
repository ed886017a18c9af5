#include "app/screen_services.h"

#include "app/game_form.h"
#include "app/main_thread.h"
#include "engine/archive/file_man.h"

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

// ---- the movie ----

TDSound* TGameScreenServices::SoundDevice() { return FWindow.SoundDevice(); }

int32_t TGameScreenServices::MovieVolume() { return TSoundChannels::VolumeLaw(FWindow.Sound().VolumeBgm()); }
