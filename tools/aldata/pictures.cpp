// The pictures of the sample data set, drawn by code.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"

namespace {

using TPoints = std::vector<std::pair<double, double>>;

// Game text (Shift-JIS).
constexpr char kTitle[] = "\x83\x41\x83\x93\x83\x6f\x81\x5b\x81\x81\x83\x89\x83\x93\x83\x5e\x83\x93";  // "アンバー＝ランタン"
constexpr char kLoading[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x92\x86";  // "読み込み中" (loading)
constexpr char kDemoSub[] = "\x89\xe6\x96\xca\x90\xd8\x82\xe8\x91\xd6\x82\xa6\x82\xcc\x83\x66\x83\x82";  // "画面切り替えのデモ" (transition demo)
const char* const kButtonLabels[kDemoButtons] = {
    "\x83\x4e\x83\x8d\x83\x58\x83\x74\x83\x46\x81\x5b\x83\x68",  // "クロスフェード" (cross-fade)
    "\x91\xac\x82\xa2\x83\x74\x83\x46\x81\x5b\x83\x68",          // "速いフェード" (fast fade)
    "\x83\x7d\x83\x58\x83\x4e",                                  // "マスク" (mask wipe)
    "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd",                          // "読み込み" (loading)
    "\x8f\x49\x97\xb9",                                          // "終了" (quit)
};
const uint32_t kButtonColours[kDemoButtons] = {0x3A6FC8, 0x2E9E8E, 0x8A4FC0, 0xC88A2A, 0x8A4A4A};

const TRgba kInk = Rgb(0x101828);      // outlines and shadows
const TRgba kAmber = Rgb(0xFFB040);    // the lantern colour
const TRgba kCream = Rgb(0xFFF4DC);    // light text
constexpr uint32_t kDemoDeck = 0x141826;  // panel behind the demo buttons

TPoints Shift(const TPoints& pts, double dx, double dy) {
    TPoints out = pts;
    for (auto& p : out) {
        p.first += dx;
        p.second += dy;
    }
    return out;
}

// A polygon with a one-pixel outline around it.
void OutlinedPolygon(TCanvas& c, const TPoints& pts, TRgba fill, TRgba outline) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) c.FillPolygon(Shift(pts, dx, dy), outline);
    c.FillPolygon(pts, fill);
}

// The pointer arrow with its tip at (1, 1), so the outline reaches (0, 0).
void Arrow(TCanvas& c, TRgba top, TRgba bottom) {
    const TPoints arrow = {{1, 1}, {1, 22}, {6.5, 17}, {10.5, 25.5}, {14, 24}, {10, 15.5}, {17, 15.5}};
    OutlinedPolygon(c, arrow, top, kInk);
    // Shade the fill from top to bottom, inside the arrow only.
    TCanvas shade(32, 32);
    shade.FillPolygon(arrow, Rgb(0xFFFFFF));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const TRgba s = shade.Get(x, y);
            if (s.a) c.Blend(x, y, Mix(top, bottom, y / 26.0), s.a);
        }
}

TCanvas CursorCell(int type) {
    TCanvas c(32, 32);
    switch (type) {
        case 0:  // the normal pointer
            Arrow(c, Rgb(0xFFFFFF), Rgb(0xD8DCE8));
            break;
        case 1:  // pointer over something that can be chosen
            Arrow(c, Rgb(0xFFE6A0), kAmber);
            break;
        case 2:  // pointer with a small speech bubble: text is waiting
            Arrow(c, Rgb(0xFFFFFF), Rgb(0xD8DCE8));
            c.FillRoundRect(16, 18, 15, 11, 4, kInk);
            c.FillRoundRect(17, 19, 13, 9, 3, kCream);
            for (int i = 0; i < 3; ++i) c.FillCircle(20 + 3 * i, 23.5, 1.1, kInk);
            break;
        case 3: {  // pointer with a small hourglass: busy
            Arrow(c, Rgb(0xFFFFFF), Rgb(0xD8DCE8));
            const TPoints glass = {{18, 17}, {29, 17}, {24.5, 23}, {29, 29}, {18, 29}, {22.5, 23}};
            OutlinedPolygon(c, glass, kAmber, kInk);
            c.FillRect(18, 16, 12, 1, kInk);
            c.FillRect(18, 29, 12, 1, kInk);
            break;
        }
        case 4:  // ring with a centre dot, centred on (15, 15)
            c.Ring(15.5, 15.5, 10, 4, kInk);
            c.Ring(15.5, 15.5, 10, 2, kCream);
            c.FillCircle(15.5, 15.5, 2.5, kInk);
            c.FillCircle(15.5, 15.5, 1.5, kAmber);
            break;
        case 5:  // cross-hair
            for (int pass = 0; pass < 2; ++pass) {
                const TRgba col = pass == 0 ? kInk : kCream;
                const double t = pass == 0 ? 4 : 2;
                c.Line(15.5, 3, 15.5, 11, t, col);
                c.Line(15.5, 20, 15.5, 28, t, col);
                c.Line(3, 15.5, 11, 15.5, t, col);
                c.Line(20, 15.5, 28, 15.5, t, col);
            }
            c.FillCircle(15.5, 15.5, 1.6, kAmber);
            break;
        case 6:  // busy spinner: eight dots fading round the circle
            for (int i = 0; i < 8; ++i) {
                const double a = i * std::numbers::pi / 4;
                const double x = 15.5 + 10 * std::sin(a), y = 15.5 - 10 * std::cos(a);
                c.FillCircle(x, y, 3.2, kInk);
                c.FillCircle(x, y, 2.2, Mix(Rgb(0x606878), kAmber, i / 7.0));
            }
            break;
        default: {  // 7: a small lantern-coloured diamond
            const TPoints d = {{15.5, 3}, {27, 15.5}, {15.5, 28}, {4, 15.5}};
            OutlinedPolygon(c, d, kAmber, kInk);
            const TPoints in = {{15.5, 8}, {22, 15.5}, {15.5, 23}, {9, 15.5}};
            c.FillPolygon(in, Rgb(0xFFE6A0));
            break;
        }
    }
    return c;
}

