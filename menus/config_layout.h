// The configuration screen's layout: every control's place on the screen and
// its picture in the parts set "CfgParts.png", one part per control, in the
// order of kConfigParts. The parts are packed into the sheet row by row
// (ConfigPartsData), so the screen and the data-set builder that draws the
// sheet agree on every part's place.
//
// Pictures per kind (strips stacked downwards):
// - step buttons (the arrows beside a slider): normal, pointer over,
//   pressed, disabled;
// - option buttons: normal, pointer over, selected, disabled;
// - push buttons (the defaults buttons, the close button): normal, pointer
//   over, pressed, disabled;
// - sliders: one picture, the 117-pixel track followed by the 9 x 15 knob;
// - numbers: the ten digits 0..9, one a picture;
// - the sign: one minus sign.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/panels/parts.h"

enum TConfigPartKind : uint8_t { cpStep, cpSlider, cpNumber, cpOption, cpPush, cpSign };

struct TConfigPart {
    const char* name;
    TConfigPartKind kind;
    int x, y;  // place on the screen
    int w, h;  // one picture in the sheet
    int patterns;
};

inline constexpr int kConfigSliderW = 117;  // the track; the knob follows it in the picture
inline constexpr int kConfigKnobW = 9;
inline constexpr int kConfigKnobH = 15;
inline constexpr int kConfigDigitW = 8;
inline constexpr int kConfigDigitH = 15;
inline constexpr int kConfigSheetW = 512;

// The two columns of the screen: labels at kConfigLabelX, controls from
// kConfigControlX; a row's focus band is kConfigBandW wide from kConfigBandX.
inline constexpr int kConfigLabelX[2] = {24, 336};
inline constexpr int kConfigControlX[2] = {112, 424};
inline constexpr int kConfigBandX[2] = {16, 328};
inline constexpr int kConfigBandW = 296;
inline constexpr int kConfigBandH = 22;

// The message-box sample ("CfgMesBox.png") and its size.
inline constexpr int kConfigSampleX = 164;
inline constexpr int kConfigSampleY = 320;
inline constexpr int kConfigSampleW = 140;
inline constexpr int kConfigSampleH = 36;

#define AL_CFG_SLIDER_ROW(prefix, col, y)                                                                  \
    {prefix "BtnL", cpStep, kConfigControlX[col], y, 16, 15, 4},                                           \
        {prefix "Slider", cpSlider, kConfigControlX[col] + 18, y, kConfigSliderW + kConfigKnobW, 15, 1}, { \
        prefix "BtnR", cpStep, kConfigControlX[col] + 137, y, 16, 15, 4                                    \
    }
#define AL_CFG_NUM(name, col, y) \
    { name, cpNumber, kConfigControlX[col] + 158, y, kConfigDigitW, kConfigDigitH, 10 }
#define AL_CFG_OPT2(name, col, i, y) \
    { name, cpOption, kConfigControlX[col] + 92 * (i), (y)-1, 88, 18, 4 }
#define AL_CFG_OPT3(name, col, i, y) \
    { name, cpOption, kConfigControlX[col] + 62 * (i), (y)-1, 58, 18, 4 }

