// The story windows' pictures in the title's style: a dark lacquer message
// box that the stage shows through, an amber rim around it, small round
// buttons, a lantern glint for the click wait, the backlog's scroll bar, the
// choice window, the slide-in menu's buttons, the date and time digits and
// the place-name plates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

const TRgba kCream = kMenuCream;
const TRgba kInk = kMenuInk;
const TRgba kAmber = kMenuAmber;
const TRgba kClear{0, 0, 0, 0};

// Tests a point against a rounded rectangle with half-open bounds. The point is clamped into the
// rectangle shrunk by r on each side, and it is inside when within r of that clamped point. With
// r=10, corner (0,0) clamps to (10,10), about 14.1 away, so it is outside.
bool InRound(double x, double y, double x0, double y0, double w, double h, double r) {
    if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) return false;
    const double cx = std::clamp(x, x0 + r, x0 + w - r), cy = std::clamp(y, y0 + r, y0 + h - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A rounded rim of the given thickness, open inside.
void Rim(TCanvas& c, double x, double y, double w, double h, double r, double t, TRgba colour) {
    c.FillShape(
        int(x), int(y), int(x + w) + 1, int(y + h) + 1,
        [=](double px, double py) {
            // The inner shape is inset by t and its radius is cut by t, so the rim keeps width t
            // along the sides and around the corners.
            return InRound(px, py, x, y, w, h, r) && !InRound(px, py, x + t, y + t, w - 2 * t, h - 2 * t, r - t);
        },
        colour);
}

// ---- the message window ----

std::vector<uint8_t> MessageBack() {
    constexpr int w = 540, h = 120;
    TCanvas c(w, h);
    TCanvas body(w, h);
    body.VGradient(0, 0, w, h, Rgb(0x2A2238, 240), Rgb(0x100C18, 240));
    // The white shape serves only as a mask; its alpha is read back in the loop below.
    c.FillShape(
        0, 0, w, h, [](double x, double y) { return InRound(x, y, 0, 0, w, h, 10); }, Rgb(0xFFFFFF));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRgba m = c.Get(x, y);
            TRgba b = body.Get(x, y);
            // Each gradient pixel's alpha is scaled by the mask's alpha. Where the mask left 0 the
            // pixel becomes clear, and inside the shape the gradient's 240 survives.
            b.a = uint8_t(b.a * m.a / 255);
            c.Set(x, y, b);
        }
    // A warm glow in the lower right, as from a lantern beside the text.
    c.RadialGlow(470, 120, 150, Rgb(0xE08A48, 40), Rgb(0xE08A48, 0));
    return c.Png(true);
}

std::vector<uint8_t> MessageFrame() {
    // Wider than the 540-pixel rim so the button column, x 521 to 545, sticks out past the rim's
    // right edge.
    constexpr int w = 545, h = 120;
    TCanvas c(w, h);
    Rim(c, 0, 0, 540, h, 10, 2.5, kAmber);
    Rim(c, 4, 4, 532, h - 8, 7, 1, Rgb(0xFFF4DC, 70));
    // The column holding the three buttons, hung on the right edge.
    c.FillRoundRect(521, 3, 24, h - 6, 8, Rgb(0x1E1A2C, 235));
    Rim(c, 521, 3, 24, h - 6, 8, 1.5, kAmber);
    // Small lantern studs in the corners.
    for (auto [x, y] : {std::pair{12.0, 12.0}, {12.0, 108.0}, {508.0, 12.0}, {508.0, 108.0}})
        c.FillCircle(x, y, 2.2, Rgb(0xFFD890, 200));
    return c.Png(true);
}

std::vector<uint8_t> MessageRain() {
    constexpr int w = 540, h = 4;
    TCanvas c(w, h);
    c.HGradient(0, 0, w, h, Rgb(0x9CC8F0, 220), Rgb(0xE0F0FF, 240));
    for (int x = 6; x < w; x += 12) c.FillRect(x, 0, 2, 1, Rgb(0xFFFFFF, 160));
    c.FillRect(0, h - 1, w, 1, Rgb(0x3A5A80, 200));
    return c.Png(true);
}

