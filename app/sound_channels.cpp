/*
 * Drives the game's sound channels on one sound device: two music slots that cross-fade, a voice,
 * a one-shot effect, a looping effect, a left/right rain pair, a system sound and a one-sample
 * silent buffer. Every public entry takes the shared sound lock; the lock is taken again when
 * StopLoopSe, StopRain and StopSystemSound are called from the play calls and from Ramp while it
 * is held. User volumes (0..100) times per-channel scales give percents that VolumeLaw turns into
 * device volumes. Ramp, called with the elapsed time, moves current volumes toward their targets
 * and finishes fades. Play calls without an enabled device return true and do nothing.
 */
#include "app/sound_channels.h"

#include <cstdio>
#include <cstdlib>

#include "engine/archive/file_man.h"
#include "engine/devices/dsound.h"
#include "engine/util/critical_section.h"

TSoundChannels::TSoundChannels(TNxCriticalSection& soundLock) : FLock(soundLock) {}

TSoundChannels::~TSoundChannels() { ReleaseAll(); }

void TSoundChannels::SetDevice(TDSound* device) {
    TNxLockGuard g(FLock);
    FDevice = device;
}

void TSoundChannels::SetFileManagers(TFileMan* data, TFileMan* music) {
    TNxLockGuard g(FLock);
    // Music files come from the music archive and rain from the data archive; FreeSlot also hands
    // music files back to the music archive.
    FDataMan = data;
    FMusicMan = music;
}

bool TSoundChannels::HaveDevice() const { return FDevice && FDevice->Enabled(); }

bool TSoundChannels::CreateSilentBuffer() {
    TNxLockGuard g(FLock);
    if (!HaveDevice()) return false;
    // An earlier silent buffer is freed first, so repeated calls keep only one.
    FreeBuffer(FSilent);
    FSilent = FDevice->CreateBufferMute(1);
    return FSilent != nullptr;
}

// Clearing the track and loop flag means a later PlayBgm of the previous track starts it again
// instead of being taken as already playing.
void TSoundChannels::ReleaseAll() {
    TNxLockGuard g(FLock);
    FreeSlot(0);
    FreeSlot(1);
    FBgmTrack = 0;
    FBgmLoop = false;
    FBgmVolume = FBgmFadeVolume = 0;
    StopPlaced(FVoice);
    StopPlaced(FSe);
    StopPlaced(FLoopSe);
    FLoopSeVolume = 0;
    FLoopSeFading = false;
    FreeBuffer(FRain[0]);
    FreeBuffer(FRain[1]);
    FRainNo = -1;
    FRainVolume = 0;
    FRainFading = false;
    FreeBuffer(FSystem);
    FSystemFile.clear();
    FreeBuffer(FSilent);
}

// Linear from -3960 at 1 to 0 at 100, with 0 or less giving -10000: 50 gives -2000 and 99 gives
// -40.
int32_t TSoundChannels::VolumeLaw(int p) {
    if (p <= 0) return -10000;
    if (p >= 100) return 0;
    return 40 * p - 4000;
}

// Positions from -11 to 11 other than 0 are pushed out to 12 or -12, so after the divide by 100 a
// placed sound sits at least 0.12 from the centre; e.g. 5 gives 12, -3 gives -12, 40 stays 40, and
// 0 stays 0.
int TSoundChannels::RaisePosition(int v) {
    if (v > 0 && v < 12) return 12;
    if (v < 0 && v > -12) return -12;
    return v;
}

// Moves v by step toward target without passing it: Toward(10, 14, 6) gives 14 and Toward(30, 14,
// 6) gives 24.
int TSoundChannels::Toward(int v, int target, int step) {
    if (v < target) return v + step < target ? v + step : target;
    if (v > target) return v - step > target ? v - step : target;
    return v;
}

// Takes the pointer by reference so the owner's field is null afterwards, and a second call does
// nothing.
void TSoundChannels::FreeBuffer(TDSoundBuffer*& b) {
    if (!b) return;
    b->Stop();
    delete b;
    b = nullptr;
}

// Played by each stop of the voice, effects, rain and system sound just before their buffer is
// freed.
void TSoundChannels::PlaySilent() {
    if (FSilent) FSilent->Play(false);
}

// --- Music ---

