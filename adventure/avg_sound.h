// The story's sounds as the script names them: voices by code from the
// voice banks "Voice\alev%03d.pak" (bank = code / 1000, file "%06d.wav"),
// effects and looping effects by number from "EvSE.pak" (or the folder
// "EvSE_Pak", file "alse%03d.wav"), music by track, the rain ambience by
// number and the story's volume scales. Everything is played through the
// screen services, which own the channels.
#pragma once

#include <memory>
#include <string>

class TFileMan;
class TScreenServices;

class TAvgSound {
public:
    TAvgSound();
    ~TAvgSound();
    TAvgSound(const TAvgSound&) = delete;
    TAvgSound& operator=(const TAvgSound&) = delete;

    // effects: a manager of the caller's, or null to open "EvSE.pak" /
    // "EvSE_Pak"; voiceFolder holds the voice banks.
    void Open(TScreenServices& services, TFileMan* effects, const std::string& voiceFolder);
    void Close();

    static std::string VoiceBankName(int bank);  // "alev%03d.pak"
    static std::string VoiceFileName(int code);  // "%06d.wav" of code mod 1000000
    static std::string EffectFileName(int n);    // "alse%03d.wav"

    // False when the bank or the file is not there (nothing plays).
    bool PlayVoice(int code, int x, int z);
    void PlaySe(int n, int x, int z);
    void PlayLoopSe(int n, bool fadeIn, int x, int z);
    int VoiceBank() const { return FBank; }

private:
    TScreenServices* FServices = nullptr;
    TFileMan* FEffects = nullptr;
    std::unique_ptr<TFileMan> FOwnEffects;
    std::unique_ptr<TFileMan> FVoice;
    std::string FVoiceFolder;
    int FBank = -1;
};
