// The configuration screen's pictures in the title's style: the evening
// behind four lacquer boards with amber rims (system, adventure, music
// performance, judgement) and their cream headings and row labels
// ("CfgBack.png"); the parts set "CfgParts.png" with every control of the
// screen at the place menus/config_layout.h gives it; the message-box sample
// "CfgMesBox.png" and the focus band "CfgFocus.png".
#include <string_view>

#include "menus/config_layout.h"
#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

// These aliases tie the configuration screen to the shared menu palette, so changing a kMenu
// colour changes the boards, captions and buttons drawn here as well.
const TRgba kCream = kMenuCream;
const TRgba kInk = kMenuInk;
const TRgba kAmber = kMenuAmber;
const TRgba kLacquer = kMenuLacquer;

// Each entry pairs a control's name, matched by its exact text, with a Shift-JIS caption.
struct TLabel {
    const char* part;  // the row's first control: the label sits on its line
    const char* text;
};
// A row label takes its height from its named control's position in the layout and its x from that
// control's board column, so moving a control in the layout moves its label with it.
const TLabel kRowLabels[] = {
    {"BGMVBtnL", "\x89\xb9\x8a\x79" /* 音楽 */},
    {"VoiceVBtnL", "\x89\xb9\x90\xba" /* 音声 */},
    {"SEVBtnL", "\x8c\xf8\x89\xca\x89\xb9" /* 効果音 */},
    {"RearVBtnL", "\x8a\xc2\x8b\xab\x89\xb9" /* 環境音 */},
    {"DispFullBtn", "\x89\xe6\x96\xca" /* 画面 */},
    {"FpsNoSyncBtn", "\x83\x74\x83\x8c\x81\x5b\x83\x80" /* フレーム */},
    {"SpeedBtnL", "\x95\xb6\x8e\x9a\x82\xcc\x91\xac\x82\xb3" /* 文字の速さ */},
    {"ASkipBtnL", "\x8e\xa9\x93\xae\x91\x97\x82\xe8\x82\xcc\x8a\xd4" /* 自動送りの間 */},
    {"MesBoxBtnL", "\x98\x67\x82\xcc\x93\xa7\x96\xbe\x93\x78" /* 枠の透明度 */},
    {"EffectNormal", "\x89\x89\x8f\x6f" /* 演出 */},
    {"PlaceON", "\x92\x6e\x96\xbc\x95\x5c\x8e\xa6" /* 地名表示 */},
    {"MainVBtnL", "\x89\x89\x91\x74\x82\xcc\x89\xb9\x8a\x79" /* 演奏の音楽 */},
    {"KeyVBtnL", "\x8c\xae\x94\xd5\x82\xcc\x89\xb9" /* 鍵盤の音 */},
    {"AutoAdvON", "\x95\xa8\x8c\xea\x82\xc5\x8e\xa9\x93\xae" /* 物語で自動 */},
    {"AutoFreeON", "\x83\x74\x83\x8a\x81\x5b\x82\xc5\x8e\xa9\x93\xae" /* フリーで自動 */},
    {"RankEasy", "\x93\xef\x82\xb5\x82\xb3" /* 難しさ */},
    {"WordNormal", "\x89\xcc\x8e\x8c" /* 歌詞 */},
    {"AnimeON", "\x83\x41\x83\x6a\x83\x81" /* アニメ */},
    {"TimingSound", "\x94\x8f\x82\xcc\x8a\xee\x8f\x80" /* 拍の基準 */},
    {"JudgeEventON", "\x8e\x9e\x8d\x8f\x82\xc5\x94\xbb\x92\xe8" /* 時刻で判定 */},
    {"OffsetBtnL", "\x82\xb8\x82\xea\x81\x69\x83\x7e\x83\x8a\x95\x62\x81\x6a" /* ずれ（ミリ秒） */},
};

// Entry b is drawn on kConfigBoards[b], so this order must follow the board order of the layout.
const char* const kHeadings[4] = {
    "\x83\x56\x83\x58\x83\x65\x83\x80" /* システム */,
    "\x83\x41\x83\x68\x83\x78\x83\x93\x83\x60\x83\x83\x81\x5b" /* アドベンチャー */,
    "\x89\x89\x91\x74" /* 演奏 */,
    "\x94\xbb\x92\xe8\x82\xcc\x92\xb2\x90\xae" /* 判定の調整 */,
};