void TSoundChannels::FreeSlot(int slot) {
    TMusicSlot& s = FSlot[slot];
    if (s.stream) {
        s.stream->Stop();
        delete s.stream;  // before the file it reads
        s.stream = nullptr;
    }
    if (s.file) {
        // A file opened through the music archive is handed back to it; without an archive the
        // stream object is deleted directly.
        if (FMusicMan)
            FMusicMan->Close(s.file);
        else
            delete s.file;
        s.file = nullptr;
    }
}

// The playing music moves to the other slot to fade out, and an older fade still there is dropped
// at once. Without a fade, or at volume 0, the old music is freed immediately and the new current
// slot is left empty. With no stream in the current slot nothing changes and the slots are not
// swapped.
void TSoundChannels::MoveMusicAside(bool fade) {
    const int old = FBgmSlot;
    if (!FSlot[old].stream) return;
    const int other = 1 - old;
    if (FSlot[other].stream) {
        FreeSlot(other);
        FBgmFadeVolume = 0;
    }
    FBgmSlot = other;
    if (fade && FBgmVolume > 0) {
        FBgmFadeVolume = FBgmVolume;
    } else {
        FreeSlot(old);
        FBgmFadeVolume = 0;
    }
}

bool TSoundChannels::PlayBgm(int track, bool loop, bool fade) {
    TNxLockGuard g(FLock);
    if (!HaveDevice()) return true;
    // The same track with the same loop flag leaves the music untouched; a different loop flag
    // restarts the track.
    if (track == FBgmTrack && loop == FBgmLoop) return true;
    MoveMusicAside(fade);
    FreeSlot(FBgmSlot);  // normally empty already
    // The new music starts straight at its target volume, e.g. volume 80 and scale 50 give 40;
    // only the old slot fades.
    FBgmVolume = FVolBgm * FBgmScale / 100;
    bool ok = false;
    // Tracks 0..99 name the files Track00.bgm to Track99.bgm; any failure frees the slot, and the
    // track then reads as 0.
    if (FMusicMan && track >= 0 && track <= 99) {
        char name[32];
        std::snprintf(name, sizeof name, "Track%02d.bgm", track);
        TMusicSlot& s = FSlot[FBgmSlot];
        s.file = FMusicMan->Open(name);
        if (s.file) s.stream = FDevice->CreateStreamFromWave(s.file, false, false);
        if (s.stream) {
            s.stream->SetVolume(VolumeLaw(FBgmVolume));
            ok = s.stream->Play(loop);
        }
        if (!ok) FreeSlot(FBgmSlot);
    }
    FBgmTrack = ok ? track : 0;
    FBgmLoop = ok ? loop : false;
    return ok;
}

void TSoundChannels::StopBgm(bool fade) {
    TNxLockGuard g(FLock);
    // Clearing the track lets the next PlayBgm of the same track start it again.
    MoveMusicAside(fade);
    FBgmTrack = 0;
    FBgmLoop = false;
}

bool TSoundChannels::IsBgmPlaying() {
    TNxLockGuard g(FLock);
    TDSoundStream* s = FSlot[FBgmSlot].stream;
    return s && s->IsPlay();
}

int TSoundChannels::BgmTrack() {
    TNxLockGuard g(FLock);
    return FBgmTrack;
}

int64_t TSoundChannels::BgmPositionMs() {
    TNxLockGuard g(FLock);
    TDSoundStream* s = FSlot[FBgmSlot].stream;
    if (!s) return 0;
    const int64_t bytes = s->GetPosition();
    // Bytes per second come from the stream format: 2 channels, 44100 Hz and 16 bits give 176400,
    // so position 352800 is 2000 ms. A zero rate returns the raw byte position.
    const int64_t perSec = int64_t(s->Channels()) * s->SamplesPerSec() * s->BitsPerSample() / 8;
    return perSec == 0 ? bytes : bytes * 1000 / perSec;
}

// --- Voice, effect, looping effect ---

