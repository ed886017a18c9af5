// TMusicUnit: the performance as the game flow uses it. Configuration
// setters (ignored once loaded), Load of a song through the song loader,
// Start, the per-frame step and the results. Drawing and devices stay with
// the host (TPlayHost), so the unit runs without a window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "performance/music_play.h"
#include "performance/song_data.h"

class TMusicUnit {
public:
    explicit TMusicUnit(TPlayHost& host) : host_(host) {}
    ~TMusicUnit() { Release(); }
    TMusicUnit(const TMusicUnit&) = delete;
    TMusicUnit& operator=(const TMusicUnit&) = delete;

    void SetTimingMode(bool wave) { if (!loaded_) config_.timingWave = wave; }
    void SetVolumes(int main, int keyboard) {
        if (!loaded_) {
            mainVolume_ = main;
            keyboardVolume_ = keyboard;
        }
    }
    void SetLevel(TSongLevel level) { if (!loaded_) config_.level = level; }
    void SetAutoMode(bool on) { if (!loaded_) config_.autoMode = on; }
    void SetWordMode(int mode) { if (!loaded_) wordMode_ = mode; }
    void SetCharacterAnime(bool on) { if (!loaded_) config_.characterAnime = on; }
    void SetBackgroundAnime(bool on) { if (!loaded_) config_.backgroundAnime = on; }
    void SetMemorySave(bool on) { if (!loaded_) memorySave_ = on; }
    void SetEventNumber(int n) { if (!loaded_) config_.eventNumber = n; }
    void SetScoreCheckSeed(uint32_t seed) { if (!loaded_) config_.checkSeed = seed; }
    void SetJudgeByEvent(bool on) { if (!loaded_) config_.judgeByEvent = on; }
    // Milliseconds added to the song clock for judgement; outside -200..200 it stays 0.
    void SetJudgeOffset(int ms) { if (!loaded_) config_.judgeOffsetMs = ms >= -200 && ms <= 200 ? ms : 0; }

    // Loads the song below root ("" = current directory) and runs its
    // "[Init]" commands. false (nothing kept) with error set for authors.
    // beforeInit, when given, runs with the loaded song just before the
    // "[Init]" commands: the screen loads its pictures and the stage there,
    // and the devices open the music and make the sounds, so the commands
    // find them (an "[Init]" WAVE sounds); its false fails the load.
    using TSongReady = std::function<bool(const TSongData& song, std::string& error)>;
    bool Load(const std::string& root, const std::string& songId, std::string& error,
              const TSongReady& beforeInit = {});
    bool Loaded() const { return loaded_; }
    void Start();
    void StepFrame(int frames, const TFrameInput& input);
    void StopMusic();
    void Release();

    int Result() const { return play_ ? play_->Result() : prNone; }
    int GetGauge() const { return play_ ? play_->Gauge() : 0; }
    int32_t GetScore() const { return play_ ? play_->Score() : 0; }
    uint32_t GetScoreCheck() const { return play_ ? play_->ScoreCheck() : 0; }

    const TPlayConfig& Config() const { return config_; }
    int MainVolume() const { return mainVolume_; }
    int KeyboardVolume() const { return keyboardVolume_; }
    int WordMode() const { return wordMode_; }
    bool MemorySave() const { return memorySave_; }
    const TSongData* Song() const { return loaded_ ? &song_ : nullptr; }
    TMusicPlay* Play() { return play_.get(); }

private:
    TPlayHost& host_;
    TPlayConfig config_;
    int mainVolume_ = 100, keyboardVolume_ = 100, wordMode_ = 1;
    bool memorySave_ = false;
    bool loaded_ = false;
    TSongData song_;
    std::unique_ptr<TMusicPlay> play_;
};