inline constexpr TConfigPart kConfigParts[] = {
    // system
    AL_CFG_SLIDER_ROW("BGMV", 0, 74),
    AL_CFG_NUM("BGMVNum", 0, 74),
    AL_CFG_SLIDER_ROW("VoiceV", 0, 96),
    AL_CFG_NUM("VoiceVNum", 0, 96),
    AL_CFG_SLIDER_ROW("SEV", 0, 118),
    AL_CFG_NUM("SEVNum", 0, 118),
    AL_CFG_SLIDER_ROW("RearV", 0, 140),
    AL_CFG_NUM("RearVNum", 0, 140),
    AL_CFG_OPT2("DispFullBtn", 0, 0, 164),
    AL_CFG_OPT2("DispWindowBtn", 0, 1, 164),
    AL_CFG_OPT3("FpsNoSyncBtn", 0, 0, 188),
    AL_CFG_OPT3("FpsFullBtn", 0, 1, 188),
    AL_CFG_OPT3("Fps30Btn", 0, 2, 188),
    {"SysBtnNormalSet", cpPush, 236, 47, 72, 18, 4},
    // adventure
    AL_CFG_SLIDER_ROW("Speed", 0, 250),
    AL_CFG_SLIDER_ROW("MesBox", 0, 296),
    AL_CFG_NUM("MesBoxNum", 0, 296),
    AL_CFG_SLIDER_ROW("ASkip", 0, 272),
    AL_CFG_NUM("ASkipNum", 0, 272),
    AL_CFG_OPT2("EffectNormal", 0, 0, 366),
    AL_CFG_OPT2("EffectSimple", 0, 1, 366),
    AL_CFG_OPT2("PlaceON", 0, 0, 390),
    AL_CFG_OPT2("PlaceOFF", 0, 1, 390),
    {"AdvBtnNormalSet", cpPush, 236, 223, 72, 18, 4},
    // music performance
    AL_CFG_SLIDER_ROW("MainV", 1, 74),
    AL_CFG_NUM("MainVNum", 1, 74),
    AL_CFG_SLIDER_ROW("KeyV", 1, 96),
    AL_CFG_NUM("KeyVNum", 1, 96),
    AL_CFG_OPT2("AutoAdvON", 1, 0, 120),
    AL_CFG_OPT2("AutoAdvOFF", 1, 1, 120),
    AL_CFG_OPT2("AutoFreeON", 1, 0, 144),
    AL_CFG_OPT2("AutoFreeOFF", 1, 1, 144),
    AL_CFG_OPT3("RankEasy", 1, 0, 168),
    AL_CFG_OPT3("RankNormal", 1, 1, 168),
    AL_CFG_OPT3("RankHard", 1, 2, 168),
    AL_CFG_OPT3("WordNormal", 1, 0, 192),
    AL_CFG_OPT3("WordHiQuality", 1, 1, 192),
    AL_CFG_OPT3("WordOFF", 1, 2, 192),
    AL_CFG_OPT2("AnimeON", 1, 0, 216),
    AL_CFG_OPT2("AnimeOFF", 1, 1, 216),
    AL_CFG_OPT2("TimingSound", 1, 0, 240),
    AL_CFG_OPT2("TimingTimer", 1, 1, 240),
    {"MusicBtnNormalSet", cpPush, 548, 47, 72, 18, 4},
    // the close button
    {"BtnExit", cpPush, 548, 440, 80, 24, 4},
    // the judgement of key presses (below the performance group)
    AL_CFG_OPT2("JudgeEventON", 1, 0, 304),
    AL_CFG_OPT2("JudgeEventOFF", 1, 1, 304),
    AL_CFG_SLIDER_ROW("Offset", 1, 328),
    AL_CFG_NUM("OffsetNum", 1, 328),
    {"OffsetSign", cpSign, kConfigControlX[1] + 150, 328, kConfigDigitW, kConfigDigitH, 1},
};

#undef AL_CFG_SLIDER_ROW
#undef AL_CFG_NUM
#undef AL_CFG_OPT2
#undef AL_CFG_OPT3

inline constexpr int kConfigPartCount = int(sizeof(kConfigParts) / sizeof(kConfigParts[0]));

// The boards of the background: system, adventure, music performance, judgement.
struct TConfigBoard {
    int x, y, w, h;
};
inline constexpr TConfigBoard kConfigBoards[4] = {
    {12, 42, 304, 170}, {12, 218, 304, 200}, {324, 42, 304, 226}, {324, 274, 304, 80}};
// The group headings' baseline row (top of the board + 8).
inline constexpr int kConfigHeadingDY = 8;

// The parts' places in the sheet: left to right in rows kConfigSheetW wide,
// a new row when a part does not fit; ends with the terminator (x = -1).
inline std::vector<TNxPartsData> ConfigPartsData(int* sheetHeight = nullptr) {
    std::vector<TNxPartsData> out;
    int x = 0, y = 0, rowH = 0;
    for (const TConfigPart& p : kConfigParts) {
        const int h = p.h * p.patterns;
        if (x + p.w > kConfigSheetW) {
            x = 0;
            y += rowH;
            rowH = 0;
        }
        out.push_back({x, y, p.w, p.h, p.patterns});
        x += p.w;
        if (h > rowH) rowH = h;
    }
    if (sheetHeight) *sheetHeight = y + rowH;
    out.push_back({-1, 0, 0, 0, 0});
    return out;
}

// The index of a part by name, -1 when there is none.
inline int ConfigPartIndex(std::string_view name) {
    for (int i = 0; i < kConfigPartCount; ++i)
        if (name == kConfigParts[i].name) return i;
    return -1;
}

// The column a part stands in: 0 left, 1 right.
inline int ConfigColumn(const TConfigPart& p) { return p.x >= kConfigBoards[2].x ? 1 : 0; }