TDSoundBuffer* TSoundChannels::LoadPlaced(const std::string& file, TFileMan* fm, int x, int z, bool adpcm) {
    // The stream is closed whether or not a buffer was made. Position (0, 0) gives a plain buffer;
    // any other position gives a 3D buffer at (x/100, 0, z/100) after RaisePosition, e.g. x 150
    // and z 5 give (1.5, 0, 0.12).
    if (!fm) return nullptr;
    TStream* s = fm->Open(file);
    if (!s) return nullptr;
    TDSoundBuffer* b = nullptr;
    if (x == 0 && z == 0) {
        b = adpcm ? FDevice->CreateBufferFromAdp(s, false, false, true)
                  : FDevice->CreateBufferFromWave(s, false, false, true);
    } else {
        TDSoundBuffer3D* b3 =
            adpcm ? FDevice->CreateBuffer3DFromAdp(s, false) : FDevice->CreateBuffer3DFromWave(s, false);
        if (b3) b3->SetPosition(float(RaisePosition(x)) / 100.0f, 0.0f, float(RaisePosition(z)) / 100.0f);
        b = b3;
    }
    fm->Close(s);
    return b;
}

void TSoundChannels::ApplyPlacedVolume(TPlaced& c, int userVolume, int scale) {
    if (!c.buffer) return;
    // A sound with z of 1 or more takes the rear volume instead of the channel's own, and the
    // scale applies either way: rear 60 with scale 50 gives 30, which VolumeLaw turns into -2800.
    const int user = c.z >= 1 ? FVolRear : userVolume;
    c.buffer->SetVolume(VolumeLaw(user * scale / 100));
}

bool TSoundChannels::PlayPlaced(TPlaced& c, const std::string& file, TFileMan* fm, int x, int z, int userVolume,
                                int scale) {
    // The same file at the same place replays the loaded buffer without reloading it or setting
    // its volume again.
    if (c.buffer && c.file == file && c.x == x && c.z == z) return c.buffer->Play(false);
    StopPlaced(c);
    c.buffer = LoadPlaced(file, fm, x, z, false);
    if (!c.buffer) return false;
    c.file = file;
    c.x = x;
    c.z = z;
    ApplyPlacedVolume(c, userVolume, scale);
    return c.buffer->Play(false);
}

void TSoundChannels::StopPlaced(TPlaced& c) {
    if (c.buffer) PlaySilent();
    FreeBuffer(c.buffer);
    c.file.clear();
    c.x = c.z = 0;
}

bool TSoundChannels::PlayVoice(const std::string& file, TFileMan* fm, int x, int z) {
    TNxLockGuard g(FLock);
    if (!HaveDevice()) return true;
    return PlayPlaced(FVoice, file, fm, x, z, FVolVoice, FVoiceScale);
}

void TSoundChannels::StopVoice() {
    TNxLockGuard g(FLock);
    StopPlaced(FVoice);
}

bool TSoundChannels::IsVoicePlaying() {
    TNxLockGuard g(FLock);
    return FVoice.buffer && FVoice.buffer->IsPlay();
}

bool TSoundChannels::PlaySe(const std::string& file, TFileMan* fm, int x, int z) {
    TNxLockGuard g(FLock);
    if (!HaveDevice()) return true;
    return PlayPlaced(FSe, file, fm, x, z, FVolSe, FSeScale);
}

void TSoundChannels::StopSe() {
    TNxLockGuard g(FLock);
    StopPlaced(FSe);
}

bool TSoundChannels::IsSePlaying() {
    TNxLockGuard g(FLock);
    return FSe.buffer && FSe.buffer->IsPlay();
}

bool TSoundChannels::PlayLoopSe(const std::string& file, TFileMan* fm, bool fadeIn, int x, int z) {
    TNxLockGuard g(FLock);
    if (!HaveDevice()) return true;
    // The same loop already loaded keeps playing and any fade-out is cancelled; Ramp then brings
    // it back up to its target.
    if (FLoopSe.buffer && FLoopSe.file == file && FLoopSe.x == x && FLoopSe.z == z) {
        FLoopSeFading = false;
        return true;
    }
    StopLoopSe(false);
    FLoopSe.buffer = LoadPlaced(file, fm, x, z, false);
    if (!FLoopSe.buffer) return false;
    FLoopSe.file = file;
    FLoopSe.x = x;
    FLoopSe.z = z;
    // With fade-in the loop starts silent and Ramp raises it; a target of 80 with Ramp(10) per
    // call (step 20) is reached after 4 calls.
    FLoopSeVolume = fadeIn ? 0 : (z >= 1 ? FVolRear : FVolSe) * FLoopSeScale / 100;
    FLoopSe.buffer->SetVolume(VolumeLaw(FLoopSeVolume));
    return FLoopSe.buffer->Play(true);
}

