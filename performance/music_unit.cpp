/*
 * Builds a performance from a song. The song loader fills song_, then the optional beforeInit hook
 * prepares the screen and devices, then a new TMusicPlay takes the sheet and anime and runs its
 * "[Init]" commands. Start, StepFrame and StopMusic pass calls on only while a play exists.
 */
#include "performance/music_unit.h"

bool TMusicUnit::Load(const std::string& root, const std::string& songId, std::string& error,
                      const TSongReady& beforeInit) {
    if (loaded_) Release();
    TSongLoadConfig c;
    c.eventNumber = config_.eventNumber;
    c.level = config_.level;
    c.autoMode = config_.autoMode;
    if (!LoadSong(root, songId, c, song_, error)) return false;
    if (beforeInit && !beforeInit(song_, error)) {
        // If the hook refuses, the loaded song is cleared so nothing is kept.
        song_ = TSongData{};
        return false;
    }
    play_ = std::make_unique<TMusicPlay>(host_, config_);
    play_->Load(song_.sheet, song_.anime);
    loaded_ = true;
    play_->RunInit();
    return true;
}

void TMusicUnit::Start() {
    if (play_) play_->Start();
}

void TMusicUnit::StepFrame(int frames, const TFrameInput& input) {
    if (play_) play_->StepFrame(frames, input);
}

void TMusicUnit::StopMusic() {
    if (play_) play_->StopMusic();
}

void TMusicUnit::Release() {
    if (play_) play_->StopMusic();
    play_.reset();
    song_ = TSongData{};
    loaded_ = false;
}