// A round 17x17 button face. state: 0 normal, 1 pointer over, 2 pressed,
// 3 disabled, 4.. selected (glow step state - 4).
TRgba ButtonFace(TCanvas& c, int top, int state) {
    // Centre of the 17-pixel cell.
    constexpr double m = 8.5;
    const bool selected = state >= 4;
    const int glow = selected ? state - 4 : 0;
    const TRgba ring = state == 3 ? Rgb(0x6A6070) : kAmber;
    // For the selected states 4, 5 and 6 the weight passed to Mix is 0, 0.5 and 1, giving three
    // glow steps between the two ambers.
    const TRgba fill = state == 1   ? Rgb(0xE8963A)
                       : state == 2 ? Rgb(0xA85E20)
                       : state == 3 ? Rgb(0x35303C)
                       : selected   ? Mix(Rgb(0xC87830), Rgb(0xFFB860), glow / 2.0)
                                    : Rgb(0x2E2640);
    // A pressed face sits half a pixel lower; IconButton gives DrawIcon the same shift.
    c.FillCircle(m, top + m + (state == 2 ? 0.5 : 0), 8.2, ring);
    c.FillCircle(m, top + m + (state == 2 ? 0.5 : 0), 6.8, fill);
    // The returned colour is the ink for the icon drawn on this face.
    return state == 3 ? Rgb(0x8A8090) : state == 0 ? kCream : Rgb(0xFFFFFF);
}

enum TIcon { icHide, icAuto, icSkip };

void DrawIcon(TCanvas& c, int top, TIcon icon, TRgba ink, double d) {
    const double y = top + 8.5 + d;
    switch (icon) {
    case icHide:  // a closed eye
        c.Line(4.5, y - 0.5, 12.5, y - 0.5, 1.4, ink);
        for (double x : {6.0, 8.5, 11.0}) c.Line(x, y, x - 0.6, y + 2.6, 1.0, ink);
        break;
    case icAuto:  // play
        c.FillPolygon({{6.2, y - 4}, {6.2, y + 4}, {12.6, y}}, ink);
        break;
    case icSkip:  // fast forward
        c.FillPolygon({{3.8, y - 3.6}, {3.8, y + 3.6}, {8.6, y}}, ink);
        c.FillPolygon({{8.4, y - 3.6}, {8.4, y + 3.6}, {13.2, y}}, ink);
        break;
    }
}

// The strip of a 17x17 button: normal, pointer over, [three selected],
// pressed, disabled.
std::vector<uint8_t> IconButton(TIcon icon, bool selectable) {
    // Rows are normal, pointer over, the three selected glows when selectable, pressed, then
    // disabled. The strip is therefore 4 pictures (68 pixels) tall without selection and 7 (119
    // pixels) with it.
    std::vector<int> states{0, 1};
    if (selectable) states.insert(states.end(), {4, 5, 6});
    states.insert(states.end(), {2, 3});
    TCanvas c(17, 17 * int(states.size()));
    for (size_t i = 0; i < states.size(); ++i) {
        const int top = 17 * int(i);
        const TRgba ink = ButtonFace(c, top, states[i]);
        DrawIcon(c, top, icon, ink, states[i] == 2 ? 0.5 : 0);
    }
    return c.Png(true);
}

// Seven 20x20 frames of a small lantern whose glint swells and fades.
std::vector<uint8_t> WaitMark() {
    TCanvas c(20, 140);
    for (int f = 0; f < 7; ++f) {
        const int top = 20 * f;
        // Over the frames s runs 0, 0.43, 0.78, 0.97, 0.97, 0.78, 0.43. The glint swells and
        // fades, and the seventh frame leads back to the dark first one.
        const double s = std::sin(3.14159265358979 * f / 7.0);
        // As s rises, the glow radius grows from 6 to about 10 and its alpha from 70 to about 177.
        c.RadialGlow(10, top + 11, 6 + 4 * s, Rgb(0xFFC870, uint8_t(70 + 110 * s)), Rgb(0xFFC870, 0));
        c.FillRect(8, top + 3, 4, 2, Rgb(0x4A2A14));
        c.FillRoundRect(6, top + 5, 8, 11, 3, Rgb(0xE8963A));
        c.FillRoundRect(7, top + 6, 6, 9, 2.5, Mix(Rgb(0xFFB860), Rgb(0xFFF4DC), s));
        c.FillRect(8, top + 16, 4, 2, Rgb(0x4A2A14));
        // The white highlight grows and brightens with s, like the glow.
        c.FillCircle(10, top + 10.5, 1 + 1.2 * s, Rgb(0xFFFFFF, uint8_t(120 + 120 * s)));
    }
    return c.Png(true);
}