void TSoundChannels::StopLoopSe(bool fade) {
    TNxLockGuard g(FLock);
    // A fade only marks the loop, and Ramp lowers it and stops it at 0; a silent loop, or no loop,
    // stops at once.
    if (fade && FLoopSe.buffer && FLoopSeVolume > 0) {
        FLoopSeFading = true;
        return;
    }
    StopPlaced(FLoopSe);
    FLoopSeVolume = 0;
    FLoopSeFading = false;
}

bool TSoundChannels::IsLoopSePlaying() {
    TNxLockGuard g(FLock);
    return FLoopSe.buffer && FLoopSe.buffer->IsPlay();
}

// --- Rain ---

bool TSoundChannels::PlayRain(int n, bool fadeIn) {
    TNxLockGuard g(FLock);
    if (!HaveDevice()) return true;
    // The same rain number already loaded cancels any fade-out and keeps playing.
    if ((FRain[0] || FRain[1]) && n == FRainNo) {
        FRainFading = false;
        return true;
    }
    StopRain(false);
    // Numbers 0..98 load rain01L.adp and rain01R.adp up to rain99L.adp and rain99R.adp, placed at
    // x -1 and +1 with z -1.
    if (!FDataMan || n < 0 || n > 98) return false;
    static const float kSide[2] = {-1.0f, 1.0f};
    for (int side = 0; side < 2; ++side) {
        char name[32];
        std::snprintf(name, sizeof name, "rain%02d%c.adp", n + 1, side == 0 ? 'L' : 'R');
        TStream* s = FDataMan->Open(name);
        if (!s) continue;
        TDSoundBuffer3D* b = FDevice->CreateBuffer3DFromAdp(s, false);
        FDataMan->Close(s);
        if (b) b->SetPosition(kSide[side], 0.0f, -1.0f);
        FRain[side] = b;
    }
    // The pair is kept only when both sides loaded, and FRainNo is set only on that path, so a
    // failed load leaves it at -1 from StopRain.
    if (FRain[0] && FRain[1]) {
        FRainVolume = fadeIn ? 0 : FVolRear * FRainScale / 100;
        for (TDSoundBuffer* b : FRain) b->SetVolume(VolumeLaw(FRainVolume));
    } else {
        // Both sides or none.
        FreeBuffer(FRain[0]);
        FreeBuffer(FRain[1]);
        FRainVolume = 0;
        return false;
    }
    bool ok = true;
    // Both buffers are started even when the first fails, because Play is called before the &&
    // test; ok is true only if both started.
    for (TDSoundBuffer* b : FRain) ok = b->Play(true) && ok;
    FRainNo = n;
    return ok;
}

void TSoundChannels::StopRain(bool fade) {
    TNxLockGuard g(FLock);
    // A fade happens only when some volume remains; otherwise the rain stops at once.
    if (fade && (FRain[0] || FRain[1]) && FRainVolume >= 1) {
        FRainFading = true;
        return;
    }
    if (FRain[0] || FRain[1]) PlaySilent();
    FreeBuffer(FRain[0]);
    FreeBuffer(FRain[1]);
    FRainNo = -1;
    FRainVolume = 0;
    FRainFading = false;
}

bool TSoundChannels::IsRainPlaying() {
    TNxLockGuard g(FLock);
    // A rain that is fading out already counts as stopped.
    if (FRainFading) return false;
    return (FRain[0] && FRain[0]->IsPlay()) || (FRain[1] && FRain[1]->IsPlay());
}

// --- System sound ---

bool TSoundChannels::PlaySystemSound(const std::string& file, TFileMan* fm) {
    TNxLockGuard g(FLock);
    if (!HaveDevice()) return true;
    // The same file replays its loaded buffer. A new one is read as ADPCM and set to the plain
    // effect volume, with no scale.
    if (FSystem && FSystemFile == file) return FSystem->Play(false);
    StopSystemSound();
    if (!fm) return false;
    TStream* s = fm->Open(file);
    if (!s) return false;
    FSystem = FDevice->CreateBufferFromAdp(s, false, false, true);
    fm->Close(s);
    if (!FSystem) return false;
    FSystemFile = file;
    FSystem->SetVolume(VolumeLaw(FVolSe));
    return FSystem->Play(false);
}

void TSoundChannels::StopSystemSound() {
    TNxLockGuard g(FLock);
    if (FSystem) PlaySilent();
    FreeBuffer(FSystem);
    FSystemFile.clear();
}

