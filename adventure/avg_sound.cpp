/*
 * Finds and plays the story's voice and effect files through the screen services. Open remembers
 * the services, the voice folder and an effects manager, which is either the caller's or one it
 * opens and owns, and it calls Close first so it can be called again. Close drops the voice bank
 * and any owned manager, which makes every play call do nothing until the next Open. Voice banks
 * are opened lazily on the first code of a new bank and kept until a code from another bank
 * arrives.
 */
#include "adventure/avg_sound.h"

#include <cstdio>

#include "adventure/screen_module.h"
#include "engine/archive/file_man.h"

TAvgSound::TAvgSound() = default;
TAvgSound::~TAvgSound() = default;

void TAvgSound::Open(TScreenServices& services, TFileMan* effects, const std::string& voiceFolder) {
    Close();
    FServices = &services;
    FVoiceFolder = voiceFolder;
    if (effects) {
        FEffects = effects;
    } else {
        FOwnEffects = std::make_unique<TFileMan>();
        FOwnEffects->InitPackOrDir("EvSE");
        FEffects = FOwnEffects.get();
    }
}

void TAvgSound::Close() {
    FVoice.reset();
    FOwnEffects.reset();
    FEffects = nullptr;
    // FBank goes back to -1 so that the first voice after a reopen always opens its bank again.
    FBank = -1;
}

std::string TAvgSound::VoiceBankName(int bank) {
    char name[32];
    std::snprintf(name, sizeof name, "alev%03d.pak", bank);
    return name;
}

std::string TAvgSound::VoiceFileName(int code) {
    char name[32];
    std::snprintf(name, sizeof name, "%06d.wav", code % 1000000);
    return name;
}

std::string TAvgSound::EffectFileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "alse%03d.wav", n);
    return name;
}

bool TAvgSound::PlayVoice(int code, int x, int z) {
    if (!FServices || code < 0) return false;
    code %= 1000000;
    // Code 1012345 becomes 12345, which gives bank 12 (alev012.pak in the voice folder) and the
    // file 012345.wav inside it.
    const int bank = code / 1000;
    if (bank != FBank) {
        // A bank that is not on disk plays nothing until the next change.
        FBank = bank;
        FVoice = std::make_unique<TFileMan>();
        const std::string folder = FVoiceFolder.empty() ? std::string() : FVoiceFolder + "/";
        if (!FVoice->InitPack(folder + VoiceBankName(bank))) FVoice.reset();
    }
    if (!FVoice) return false;
    const std::string file = VoiceFileName(code);
    if (!FVoice->FileIsExist(file)) return false;
    FServices->PlayVoice(file, FVoice.get(), x, z);
    return true;
}

void TAvgSound::PlaySe(int n, int x, int z) {
    if (FServices && FEffects) FServices->PlaySe(EffectFileName(n), FEffects, x, z);
}

void TAvgSound::PlayLoopSe(int n, bool fadeIn, int x, int z) {
    if (FServices && FEffects) FServices->PlayLoopSe(EffectFileName(n), FEffects, fadeIn, x, z);
}