// ---- the backlog's bar ----

std::vector<uint8_t> BacklogBar() {
    TCanvas c(20, 340);
    c.FillRoundRect(2, 0, 16, 340, 7, Rgb(0x0E0A16, 220));
    Rim(c, 2, 0, 16, 340, 7, 1, Rgb(0xF0A040, 150));
    // A thin groove down the middle of the bar, stopping 10 pixels short of each end.
    c.FillRoundRect(9, 10, 2, 320, 1, Rgb(0xF0A040, 110));
    return c.Png(true);
}

std::vector<uint8_t> BacklogKnob() {
    TCanvas c(18, 18);
    c.FillRoundRect(0, 0, 18, 18, 5, kAmber);
    c.FillRoundRect(1.5, 1.5, 15, 15, 4, Rgb(0xE8963A));
    c.FillRoundRect(3, 3, 12, 5, 2.5, Rgb(0xFFF4DC, 120));
    return c.Png(true);
}

// Three 20x20 pictures: normal, pointer over, pressed.
std::vector<uint8_t> BacklogArrow(bool up) {
    TCanvas c(20, 60);
    for (int s = 0; s < 3; ++s) {
        const int top = 20 * s;
        const TRgba fill = s == 1 ? Rgb(0xE8963A) : s == 2 ? Rgb(0xA85E20) : Rgb(0x2E2640);
        c.FillRoundRect(1, top + 1, 18, 18, 5, kAmber);
        c.FillRoundRect(2.5, top + 2.5, 15, 15, 4, fill);
        // For the down arrow the tip and base swap ends, and a press moves both 1 pixel lower. For
        // up with s=0, the tip is at y 5.5 and the base at 13.5.
        const double d = s == 2 ? 1 : 0, tip = up ? top + 5.5 + d : top + 14.5 + d,
                     base = up ? top + 13.5 + d : top + 6.5 + d;
        c.FillPolygon({{10, tip}, {5, base}, {15, base}}, s == 0 ? kCream : Rgb(0xFFFFFF));
    }
    return c.Png(true);
}

// ---- the choice window ----

std::vector<uint8_t> ChoiceWindow() {
    constexpr int w = 540, h = 120;
    TCanvas c(w, h);
    c.FillRoundRect(0, 0, w, h, 10, kAmber);
    c.FillRoundRect(2.5, 2.5, w - 5, h - 5, 8, Rgb(0x1E1A2C, 230));
    TCanvas shade(w, h);
    shade.VGradient(0, 0, w, h, Rgb(0x5A4060, 90), Rgb(0x1E1A2C, 0));
    // The sheen covers only the top half, from y 3, and stops 3 pixels short of each side so it
    // stays inside the rim.
    for (int y = 3; y < h / 2; ++y)
        for (int x = 3; x < w - 3; ++x) c.Blend(x, y, shade.Get(x, y));
    // Faint rules under the four rows.
    for (int k = 0; k < 4; ++k) c.FillRect(14, 14 + 24 * k + 21, w - 28, 1, Rgb(0xF0A040, 40));
    return c.Png(true);
}

std::vector<uint8_t> ChoiceCursor() {
    constexpr int w = 520, h = 20;
    TCanvas band(w, h);
    band.HGradient(0, 0, w, h, Rgb(0xF0A040, 170), Rgb(0xF0A040, 20));
    TCanvas c(w, h);
    // Same masking as the message back: the white rounded shape supplies the alpha and the band
    // supplies the colour.
    c.FillShape(
        0, 0, w, h, [](double x, double y) { return InRound(x, y, 0, 0, w, h, 9); }, Rgb(0xFFFFFF));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TRgba b = band.Get(x, y);
            b.a = uint8_t(b.a * c.Get(x, y).a / 255);
            c.Set(x, y, b);
        }
    return c.Png(true);
}

// ---- the system menu ----

