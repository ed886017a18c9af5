// The adventure's whole run-time state in one flat record: the script
// machine's registers and memory, the calendar clock, the message page and
// backlog, the choices, and the stage and audio requests. Saves store it byte
// for byte (together with a second copy taken when the current scene began),
// so the layout is a file format: 59528 bytes, little-endian, every offset
// fixed and checked below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "the state record is stored as it is in memory");

struct ScriptFrame {
    int32_t script;
    uint32_t stamp;
    int32_t returnPc;
    int32_t stackFloor;
    int32_t stackPointer;
    int32_t frameReg;
};
static_assert(sizeof(ScriptFrame) == 24);

struct ScriptState {
    static constexpr int kFlags = 512;
    static constexpr int kVars = 64;
    static constexpr int kStrVars = 16;
    static constexpr int kStrSize = 128;
    static constexpr int kStack = 256;
    static constexpr int kFrames = 64;
    static constexpr int kPageLines = 16;
    static constexpr int kLineSize = 53;     // 52 bytes and a zero
    static constexpr int kLineMax = 52;
    static constexpr int kBacklog = 1000;
    static constexpr int kPendingMax = 255;
    static constexpr int kSceneNameSize = 64;
    static constexpr int kWhite = 998;
    static constexpr int kBlack = 999;

    uint8_t runMode;                 // 0 running, 1 click, 2 choice, 3 map, 4 performance
    uint8_t flags[64];
    uint8_t pad0[3];
    int32_t vars[kVars];
    char strs[kStrVars][kStrSize];
    int32_t frameReg;
    int8_t month, day, hour, minute;
    int32_t msec;                    // into the current minute
    int32_t timeClass;               // 0 day, 1 evening, 2 night, 3 morning
    int8_t limitMonth, limitDay, limitHour, limitMinute;  // month 0 = no limit
    int32_t rainLevel;
    char sceneName[kSceneNameSize];
    int32_t stack[kStack];
    int32_t stackFloor;
    int32_t stackPointer;
    int32_t script;
    uint32_t stamp;
    int32_t pc;
    uint8_t endFlag;
    uint8_t waitFlag;
    uint8_t pad1[2];
    ScriptFrame frames[kFrames];
    int32_t callDepth;
    int32_t sceneKind;
    int32_t bgShown;
    int32_t bgRequested;
    int32_t chrShown[3];             // left, centre, right; -1 empty
    int32_t chrRequested[3];
    int32_t slideKind;
    uint8_t novelMode;
    uint8_t windowShown;
    uint8_t dateWanted;
    uint8_t timeWanted;
    uint8_t cursorWanted;
    uint8_t noSkip;
    uint8_t pad2[2];
    int32_t place;
    char pending[256];
    int32_t textId;
    uint8_t textRead;
    char page[kPageLines][kLineSize];
    uint8_t pad3[3];
    int32_t lineIndex;
    int32_t clockSpeed;
    char backlog[kBacklog][kLineSize];
    int32_t backlogOldest;
    int32_t backlogNewest;
    char choices[4][kLineSize];
    int32_t musicTrack;
    int32_t musicScale;
    int32_t voiceScale;
    int32_t voicePos[2];
    int32_t seScale;
    int32_t sePos[2];
    int32_t loopSe;
    int32_t loopSeScale;
    int32_t loopSePos[2];
    int32_t loopSePending[2];
    int32_t rainSound;
    int32_t rainScale;
    uint8_t mapDest[16];
    int32_t handOut;
    int32_t handBack;

    // ---- resets ----
    void ResetNewGame();
    void ResetScene();

    // ---- machine memory (out-of-range indices are ignored; reads give 0) ----
    bool Flag(int n) const;
    void SetFlag(int n, bool on);
    int32_t Var(int n) const;
    void SetVar(int n, int32_t v);
    std::string_view Str(int n) const;
    // Fatal (EGameErr) for 128 bytes or more.
    void SetStr(int n, std::string_view s);
    std::string_view SceneName() const;
    // Fatal for 64 bytes or more.
    void SetSceneName(std::string_view s);

    // Operand and call stacks; every limit violation is fatal.
    void Push(int32_t v);
    int32_t Pop();
    int32_t Peek() const;
    void PushFrame(const ScriptFrame& f);
    ScriptFrame PopFrame();

    // ---- rain and map ----
    void SetRainLevel(int v);
    int RainStage() const;
    bool MapDest(int n) const;
    void SetMapDest(int n, bool on);
    void SetAllMapDest(bool on);

    // ---- choices ----
    void SetChoice(int i, std::string_view s);
    std::string_view Choice(int i) const;
    void ClearChoices();