bool TSoundChannels::IsSystemSoundPlaying() {
    TNxLockGuard g(FLock);
    return FSystem && FSystem->IsPlay();
}

// --- Volumes ---

void TSoundChannels::SetVolumeBgm(int p) {
    TNxLockGuard g(FLock);
    // Percents outside 0..100 are ignored. The music's current volume jumps straight to the new
    // target, with no ramp.
    if (p < 0 || p > 100) return;
    FVolBgm = p;
    FBgmVolume = FVolBgm * FBgmScale / 100;
    if (TDSoundStream* s = FSlot[FBgmSlot].stream) s->SetVolume(VolumeLaw(FBgmVolume));
}

void TSoundChannels::SetVolumeVoice(int p) {
    TNxLockGuard g(FLock);
    if (p < 0 || p > 100) return;
    FVolVoice = p;
    // A voice at the rear (z of 1 or more) follows the rear volume, so only a voice with z of 0 or
    // less is updated here.
    if (FVoice.z <= 0) ApplyPlacedVolume(FVoice, FVolVoice, FVoiceScale);
}

void TSoundChannels::SetVolumeSe(int p) {
    TNxLockGuard g(FLock);
    if (p < 0 || p > 100) return;
    FVolSe = p;
    if (FSe.z <= 0) ApplyPlacedVolume(FSe, FVolSe, FSeScale);
    // The system sound follows the effect volume.
    if (FSystem) FSystem->SetVolume(VolumeLaw(FVolSe));
}

void TSoundChannels::SetVolumeRear(int p) {
    TNxLockGuard g(FLock);
    if (p < 0 || p > 100) return;
    // Only the voice and effect are updated at once; the looping effect and rain reach the new
    // rear volume through Ramp.
    FVolRear = p;
    if (FVoice.z >= 1) ApplyPlacedVolume(FVoice, FVolVoice, FVoiceScale);
    if (FSe.z >= 1) ApplyPlacedVolume(FSe, FVolSe, FSeScale);
}

void TSoundChannels::SetBgmScale(int p) {
    TNxLockGuard g(FLock);
    // Only stored; Ramp moves the current music toward the new target.
    if (p >= 0 && p <= 100) FBgmScale = p;
}

void TSoundChannels::SetVoiceScale(int p) {
    TNxLockGuard g(FLock);
    if (p < 0 || p > 100) return;
    FVoiceScale = p;
    // Applied at once, with the rear or the voice's own volume chosen by the voice's z.
    ApplyPlacedVolume(FVoice, FVolVoice, FVoiceScale);
}

void TSoundChannels::SetSeScale(int p) {
    TNxLockGuard g(FLock);
    if (p < 0 || p > 100) return;
    FSeScale = p;
    ApplyPlacedVolume(FSe, FVolSe, FSeScale);
}

void TSoundChannels::SetLoopSeScale(int p) {
    TNxLockGuard g(FLock);
    if (p >= 0 && p <= 100) FLoopSeScale = p;
}

void TSoundChannels::SetRainScale(int p) {
    TNxLockGuard g(FLock);
    if (p >= 0 && p <= 100) FRainScale = p;
}

void TSoundChannels::ResetScales() {
    TNxLockGuard g(FLock);
    FBgmScale = FVoiceScale = FSeScale = FLoopSeScale = FRainScale = 100;
}

// --- Ramps ---