// Five 180x24 pictures: normal, three of the pointer-over glow, disabled.
std::vector<uint8_t> MenuButton(const char* label) {
    constexpr int w = 180, h = 24;
    TCanvas c(w, h * 5);
    for (int s = 0; s < 5; ++s) {
        const int top = h * s;
        // Picture 0 is normal, 1 to 3 are the pointer-over glow steps, and 4 is disabled.
        const bool focus = s >= 1 && s <= 3, disabled = s == 4;
        // A dark copy one pixel right and down forms the shadow under the button.
        c.FillRoundRect(1, top + 2, w - 1, h - 2, 10, Rgb(0x000000, 80));
        c.FillRoundRect(0, top + 1, w - 2, h - 3, 10, disabled ? Rgb(0x6A6070) : kAmber);
        const TRgba fill = disabled ? Rgb(0x2E2A34, 235)
                           : focus  ? Mix(Rgb(0xB86A24, 240), Rgb(0xF0A040, 250), (s - 1) / 2.0)
                                    : Rgb(0x1E1A2C, 235);
        c.FillRoundRect(1.5, top + 2.5, w - 5, h - 6, 8.5, fill);
        if (focus) c.FillCircle(14, top + 11.5, 3.2, Rgb(0xFFF0C0));
        const TRgba ink = disabled ? Rgb(0x8A8090) : focus ? Rgb(0xFFFFFF) : kCream;
        c.TextCentred(w / 2, top + 11, label, 16, ink, 1, kInk, focus);
    }
    return c.Png(true);
}

// ---- date and time ----

std::vector<uint8_t> Digits(int w, int h, int px) {
    // Digit d is centred in the d-th of ten stacked cells, so its picture starts at row d times h.
    TCanvas c(w, h * 10);
    for (int d = 0; d < 10; ++d) {
        const char s[2] = {char('0' + d), 0};
        c.TextCentred(w / 2, h * d + h / 2, s, px, kCream, 2, kInk, true);
    }
    return c.Png(true);
}

std::vector<uint8_t> DateSlash() {
    TCanvas c(19, 26);
    // A wide dark stroke under a narrower cream one leaves a dark outline around the slash.
    c.Line(13.5, 4, 5.5, 22, 5, kInk);
    c.Line(13.5, 4, 5.5, 22, 2.2, kCream);
    return c.Png(true);
}

std::vector<uint8_t> Weekdays() {
    static const char* const kDays[7] = {
        "\x93\xfa\x97\x6a\x93\xfa", "\x8c\x8e\x97\x6a\x93\xfa", "\x89\xce\x97\x6a\x93\xfa",  // 日曜日 月曜日 火曜日
        "\x90\x85\x97\x6a\x93\xfa", "\x96\xd8\x97\x6a\x93\xfa", "\x8b\xe0\x97\x6a\x93\xfa",  // 水曜日 木曜日 金曜日
        "\x93\x79\x97\x6a\x93\xfa",                                                          // 土曜日
    };
    TCanvas c(80, 14 * 7);
    for (int d = 0; d < 7; ++d) {
        // The first and last entries get their own tints; the other five share the cream.
        const TRgba ink = d == 0 ? Rgb(0xFFB8A0) : d == 6 ? Rgb(0xB8D8FF) : kCream;
        c.TextCentred(40, 14 * d + 7, kDays[d], 12, ink, 1, kInk);
    }
    return c.Png(true);
}

std::vector<uint8_t> TimeColon() {
    TCanvas c(11, 21);
    for (double y : {6.0, 15.0}) {
        // The larger dark circle under the cream one outlines each dot.
        c.FillCircle(5.5, y, 3.2, kInk);
        c.FillCircle(5.5, y, 2.0, kCream);
    }
    return c.Png(true);
}

// ---- place plates ----

std::vector<uint8_t> PlacePlate(const char* name) {
    constexpr int h = 40, px = 20;
    // Width follows the name: 38 pixels before the text hold the lantern mark, and the rest of the
    // 64 is right margin and shadow.
    const int w = TCanvas::TextWidth(name, px) + 64;
    TCanvas c(w, h);
    c.FillRoundRect(2, 3, w - 2, h - 3, 9, Rgb(0x000000, 90));
    c.FillRoundRect(0, 0, w - 3, h - 4, 9, kAmber);
    c.FillRoundRect(2, 2, w - 7, h - 8, 7, Rgb(0x1E1A2C, 235));
    c.RadialGlow(22, 18, 16, Rgb(0xFFC870, 150), Rgb(0xFFC870, 0));
    c.FillRoundRect(18, 11, 8, 14, 3, Rgb(0xE8963A));
    c.FillRoundRect(19.5, 12.5, 5, 11, 2, Rgb(0xFFE0A0));
    // The text is centred in the 36-pixel plate above the shadow: (40-4-20)/2 = 8.
    c.Text(38, (h - 4 - px) / 2, name, px, kCream, 1, kInk);
    return c.Png(true);
}

}  // namespace