// The labels of option and push buttons.
const TLabel kButtonLabels[] = {
    {"DispFullBtn", "\x83\x74\x83\x8b\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93" /* フルスクリーン */},
    {"DispWindowBtn", "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45" /* ウィンドウ */},
    {"FpsNoSyncBtn", "\x93\xaf\x8a\xfa\x82\xc8\x82\xb5" /* 同期なし */},
    {"FpsFullBtn", "\x8d\xc5\x91\xe5" /* 最大 */},
    {"Fps30Btn", "30fps"},
    {"EffectNormal", "\x92\xca\x8f\xed" /* 通常 */},
    {"EffectSimple", "\x8a\xc8\x88\xd5" /* 簡易 */},
    {"PlaceON", "\x95\x5c\x8e\xa6\x82\xb7\x82\xe9" /* 表示する */},
    {"PlaceOFF", "\x95\x5c\x8e\xa6\x82\xb5\x82\xc8\x82\xa2" /* 表示しない */},
    {"AutoAdvON", "\x82\xb7\x82\xe9" /* する */},
    {"AutoAdvOFF", "\x82\xb5\x82\xc8\x82\xa2" /* しない */},
    {"AutoFreeON", "\x82\xb7\x82\xe9" /* する */},
    {"AutoFreeOFF", "\x82\xb5\x82\xc8\x82\xa2" /* しない */},
    {"RankEasy", "\x88\xd5\x82\xb5\x82\xa2" /* 易しい */},
    {"RankNormal", "\x95\x81\x92\xca" /* 普通 */},
    {"RankHard", "\x93\xef\x82\xb5\x82\xa2" /* 難しい */},
    {"WordNormal", "\x92\xca\x8f\xed" /* 通常 */},
    {"WordHiQuality", "\x8d\x82\x89\xe6\x8e\xbf" /* 高画質 */},
    {"WordOFF", "\x82\xc8\x82\xb5" /* なし */},
    {"AnimeON", "\x82\xa0\x82\xe8" /* あり */},
    {"AnimeOFF", "\x82\xc8\x82\xb5" /* なし */},
    {"TimingSound", "\x89\xb9\x8a\x79" /* 音楽 */},
    {"TimingTimer", "\x83\x5e\x83\x43\x83\x7d\x81\x5b" /* タイマー */},
    {"JudgeEventON", "\x82\xb7\x82\xe9" /* する */},
    {"JudgeEventOFF", "\x82\xb5\x82\xc8\x82\xa2" /* しない */},
    {"SysBtnNormalSet", "\x95\x57\x8f\x80\x82\xc9\x96\xdf\x82\xb7" /* 標準に戻す */},
    {"AdvBtnNormalSet", "\x95\x57\x8f\x80\x82\xc9\x96\xdf\x82\xb7" /* 標準に戻す */},
    {"MusicBtnNormalSet", "\x95\x57\x8f\x80\x82\xc9\x96\xdf\x82\xb7" /* 標準に戻す */},
    {"BtnExit", "\x96\xdf\x82\xe9" /* 戻る */},
};

// This is a linear search by exact name, and the first match wins, so parts that share a caption
// simply have separate entries. A name with no entry returns an empty string, and its faces are
// then drawn with an empty caption.
const char* ButtonLabel(const char* part) {
    for (const TLabel& l : kButtonLabels)
        if (std::string_view(l.part) == part) return l.text;
    return "";
}

