// The main window's sound channels: music with cross-fading, voice, sound
// effect, looping effect, rain ambience and the menus' system sound, each
// holding at most one sound. Volumes are the user's percentages times the
// story's per-channel scales, turned into attenuation by VolumeLaw; the
// fading channels are ramped once per frame by Ramp.
//
// Every operation takes the sound lock (re-entrant), so the game thread and
// frame steps may use the channels at any time. Without an enabled sound
// device every play reports success and does nothing.
#pragma once

#include <cstdint>
#include <string>

class TDSound;
class TDSoundBuffer;
class TDSoundStream;
class TFileMan;
class TNxCriticalSection;
class TStream;

class TSoundChannels {
public:
    explicit TSoundChannels(TNxCriticalSection& soundLock);
    ~TSoundChannels();
    TSoundChannels(const TSoundChannels&) = delete;
    TSoundChannels& operator=(const TSoundChannels&) = delete;

    // The device (may be null or disabled), the data manager (rain) and the
    // music manager ("Track%02d.bgm").
    void SetDevice(TDSound* device);
    void SetFileManagers(TFileMan* data, TFileMan* music);
    // The one-second silent buffer made at start-up and played whenever a
    // channel is stopped. False when the device cannot make it.
    bool CreateSilentBuffer();
    // Stops and frees every channel and the silent buffer (before the
    // device is disabled).
    void ReleaseAll();

    // Percent to hundredths of a decibel: p <= 0 silent, 100 and more full,
    // 40 p - 4000 between.
    static int32_t VolumeLaw(int percent);
    // A non-zero coordinate of magnitude below 12 becomes +-12.
    static int RaisePosition(int v);

    bool PlayBgm(int track, bool loop, bool fade);
    void StopBgm(bool fade);
    bool IsBgmPlaying();
    int BgmTrack();
    int64_t BgmPositionMs();

    bool PlayVoice(const std::string& file, TFileMan* fm, int x, int z);
    void StopVoice();
    bool IsVoicePlaying();
    bool PlaySe(const std::string& file, TFileMan* fm, int x, int z);
    void StopSe();
    bool IsSePlaying();
    bool PlayLoopSe(const std::string& file, TFileMan* fm, bool fadeIn, int x, int z);
    void StopLoopSe(bool fade);
    bool IsLoopSePlaying();
    bool PlayRain(int n, bool fadeIn);
    void StopRain(bool fade);
    bool IsRainPlaying();
    bool PlaySystemSound(const std::string& file, TFileMan* fm);
    void StopSystemSound();
    bool IsSystemSoundPlaying();

    void SetVolumeBgm(int p);
    void SetVolumeVoice(int p);
    void SetVolumeSe(int p);
    void SetVolumeRear(int p);
    int VolumeBgm() const;
    int VolumeVoice() const;
    int VolumeSe() const;
    int VolumeRear() const;
    void SetBgmScale(int p);
    void SetVoiceScale(int p);
    void SetSeScale(int p);
    void SetLoopSeScale(int p);
    void SetRainScale(int p);
    int BgmScale() const;
    int VoiceScale() const;
    int SeScale() const;
    int LoopSeScale() const;
    int RainScale() const;
    // All scales back to 100 (end of an adventure run).
    void ResetScales();

    // The volume ramps of one frame in which elapsed ticks passed.
    void Ramp(int elapsed);

    // For checks: the percentages the channels are at and the music slots.
    int BgmVolumePercent();
    int BgmFadingPercent();
    bool BgmFading();
    int LoopSeVolumePercent();
    int RainVolumePercent();
    int RainNumber();
    TDSoundStream* BgmStream(int slot);
    TDSoundBuffer* VoiceBuffer();
    TDSoundBuffer* SeBuffer();
    TDSoundBuffer* LoopSeBuffer();
    TDSoundBuffer* RainBuffer(int side);

private:
    struct TMusicSlot {
        TDSoundStream* stream = nullptr;
        TStream* file = nullptr;
    };
    struct TPlaced {
        TDSoundBuffer* buffer = nullptr;
        std::string file;
        int x = 0, z = 0;
    };

    bool HaveDevice() const;
    void FreeSlot(int slot);
    // Step 2 of a music change: the current sound fades out or stops and
    // the other slot becomes current.
    void MoveMusicAside(bool fade);
    // A buffer for a file, placed in 3D when (x, z) is not (0, 0).
    TDSoundBuffer* LoadPlaced(const std::string& file, TFileMan* fm, int x, int z, bool adpcm);
    void ApplyPlacedVolume(TPlaced& c, int userVolume, int scale);
    bool PlayPlaced(TPlaced& c, const std::string& file, TFileMan* fm, int x, int z, int userVolume, int scale);
    void StopPlaced(TPlaced& c);
    void FreeBuffer(TDSoundBuffer*& b);
    void PlaySilent();
    static int Clamp100(int p) { return p < 0 ? 0 : p > 100 ? 100 : p; }
    static int Toward(int v, int target, int step);

    TNxCriticalSection& FLock;
    TDSound* FDevice = nullptr;
    TFileMan* FDataMan = nullptr;
    TFileMan* FMusicMan = nullptr;

    int FVolBgm = 70, FVolVoice = 100, FVolSe = 100, FVolRear = 90;
    int FBgmScale = 100, FVoiceScale = 100, FSeScale = 100, FLoopSeScale = 100, FRainScale = 100;

    TMusicSlot FSlot[2];
    int FBgmSlot = 0;
    int FBgmVolume = 0;
    int FBgmFadeVolume = 0;
    int FBgmTrack = 0;
    bool FBgmLoop = false;

    TPlaced FVoice, FSe, FLoopSe;
    int FLoopSeVolume = 0;
    bool FLoopSeFading = false;
    TDSoundBuffer* FRain[2] = {nullptr, nullptr};
    int FRainNo = -1;
    int FRainVolume = 0;
    bool FRainFading = false;
    TDSoundBuffer* FSystem = nullptr;
    std::string FSystemFile;
    TDSoundBuffer* FSilent = nullptr;
};