// One button state: rounded face in the colour, a label in the middle.
void ButtonFace(TCanvas& c, int top, uint32_t colour, const char* label, int state) {
    c.FillRect(0, top, 120, 40, Rgb(kDemoDeck));
    TRgba face = Rgb(colour);
    TRgba light = Mix(face, Rgb(0xFFFFFF), 0.35);
    TRgba dark = Mix(face, Rgb(0x000000), 0.35);
    if (state == 1) {  // pointer over: brighter
        face = Mix(face, Rgb(0xFFFFFF), 0.2);
        light = Mix(light, Rgb(0xFFFFFF), 0.3);
    } else if (state == 2) {  // pressed: darker, light from below
        std::swap(light, dark);
        face = Mix(face, Rgb(0x000000), 0.25);
    }
    c.FillRoundRect(1, top + 1, 118, 38, 7, state == 1 ? kAmber : kInk);
    TCanvas body(120, 40);
    body.FillRoundRect(3, 3, 114, 34, 5, Rgb(0xFFFFFF));
    for (int y = 0; y < 40; ++y) {
        const double t = y / 39.0;
        const TRgba g = t < 0.5 ? Mix(light, face, t * 2) : Mix(face, dark, (t - 0.5) * 2);
        for (int x = 0; x < 120; ++x)
            if (body.Get(x, y).a) c.Blend(x, top + y, g, body.Get(x, y).a);
    }
    const int shift = state == 2 ? 1 : 0;
    c.TextCentred(60 + shift, top + 20 + shift, label, 16, Rgb(0xFFFFFF), 2, Mix(kInk, face, 0.3), true);
}

}  // namespace

std::vector<uint8_t> MakeCursorSheet() {
    TCanvas sheet(256, 32);
    for (int t = 0; t < 8; ++t) sheet.Put(32 * t, 0, CursorCell(t));
    return sheet.Png(true);
}

std::vector<uint8_t> MakeWaitPicture() {
    constexpr int kW = 240, kStrip = 28, kDots = 10;
    TCanvas c(kW, 44 + 11 * kStrip, Rgb(0x000000));
    // Label, right-aligned: the loading screen shows it at the lower right.
    const int w = TCanvas::TextWidth(kLoading, 22, true);
    c.Text(kW - 8 - w, 2, kLoading, 22, kCream, 0, {}, true);
    const char* en = "NOW LOADING";
    c.Text(kW - 8 - TCanvas::TextWidth(en, 12), 28, en, 12, kAmber);
    // Strips: a row of lanterns; strip 0 all dim, strip k lights lantern k-1.
    for (int k = 0; k <= 10; ++k) {
        const int top = 44 + kStrip * k;
        for (int i = 0; i < kDots; ++i) {
            const double x = 40 + 20 * i + 0.5, y = top + 14;
            const int lit = k - 1;
            const int d = lit < 0 ? 99 : std::abs(i - lit);
            if (d == 0) {
                c.RadialGlow(x, y, 12, Rgb(0xFFB040, 200), Rgb(0xFFB040, 0));
                c.FillCircle(x, y, 5, Rgb(0xFFE6A0));
            } else {
                const double t = d == 1 ? 0.5 : 0.0;
                c.FillCircle(x, y, 3.5, Mix(Rgb(0x5A4020), kAmber, t));
            }
        }
    }
    return c.Bmp();
}