// The layers are drawn in order: evening base, two warm glows, rain, the centred title, the four
// boards, the row labels and the sample caption. Each later layer blends over the earlier ones.
TCanvas Background() {
    TCanvas c = MenuEvening();
    c.RadialGlow(600, 440, 300, Rgb(0xE08A48, 100), Rgb(0xE08A48, 0));
    c.RadialGlow(40, 30, 140, Rgb(0xFFB050, 80), Rgb(0xFFB050, 0));
    MenuFineRain(c, 83, 59, 14, 36);
    c.TextCentred(320, 21, "\x8a\xc2\x8b\xab\x90\xdd\x92\xe8" /* 環境設定 */, 22, kCream, 2, kInk, true);
    for (int b = 0; b < 4; ++b) {
        const TConfigBoard& d = kConfigBoards[b];
        // The shadow goes first, offset by (3, 4), so the rim covers it except along the right and
        // bottom edges.
        c.FillRoundRect(d.x + 3, d.y + 4, d.w, d.h, 10, Rgb(0x000000, 90));
        c.FillRoundRect(d.x, d.y, d.w, d.h, 10, kAmber);
        // The lacquer face is inset 2 px with a radius 2 smaller (10 → 8), so an even 2-px amber
        // rim shows all round. For example, a 300-wide board gets a 296-wide face.
        c.FillRoundRect(d.x + 2, d.y + 2, d.w - 4, d.h - 4, 8, kLacquer);
        c.Text(d.x + 12, d.y + kConfigHeadingDY - 3, kHeadings[b], 15, kCream, 1, kInk, true);
        // A 1-px rule under the heading, inset 10 px on each side.
        c.FillRect(d.x + 10, d.y + 27, d.w - 20, 1, Rgb(0xF0A040, 110));
    }
    for (const TLabel& l : kRowLabels) {
        const TConfigPart& p = kConfigParts[ConfigPartIndex(l.part)];
        // The 12-px text cell starts 7 px above the control's middle, which centres the line on
        // it. For example, a control with y 100 and h 20 puts the text top at 103.
        c.Text(kConfigLabelX[ConfigColumn(p)], p.y + p.h / 2 - 7, l.text, 12, kCream, 1, kInk);
    }
    // The message-box sample's caption.
    c.Text(kConfigLabelX[0], kConfigSampleY + kConfigSampleH / 2 - 7, "\x95\x5c\x8e\xa6\x97\xe1" /* 表示例 */, 12,
           kCream, 1, kInk);
    return c;
}

// A button face of one state: 0 normal, 1 pointer over, 2 selected or
// pressed, 3 disabled.
void Face(TCanvas& c, int x, int top, int w, int h, int state) {
    // Any state other than 1, 2 or 3 gets the normal fill. Only the disabled state swaps the amber
    // rim for a dull one.
    const TRgba fill = state == 1   ? Rgb(0xC8803A)
                       : state == 2 ? Rgb(0xE8963A)
                       : state == 3 ? Rgb(0x3A3640)
                                    : Rgb(0x3A3048);
    // The corner radius scales with height. The 1-px inset uses a radius 1 smaller, so the rim
    // stays even: h = 18 gives radii 6 and 5.
    c.FillRoundRect(x, top, w, h, h / 3.0, state == 3 ? Rgb(0x7A6A58) : kAmber);
    c.FillRoundRect(x + 1, top + 1, w - 2, h - 2, h / 3.0 - 1, fill);
}

// Cream is used for normal, grey for disabled, and white for pointer-over and pressed.
TRgba LabelInk(int state) { return state == 3 ? Rgb(0x8A8090) : state == 0 ? kCream : Rgb(0xFFFFFF); }

// The sheet position comes from `at`, and the size and kind come from p. The switch has no
// default, so a kind not listed here leaves its area transparent.
void DrawPart(TCanvas& c, const TConfigPart& p, const TNxPartsData& at) {
    const int x = at.x, y = at.y, w = p.w, h = p.h;
    switch (p.kind) {
    case cpStep: {
        // The arrow points left when the name ends in "L" (for example "BGMVBtnL") and right
        // otherwise.
        const bool left = std::string_view(p.name).ends_with("L");
        // The four states are stacked downward, state s at y + s * h, matching Face's numbering.
        for (int s = 0; s < 4; ++s) {
            const int top = y + s * h;
            Face(c, x, top, w, h, s);
            // In the pressed state the arrow drops 1 px so the button looks pushed in.
            const double d = s == 2 ? 1 : 0, cy = top + h / 2.0 + d;
            // The tip sits 4 px inside the pointing side and the 9-px-tall base 5 px inside the
            // other side.
            const double tip = left ? x + 4 : x + w - 4, base = left ? x + w - 5 : x + 5;
            c.FillPolygon({{tip, cy}, {base, cy - 4.5}, {base, cy + 4.5}}, LabelInk(s));
        }
        break;
    }
    case cpOption:
    case cpPush: {
        // The caption is looked up once and drawn on all four state faces.
        const char* label = ButtonLabel(p.name);
        for (int s = 0; s < 4; ++s) {
            const int top = y + s * h;
            Face(c, x, top, w, h, s);
            // Only push buttons drop their caption 1 px in state 2. An option button's state 2
            // means selected, and its caption stays put.
            const bool pressed = p.kind == cpPush && s == 2;
            c.TextCentred(x + w / 2, top + h / 2 + (pressed ? 1 : 0), label, 11, LabelInk(s), 1, kInk);
        }
        break;
    }
    case cpSlider: {
        // The groove, a faint scale every tenth, then the knob beside it.
        c.FillRoundRect(x, y + 4, kConfigSliderW, 7, 3.5, Rgb(0x0E0A16));
        c.FillRect(x + 4, y + 7, kConfigSliderW - 8, 1, Rgb(0xF0A040, 150));
        // The ticks are spaced by a fixed 108 with integer division, landing at x+4, x+14, x+25, …
        // x+112.
        for (int i = 0; i <= 10; ++i) c.FillRect(x + 4 + i * 108 / 10, y + 12, 1, 2, Rgb(0xF0A040, 120));
        // The knob is drawn to the right of the groove rather than on it, so the groove and knob
        // are separate areas of the sheet.
        const int kx = x + kConfigSliderW;
        c.FillRoundRect(kx, y, kConfigKnobW, kConfigKnobH, 3, kAmber);
        c.FillRoundRect(kx + 1, y + 1, kConfigKnobW - 2, kConfigKnobH - 2, 2.5, Rgb(0xFFE2A8));
        // A dark 1-px grip line runs down the knob's left part.
        c.FillRect(kx + 4, y + 3, 1, kConfigKnobH - 6, Rgb(0xA85E20));
        break;
    }
    case cpNumber:
        // Ten cells are stacked, with digit d at y + d * h and its text centred in that cell.
        for (int d = 0; d < 10; ++d) {
            // A char pair with a terminator makes a one-digit string.
            const char text[2] = {char('0' + d), 0};
            c.TextCentred(x + w / 2, y + d * h + h / 2, text, 13, kCream, 1, kInk, true);
        }
        break;
    case cpSign:
        // A 3-px ink bar with a 1-px cream line inside it draws an outlined dash. There is only
        // one state, with no stacked copies.
        c.FillRect(x + 1, y + h / 2 - 1, w - 3, 3, kInk);
        c.FillRect(x + 2, y + h / 2, w - 5, 1, kCream);
        break;
    }
}

