// TDevicePlayHost: the performance's music, key sounds and keyboard on the
// real devices. The song's music plays as a sound stream whose play position
// is the song clock; each key sound is a static buffer made when the song is
// opened; input comes from the window's keyboard buffer (set-1 scan codes,
// the codes the key table uses) and Esc's immediate state.
//
// What the device layer does not know (the tick counter, the menus' system
// sound, who wants to see judgements and play steps) comes in as callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "performance/music_play.h"
#include "performance/song_data.h"

class TDSound;
class TDSoundBuffer;
class TDSoundStream;
class TStream;
class TWindow;

struct TPlayDeviceHooks {
    std::function<int32_t()> millis;      // the main window's millisecond counter
    std::function<void()> resetMillis;    // sets it to 0
    std::function<void(const std::string&)> systemSound;
    std::function<bool()> systemSoundPlaying;
    std::function<void(const TJudgement&)> judged;
    std::function<void(uint32_t clock, int32_t ms, int frames, const TFrameInput&)> playStep;
};

// How long before nowUs an input event stamped eventUs happened, in
// song-clock units (1/88,200 s), to the nearest unit.
uint32_t KeyAge(int64_t nowUs, int64_t eventUs);

class TDevicePlayHost : public TPlayHost {
public:
    // device and window may be null (no sound: no song opens; no keyboard).
    TDevicePlayHost(TDSound* device, TWindow* window, TPlayDeviceHooks hooks);
    ~TDevicePlayHost() override;
    TDevicePlayHost(const TDevicePlayHost&) = delete;
    TDevicePlayHost& operator=(const TDevicePlayHost&) = delete;

    // Opens the music stream and makes the key-sound and effect-sound
    // buffers. Without an enabled sound device, or when the music cannot be
    // opened, it fails (error says why); a key sound that cannot be decoded
    // stays silent, and so does an effect sound slot.
    // In memory-saving mode the key sounds stay encoded and a cache of 16
    // buffers plays them (TKeySoundCache).
    bool OpenSong(const TSongData& song, int mainVolume, int keyboardVolume, std::string& error,
                  bool memorySave = false);
    void CloseSong();
    // The frame's input: key-down events taken from the keyboard buffer
    // with how long ago each happened (song-clock units, from the window's
    // input clock), whether Esc is held now, and the game controller's
    // buttons when one is attached.
    TFrameInput ReadInput();
    int64_t KeySoundsPlayed() const { return keySounds_; }

    void StartMusic() override;
    void StopMusic() override;
    bool MusicPlaying() override;
    uint32_t MusicBytePosition() override;
    int32_t Millis() override;
    void ResetMillis() override;
    void PlayKeySound(int sound) override;
    void PlaySystemSound(const std::string& name) override;
    bool SystemSoundPlaying() override;
    void DiscardInput() override;
    void RunCommand(const int32_t* record) override;
    void Judged(const TJudgement& j) override;
    void PlayStepBegins(uint32_t clock, int32_t ms, int frames, const TFrameInput& input) override;

private:
    TDSound* device_;
    TWindow* window_;
    TPlayDeviceHooks hooks_;
    std::unique_ptr<TStream> musicFile_;
    TDSoundStream* music_ = nullptr;
    std::vector<TDSoundBuffer*> keys_;
    TDSoundBuffer* effects_[8] = {};
    std::vector<TKeySound> encoded_;                  // memory-saving mode
    std::unique_ptr<TKeySoundCache> cache_;
    TDSoundBuffer* cacheBuffers_[TKeySoundCache::kSlots] = {};
    int32_t keyVolume_ = 0;
    TDSoundBuffer* MakeBuffer(const TKeySound& k);
    int64_t keySounds_ = 0;
};