    // ---- calendar clock ----
    static int MonthLength(int month);
    static int Weekday(int month, int day);
    void SetDate(int mmdd);
    void SetTime(int hhmm);
    int Date() const { return month * 100 + day; }
    int Time() const { return hour * 100 + minute; }
    int Weekday() const { return Weekday(month, day); }
    bool HasLimit() const { return limitMonth != 0; }
    void SetLimit(int mmdd, int hhmm);
    void ClearLimit();
    // No limit, or the clock does not come after it.
    bool ClockValid() const;
    void AdvanceDays(int days);
    void AdvanceMinutes(int minutes);
    void AdvanceMs(int ms);

    // ---- message page and backlog ----
    void AppendText(std::string_view s);
    void NewLine();
    void NewPage();
    void OpenBacklogLine();
    void SetCursor(int column, int line);
    int BacklogCount() const;
    std::string_view BacklogLine(int k) const;   // 0 = oldest
    std::string_view PageLine(int n) const;

private:
    void ClampToLimit();
    void ShiftDays(int days);
    void ShiftMinutes(int64_t minutes);
    void UpdateTimeClass();
};

// Layout checks: the record is a save-file format.
static_assert(sizeof(ScriptState) == 59528);
static_assert(offsetof(ScriptState, flags) == 1);
static_assert(offsetof(ScriptState, vars) == 68);
static_assert(offsetof(ScriptState, strs) == 324);
static_assert(offsetof(ScriptState, frameReg) == 2372);
static_assert(offsetof(ScriptState, month) == 2376);
static_assert(offsetof(ScriptState, minute) == 2379);
static_assert(offsetof(ScriptState, msec) == 2380);
static_assert(offsetof(ScriptState, timeClass) == 2384);
static_assert(offsetof(ScriptState, limitMonth) == 2388);
static_assert(offsetof(ScriptState, rainLevel) == 2392);
static_assert(offsetof(ScriptState, sceneName) == 2396);
static_assert(offsetof(ScriptState, stack) == 2460);
static_assert(offsetof(ScriptState, stackFloor) == 3484);
static_assert(offsetof(ScriptState, stackPointer) == 3488);
static_assert(offsetof(ScriptState, script) == 3492);
static_assert(offsetof(ScriptState, stamp) == 3496);
static_assert(offsetof(ScriptState, pc) == 3500);
static_assert(offsetof(ScriptState, endFlag) == 3504);
static_assert(offsetof(ScriptState, waitFlag) == 3505);
static_assert(offsetof(ScriptState, frames) == 3508);
static_assert(offsetof(ScriptState, callDepth) == 5044);
static_assert(offsetof(ScriptState, sceneKind) == 5048);
static_assert(offsetof(ScriptState, bgShown) == 5052);
static_assert(offsetof(ScriptState, bgRequested) == 5056);
static_assert(offsetof(ScriptState, chrShown) == 5060);
static_assert(offsetof(ScriptState, chrRequested) == 5072);
static_assert(offsetof(ScriptState, slideKind) == 5084);
static_assert(offsetof(ScriptState, novelMode) == 5088);
static_assert(offsetof(ScriptState, noSkip) == 5093);
static_assert(offsetof(ScriptState, place) == 5096);
static_assert(offsetof(ScriptState, pending) == 5100);
static_assert(offsetof(ScriptState, textId) == 5356);
static_assert(offsetof(ScriptState, textRead) == 5360);
static_assert(offsetof(ScriptState, page) == 5361);
static_assert(offsetof(ScriptState, lineIndex) == 6212);
static_assert(offsetof(ScriptState, clockSpeed) == 6216);
static_assert(offsetof(ScriptState, backlog) == 6220);
static_assert(offsetof(ScriptState, backlogOldest) == 59220);
static_assert(offsetof(ScriptState, backlogNewest) == 59224);
static_assert(offsetof(ScriptState, choices) == 59228);
static_assert(offsetof(ScriptState, musicTrack) == 59440);
static_assert(offsetof(ScriptState, musicScale) == 59444);
static_assert(offsetof(ScriptState, voiceScale) == 59448);
static_assert(offsetof(ScriptState, voicePos) == 59452);
static_assert(offsetof(ScriptState, seScale) == 59460);
static_assert(offsetof(ScriptState, sePos) == 59464);
static_assert(offsetof(ScriptState, loopSe) == 59472);
static_assert(offsetof(ScriptState, loopSeScale) == 59476);
static_assert(offsetof(ScriptState, loopSePos) == 59480);
static_assert(offsetof(ScriptState, loopSePending) == 59488);
static_assert(offsetof(ScriptState, rainSound) == 59496);
static_assert(offsetof(ScriptState, rainScale) == 59500);
static_assert(offsetof(ScriptState, mapDest) == 59504);
static_assert(offsetof(ScriptState, handOut) == 59520);
static_assert(offsetof(ScriptState, handBack) == 59524);

// Shift-JIS helpers used by the state and the engine.
inline bool SjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Longest prefix of s of at most max bytes that does not split a double-byte
// character.
size_t SjisCut(std::string_view s, size_t max);