// ConfigPartsData returns the sheet positions and reports the needed height through the pointer.
// The canvas keeps its transparent default fill, so the gaps stay clear in the alpha PNG.
TCanvas PartsSheet() {
    int height = 0;
    const std::vector<TNxPartsData> places = ConfigPartsData(&height);
    TCanvas c(kConfigSheetW, height);
    // The places list must hold one entry per part, in the same order as kConfigParts.
    for (int i = 0; i < kConfigPartCount; ++i) DrawPart(c, kConfigParts[i], places[size_t(i)]);
    return c;
}

// The opaque dark fill gets a 1-px amber border. The gradient is inset by 1 on every side so the
// border survives.
TCanvas Sample() {
    TCanvas c(kConfigSampleW, kConfigSampleH, Rgb(0x1E1A2C));
    c.FillRect(0, 0, kConfigSampleW, 1, kAmber);
    c.FillRect(0, kConfigSampleH - 1, kConfigSampleW, 1, kAmber);
    c.FillRect(0, 0, 1, kConfigSampleH, kAmber);
    c.FillRect(kConfigSampleW - 1, 0, 1, kConfigSampleH, kAmber);
    c.VGradient(1, 1, kConfigSampleW - 2, kConfigSampleH - 2, Rgb(0x2A2440), Rgb(0x16121E));
    c.TextCentred(kConfigSampleW / 2, kConfigSampleH / 2,
                  "\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x82\xcc\x8c\xa9\x96\x7b" /* メッセージの見本 */, 12, kCream,
                  1, kInk);
    return c;
}

// The band fades from alpha 120 on the left to 20 on the right, with a brighter 2-px bar at its
// left edge. It keeps its alpha so it can lie over a row.
TCanvas FocusBand() {
    TCanvas c(kConfigBandW, kConfigBandH);
    c.HGradient(0, 0, kConfigBandW, kConfigBandH, Rgb(0xF0A040, 120), Rgb(0xF0A040, 20));
    c.FillRect(0, 0, 2, kConfigBandH, Rgb(0xFFD080, 200));
    return c;
}

}  // namespace

// The background and sample are saved as plain RGB because they are opaque. The parts sheet and
// focus band keep their alpha.
std::vector<TDataFile> MakeConfigPictures() {
    std::vector<TDataFile> out;
    out.push_back({"CfgBack.png", Background().Png(false)});
    out.push_back({"CfgParts.png", PartsSheet().Png(true)});
    out.push_back({"CfgMesBox.png", Sample().Png(false)});
    out.push_back({"CfgFocus.png", FocusBand().Png(true)});
    return out;
}