std::vector<TDataFile> MakeWindowPictures() {
    std::vector<TDataFile> out;
    out.push_back({"MesBack.png", MessageBack()});
    out.push_back({"MesFrame.png", MessageFrame()});
    out.push_back({"MesRain.png", MessageRain()});
    out.push_back({"MesHide.png", IconButton(icHide, false)});
    out.push_back({"MesAuto.png", IconButton(icAuto, true)});
    out.push_back({"MesSkip.png", IconButton(icSkip, true)});
    out.push_back({"MesWait.png", WaitMark()});
    out.push_back({"BacklogBar.png", BacklogBar()});
    out.push_back({"BacklogPos.png", BacklogKnob()});
    out.push_back({"BacklogUp.png", BacklogArrow(true)});
    out.push_back({"BacklogDown.png", BacklogArrow(false)});
    out.push_back({"SelWindow.png", ChoiceWindow()});
    out.push_back({"SelCursor.png", ChoiceCursor()});
    static const char* const kMenu[9] = {
        "\x95\xb6\x8f\xcd\x82\xf0\x89\x42\x82\xb7",  // 文章を隠す
        "\x83\x58\x83\x4c\x83\x62\x83\x76",          // スキップ
        "\x83\x49\x81\x5b\x83\x67",                  // オート
        "\x97\x9a\x97\xf0",                          // 履歴
        "\x83\x5a\x81\x5b\x83\x75",                  // セーブ
        "\x83\x8d\x81\x5b\x83\x68",                  // ロード
        "\x90\xdd\x92\xe8",                          // 設定
        "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xd6",  // タイトルへ
        "\x8f\x49\x97\xb9",                          // 終了
    };
    // Names run Menu01 to Menu09; the fixed 0 gives two digits only while i+1 stays below 10.
    for (int i = 0; i < 9; ++i) out.push_back({"Menu0" + std::to_string(i + 1) + ".png", MenuButton(kMenu[i])});
    // Date digits use 26 by 24 cells at 22 px, while the time digits use 22 by 26 cells at 24 px.
    out.push_back({"CalDateNum.png", Digits(26, 24, 22)});
    out.push_back({"CalSlash.png", DateSlash()});
    out.push_back({"CalWeek.png", Weekdays()});
    out.push_back({"CalTimeNum.png", Digits(22, 26, 24)});
    out.push_back({"CalColon.png", TimeColon()});
    // Sized by kPlacePlates, the count the loop below walks; plate n takes entry n-1.
    static const char* const kPlaces[kPlacePlates] = {
        "\x89\x77\x91\x4f\x92\xca\x82\xe8",                  // 駅前通り
        "\x8f\xa4\x93\x58\x8a\x58",                          // 商店街
        "\x89\xcd\x90\xec\x95\x7e",                          // 河川敷
        "\x8a\x77\x8d\x5a\x82\xcc\x89\xae\x8f\xe3",          // 学校の屋上
        "\x89\xb9\x8a\x79\x8e\xba",                          // 音楽室
        "\x8b\x69\x92\x83\x81\x75\xe0\xe6\xe0\xdf\x81\x76",  // 喫茶「琥珀」
        "\x90\x5f\x8e\xd0",                                  // 神社
        "\x8c\xf6\x89\x80",                                  // 公園
        "\x8e\xa9\x8e\xba",                                  // 自室
        "\x92\xac\x82\xcc\x92\x6e\x90\x7d",                  // 町の地図
    };
    for (int n = 1; n <= kPlacePlates; ++n) {
        char name[32];
        // %02d pads the number to two digits: AvgPlace01.png, AvgPlace02.png and so on.
        std::snprintf(name, sizeof name, "AvgPlace%02d.png", n);
        out.push_back({name, PlacePlate(kPlaces[n - 1])});
    }
    return out;
}
