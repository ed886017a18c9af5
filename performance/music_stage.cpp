#include "performance/music_stage.h"

#include "performance/song_data.h"

// Placeholder body: the stage draws nothing yet.
struct TMusicStage::TImpl {};

TMusicStage::TMusicStage() : impl_(std::make_unique<TImpl>()) {}
TMusicStage::~TMusicStage() = default;

bool TMusicStage::Load(const TSongData&, const TStageConfig&, TNxRGBPanel&, std::string&) { return true; }
void TMusicStage::Release() {}
void TMusicStage::RunCommand(const int32_t*) {}
void TMusicStage::ErrorClips() {}
void TMusicStage::StepCharacters(int) {}
void TMusicStage::UpdateDrawOrder() {}
void TMusicStage::StepBackground(int) {}
bool TMusicStage::Draw(TNxRGBBits*, int, int, int, int, int, int) { return false; }