std::vector<uint8_t> MakeCaptureLogo() {
    TCanvas c(208, 48);
    // Backdrop so the logo reads on any picture.
    c.FillRoundRect(0, 0, 208, 48, 10, Rgb(0x101828, 150));
    // A small lantern: glow, body, cap and ring.
    c.RadialGlow(24, 26, 20, Rgb(0xFFB040, 180), Rgb(0xFFB040, 0));
    c.FillRoundRect(15, 15, 18, 23, 7, kAmber);
    c.FillRoundRect(18, 18, 12, 17, 5, Rgb(0xFFE6A0));
    c.FillRect(17, 12, 14, 3, Rgb(0x5A4020));
    c.FillRect(17, 38, 14, 3, Rgb(0x5A4020));
    c.Ring(24, 9, 3, 1.5, Rgb(0x5A4020));
    c.Text(44, 6, kTitle, 18, kCream, 1, kInk, true);
    c.Text(46, 30, "AMBER LANTERN", 11, kAmber, 1, kInk);
    return c.Png(true);
}

std::vector<uint8_t> MakeCaptureCopy() {
    const char* text = "(C) AMBER LANTERN";
    const int w = TCanvas::TextWidth(text, 12) + 16;
    TCanvas c(w, 20);
    c.FillRoundRect(0, 0, w, 20, 6, Rgb(0x101828, 150));
    c.TextCentred(w / 2, 10, text, 12, kCream, 1, kInk);
    return c.Png(true);
}

std::vector<uint8_t> MakeDemoBack() {
    TCanvas c(640, 480, Rgb(0x000000));
    // Evening sky.
    c.VGradient(0, 0, 640, 300, Rgb(0x0C1430), Rgb(0x5A3A6A));
    c.VGradient(0, 300, 640, 180, Rgb(0x5A3A6A), Rgb(0x1A1020));
    c.RadialGlow(470, 300, 260, Rgb(0xFF9050, 110), Rgb(0xFF9050, 0));
    // Stars, placed by a fixed sequence.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; i < 70; ++i) {
        const double x = next() % 640, y = 80 + next() % 170;
        c.FillCircle(x + 0.5, y + 0.5, 0.6 + (next() % 100) / 120.0, Rgb(0xFFFFFF, uint8_t(120 + next() % 120)));
    }
    // Hills.
    TPoints far = {{0, 300}};
    TPoints nearHill = {{0, 340}};
    for (int x = 0; x <= 640; x += 16) {
        far.push_back({double(x), 285 - 25 * std::sin(x / 90.0) - 12 * std::sin(x / 37.0 + 1)});
        nearHill.push_back({double(x), 330 - 18 * std::sin(x / 70.0 + 2) - 8 * std::sin(x / 23.0)});
    }
    far.push_back({640, 480});
    far.push_back({0, 480});
    nearHill.push_back({640, 480});
    nearHill.push_back({0, 480});
    c.FillPolygon(far, Rgb(0x2A2040));
    c.FillPolygon(nearHill, Rgb(0x181428));
    // Lanterns floating over the hills.
    const double lanterns[][3] = {{90, 230, 1.0}, {170, 190, 0.7}, {520, 170, 0.9}, {580, 240, 0.6}, {300, 250, 0.5}};
    for (const auto& l : lanterns) {
        const double s = l[2];
        c.RadialGlow(l[0], l[1], 40 * s, Rgb(0xFFB040, 150), Rgb(0xFFB040, 0));
        c.FillRoundRect(l[0] - 7 * s, l[1] - 10 * s, 14 * s, 20 * s, 6 * s, kAmber);
        c.FillRoundRect(l[0] - 4 * s, l[1] - 7 * s, 8 * s, 14 * s, 4 * s, Rgb(0xFFE6A0));
    }
    // A quiet band behind the text line at the top.
    c.FillRoundRect(24, 32, 592, 48, 10, Rgb(0x000000, 110));
    // Title.
    c.TextCentred(320, 150, kTitle, 44, kCream, 3, kInk, true);
    c.TextCentred(320, 196, kDemoSub, 20, kAmber, 2, kInk);
    // Deck behind the buttons (their corners use the same colour).
    c.FillRoundRect(24, 344, 592, 128, 12, Rgb(kDemoDeck));
    c.FillRect(36, 356, 568, 1, Rgb(0x2A3048));
    return c.Png(false);
}

std::vector<uint8_t> MakeDemoButton(int n) {
    if (n < 0 || n >= kDemoButtons) return {};
    TCanvas c(120, 120);
    for (int s = 0; s < 3; ++s) ButtonFace(c, 40 * s, kButtonColours[n], kButtonLabels[n], s);
    return c.Png(false);
}
