// The settings file "AL.ini" beside the executable: a profile ("INI") text
// file with the sections "AL" (preferences) and "AL DEBUG" (debug switches,
// read only). Three owners share section "AL": start-up (window mode), the
// main window (frame-rate mode, volumes) and the game (the user-settings
// record). Each reads and writes only its own keys and keeps every other line
// of the file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Profile file kept as its lines. Section and key names compare without regard
// to ASCII case; "key=value" lines are trimmed of spaces around both parts.
// Lines that are neither headers nor key lines are kept and ignored.
class TProfileFile {
public:
    // Reads path; false (and an empty profile) when it is missing or cannot
    // be read. Files over 1 MiB are refused.
    bool Load(const std::string& path);
    void LoadText(std::string_view text);
    std::string Text() const;

    // Value of the first such key in the first such section, or def.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Replaces the key's line, or adds it at the end of its section (adding
    // the section at the end of the file when it is missing).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Writes the text to a temporary file beside path and renames it over
    // path, so a failed write leaves the old file whole.
    bool Save(const std::string& path) const;

private:
    std::vector<std::string> lines_;
    std::string eol_ = "\r\n";
};

// Frame-rate modes of the main window.
enum TFrameRateMode : uint8_t { frm15fps = 0, frm30fps = 1, frmFull = 2, frmNoSync = 3 };
// Performance difficulty; the same numbering selects the ranking table.
enum TMusicRankMode : uint8_t { mrNormal = 0, mrHard = 1, mrEasy = 2 };
enum TMusicWordMode : uint8_t { mwNothing = 0, mwNormal = 1, mwHighQuality = 2 };
enum TMusicTimingMode : uint8_t { mtTimer = 0, mtWave = 1 };

// Keys read once at start-up: "WindowMode" and the "AL DEBUG" switches,
// and two performance keys of section "AL": "MusicJudgeByEvent" ("ON" /
// "OFF": presses judged at the time of their input event) and
// "MusicOffsetMs" (-200..200, milliseconds added to the song clock when
// presses are judged). The configuration menu edits those two; they are
// written (SaveJudgeSettings) only when the menu changed them.
struct TStartupSettings {
    bool WindowMode = false;
    bool ShowFPS = false;
    bool CapEnable = false;
    bool MusicForceAuto = false;
    bool MusicMemorySave = false;
    bool MusicSongAll = false;
    bool MusicJudgeByEvent = false;
    int32_t MusicOffsetMs = 0;
    // "ScoreCheckSeed": the seed of the score check value, shared with the
    // ranking server (its --check-seed).
    uint32_t ScoreCheckSeed = 305419896;
};

// Keys of the main window (window mode itself is kept with the start-up
// values and passed to SaveWindowSettings).
struct TWindowSettings {
    int32_t FPSMode = frmFull;
    int32_t VolumeBGM = 70;
    int32_t VolumeVoice = 100;
    int32_t VolumeSE = 100;
    int32_t VolumeRear = 90;
};

// The user-settings record: the game's preferences, edited by the
// configuration menu.
struct TUserSettings {
    int32_t MesBoxTrans = 25;
    bool AvgAutoMode = false;
    int32_t UserTextSpeed = 100;
    int32_t AutoSkipWait = 2000;
    bool SimpleDisplay = false;
    bool ShowPlaceName = false;
    int32_t VolumeMainPlay = 100;
    int32_t VolumeKeyboard = 100;
    TMusicRankMode MusicRankMode = mrNormal;
    bool MusicAutoMode = false;
    TMusicWordMode MusicWordMode = mwNormal;
    bool MusicAnime = true;
    TMusicTimingMode MusicTimingMode = mtWave;
};

// The program's one user-settings record, shared by reference with the
// modules that use it.
extern TUserSettings UserSettings;

// "AL.ini" in the executable's directory.
std::string SettingsFilePath();

// Loads do nothing and return false when the file does not exist; values
// absent from the file keep what the record held. Saves create the file when
// it is missing, update only their own keys and return false when the file
// cannot be read or written (the old file is then left as it was).
bool LoadStartupSettings(const std::string& path, TStartupSettings& s);
bool SaveWindowMode(const std::string& path, bool windowMode);
bool LoadWindowSettings(const std::string& path, TWindowSettings& w);
bool SaveWindowSettings(const std::string& path, bool windowMode, const TWindowSettings& w);
bool LoadUserSettings(const std::string& path, TUserSettings& u);
bool SaveUserSettings(const std::string& path, const TUserSettings& u);
// "MusicJudgeByEvent" and "MusicOffsetMs".
bool SaveJudgeSettings(const std::string& path, const TStartupSettings& s);

// The same rules on a profile already in memory.
void ReadStartupSettings(const TProfileFile& p, TStartupSettings& s);
// "ScoreCheckSeed" of section "AL" (decimal, 0..4294967295); the default
// 305419896 when missing or not such a number.
uint32_t ReadScoreCheckSeed(const TProfileFile& profile);
void ReadWindowSettings(const TProfileFile& p, TWindowSettings& w);
void ReadUserSettings(const TProfileFile& p, TUserSettings& u);
void WriteWindowMode(TProfileFile& p, bool windowMode);
void WriteWindowSettings(TProfileFile& p, bool windowMode, const TWindowSettings& w);
void WriteUserSettings(TProfileFile& p, const TUserSettings& u);
void WriteJudgeSettings(TProfileFile& p, const TStartupSettings& s);