void TSoundChannels::Ramp(int elapsed) {
    // Each unit of elapsed time moves a volume by 2 percent, so a full fade from 100 takes 50
    // units.
    if (elapsed < 1) return;
    TNxLockGuard g(FLock);
    const int step = 2 * elapsed;
    // 1. The current music toward its target.
    const int bgmTarget = FVolBgm * FBgmScale / 100;
    const int bgm = Toward(FBgmVolume, bgmTarget, step);
    if (bgm != FBgmVolume) {
        FBgmVolume = bgm;
        if (TDSoundStream* s = FSlot[FBgmSlot].stream) s->SetVolume(VolumeLaw(FBgmVolume));
    }
    // 2. The fading music down to silence, then away.
    const int fading = 1 - FBgmSlot;
    if (FSlot[fading].stream && FBgmFadeVolume > 0) {
        // The fading slot only goes down; at 0 it is freed, which also ends BgmFading.
        FBgmFadeVolume = FBgmFadeVolume > step ? FBgmFadeVolume - step : 0;
        if (FBgmFadeVolume > 0)
            FSlot[fading].stream->SetVolume(VolumeLaw(FBgmFadeVolume));
        else
            FreeSlot(fading);
    }
    // 3. The looping effect.
    if (FLoopSe.buffer) {
        const int target =
            FLoopSeFading ? 0 : (FLoopSe.z >= 1 ? FVolRear : FVolSe) * FLoopSeScale / 100;
        const int v = Toward(FLoopSeVolume, target, step);
        if (v != FLoopSeVolume) {
            FLoopSeVolume = v;
            // StopLoopSe(false) takes the lock again from inside this one.
            if (FLoopSeFading && v == 0)
                StopLoopSe(false);
            else
                FLoopSe.buffer->SetVolume(VolumeLaw(v));
        }
    }
    // 4. The rain.
    if (FRain[0] || FRain[1]) {
        // The rain volume is sent to both buffers on every call, even when it did not change.
        const int target = FRainFading ? 0 : FVolRear * FRainScale / 100;
        FRainVolume = Toward(FRainVolume, target, step);
        for (TDSoundBuffer* b : FRain)
            if (b) b->SetVolume(VolumeLaw(FRainVolume));
        // 5. A faded-out rain stops.
        if (FRainFading && FRainVolume == 0) StopRain(false);
    }
}

// --- Checks ---

int TSoundChannels::BgmVolumePercent() {
    TNxLockGuard g(FLock);
    return FBgmVolume;
}
int TSoundChannels::BgmFadingPercent() {
    TNxLockGuard g(FLock);
    // The fade percent counts only while the other slot still holds a stream.
    return FSlot[1 - FBgmSlot].stream ? FBgmFadeVolume : 0;
}
bool TSoundChannels::BgmFading() {
    TNxLockGuard g(FLock);
    return FSlot[1 - FBgmSlot].stream != nullptr;
}
int TSoundChannels::LoopSeVolumePercent() {
    TNxLockGuard g(FLock);
    return FLoopSeVolume;
}
int TSoundChannels::RainVolumePercent() {
    TNxLockGuard g(FLock);
    return FRainVolume;
}
int TSoundChannels::RainNumber() {
    TNxLockGuard g(FLock);
    return FRainNo;
}
TDSoundStream* TSoundChannels::BgmStream(int slot) {
    TNxLockGuard g(FLock);
    // Slots other than 0 and 1 give nullptr instead of indexing past the pair.
    return slot == 0 || slot == 1 ? FSlot[slot].stream : nullptr;
}
TDSoundBuffer* TSoundChannels::VoiceBuffer() {
    TNxLockGuard g(FLock);
    return FVoice.buffer;
}
TDSoundBuffer* TSoundChannels::SeBuffer() {
    TNxLockGuard g(FLock);
    return FSe.buffer;
}
TDSoundBuffer* TSoundChannels::LoopSeBuffer() {
    TNxLockGuard g(FLock);
    return FLoopSe.buffer;
}
TDSoundBuffer* TSoundChannels::RainBuffer(int side) {
    TNxLockGuard g(FLock);
    return side == 0 || side == 1 ? FRain[side] : nullptr;
}

// --- Getters ---

int TSoundChannels::VolumeBgm() const {
    // These getters return the user percents and scales, not the scaled or ramped volumes that
    // BgmVolumePercent and the other check methods report.
    TNxLockGuard g(FLock);
    return FVolBgm;
}

int TSoundChannels::VolumeVoice() const {
    TNxLockGuard g(FLock);
    return FVolVoice;
}

int TSoundChannels::VolumeSe() const {
    TNxLockGuard g(FLock);
    return FVolSe;
}

int TSoundChannels::VolumeRear() const {
    TNxLockGuard g(FLock);
    return FVolRear;
}

int TSoundChannels::BgmScale() const {
    TNxLockGuard g(FLock);
    return FBgmScale;
}

int TSoundChannels::VoiceScale() const {
    TNxLockGuard g(FLock);
    return FVoiceScale;
}

int TSoundChannels::SeScale() const {
    TNxLockGuard g(FLock);
    return FSeScale;
}

int TSoundChannels::LoopSeScale() const {
    TNxLockGuard g(FLock);
    return FLoopSeScale;
}

int TSoundChannels::RainScale() const {
    TNxLockGuard g(FLock);
    return FRainScale;
}
