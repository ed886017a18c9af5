// The story's stage: places at four times of day and under grey skies, an
// indoor room whose window lets the rain show through, a river whose water
// shimmers (a multi-frame background), event pictures (one 1280 wide, one
// 960 high), the map's backdrop, three lantern-town characters in two poses
// each with blinking eyes, a flickering lantern flame as a feature overlay,
// the letterbox bands, the snow flakes and the three stage tables. The look
// follows the title screen: dusky blues, warm lantern light, soft shapes
// with dark ink edges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"

namespace {

using TPoints = std::vector<std::pair<double, double>>;
const TRgba kInkLine = Rgb(0x2A1A24);

// Sky, light and shade of one time of day (sub-index 0..7 of a place:
// 0 day, 1 evening, 2 night, 3 morning, 4..7 the same under grey skies).
struct TLight {
    uint32_t skyTop, skyLow, ground, roof, wall, glow;
    int lampAlpha;  // how strongly lit windows and lanterns glow
};

TLight LightOf(int sub) {
    static const TLight kClear[4] = {
        {0x5C9CDC, 0xCCE6F6, 0x8A7A64, 0x3C3A4C, 0xD8C8A8, 0xFFF0C0, 40},
        {0x2A2450, 0xF08C58, 0x5A4038, 0x221C2C, 0xA87860, 0xFFB050, 150},
        {0x080C24, 0x263058, 0x201C28, 0x0C0A14, 0x3A3448, 0xFFB050, 230},
        {0x8CB4DC, 0xFFDCB8, 0x907C68, 0x3E3A48, 0xE0C8A8, 0xFFE8C0, 60},
    };
    TLight l = kClear[sub & 3];
    if (sub >= 4) {  // grey weather: the sky loses its colour
        auto grey = [](uint32_t c, int keep) {
            const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255, m = (r + g + b) / 3;
            auto mix = [&](int v) { return (v * keep + m * (100 - keep)) / 100; };
            return uint32_t(mix(r) << 16 | mix(g) << 8 | mix(b));
        };
        l.skyTop = grey(l.skyTop, 30);
        l.skyLow = grey(l.skyLow, 30);
        l.ground = grey(l.ground, 60);
        l.wall = grey(l.wall, 60);
    }
    return l;
}

void Lantern(TCanvas& c, double cx, double cy, double r, int glow) {
    if (glow > 0) c.RadialGlow(cx, cy, r * 4, Rgb(0xFFB050, uint8_t(std::min(255, glow))), Rgb(0xFFB050, 0));
    c.Line(cx, cy - r * 2.2, cx, cy - r * 0.9, 1.2, Rgb(0x2A2030, 220));
    c.FillShape(
        int(cx - r), int(cy - r), int(cx + r) + 1, int(cy + r) + 1,
        [=](double x, double y) {
            const double dx = (x - cx) / (r * 0.82), dy = (y - cy) / r;
            return dx * dx + dy * dy <= 1.0;
        },
        Rgb(0xE8843A));
    c.RadialGlow(cx - r * 0.15, cy - r * 0.1, r * 0.8, Rgb(0xFFE6A8, 230), Rgb(0xF29A3A, 0));
    for (int i = -2; i <= 2; ++i) {
        const double y = cy + i * r * 0.33, half = r * 0.82 * std::sqrt(std::max(0.0, 1.0 - i * i * 0.109));
        c.Line(cx - half + 1, y, cx + half - 1, y, 0.8, Rgb(0xB8642A, 150));
    }
    c.FillRoundRect(cx - r * 0.35, cy - r - 3, r * 0.7, 5, 2, Rgb(0x3A2418));
    c.FillRoundRect(cx - r * 0.35, cy + r - 2, r * 0.7, 5, 2, Rgb(0x3A2418));
}

// A wooden house front with a tiled roof and a lit or dark window.
void House(TCanvas& c, double x, double base, double w, double h, const TLight& l, bool lit) {
    const TRgba wall = Rgb(l.wall), roof = Rgb(l.roof);
    c.FillRect(int(x), int(base - h), int(w), int(h), wall);
    c.FillPolygon({{x - 14, base - h + 4}, {x + w / 2, base - h - w * 0.28}, {x + w + 14, base - h + 4}}, roof);
    c.Line(x - 14, base - h + 4, x + w + 14, base - h + 4, 2.0, kInkLine);
    for (double bx = x + 6; bx < x + w - 4; bx += 18) c.Line(bx, base - h + 6, bx, base, 1.0, Rgb(0x2A1A24, 60));
    const double wx = x + w * 0.3, wy = base - h * 0.62, ww = w * 0.4, wh = h * 0.3;
    c.FillRect(int(wx), int(wy), int(ww), int(wh), lit ? Rgb(0xF8C070) : Rgb(0x302838));
    if (lit && l.lampAlpha > 60) c.RadialGlow(wx + ww / 2, wy + wh / 2, ww, Rgb(0xFFC060, 90), Rgb(0xFFC060, 0));
    for (int k = 1; k < 3; ++k) c.Line(wx + ww * k / 3, wy, wx + ww * k / 3, wy + wh, 1.2, kInkLine);
    c.Line(wx, wy + wh / 2, wx + ww, wy + wh / 2, 1.2, kInkLine);
}

void Sky(TCanvas& c, const TLight& l, int sub) {
    c.VGradient(0, 0, 640, 330, Rgb(l.skyTop), Rgb(l.skyLow));
    if ((sub & 3) == 2 && sub < 4)
        for (int i = 0; i < 60; ++i)
            c.FillCircle((i * 137) % 640, (i * 71) % 220, 0.6 + (i % 3) * 0.4, Rgb(0xFFF8E0, 160));
    if ((sub & 3) == 1 && sub < 4) c.RadialGlow(520, 320, 260, Rgb(0xFFA060, 140), Rgb(0xFFA060, 0));
    if (sub >= 4)
        for (int i = 0; i < 7; ++i) {
            const double cx = 60 + i * 95, cy = 60 + (i % 3) * 40;
            c.FillShape(
                int(cx) - 96, int(cy) - 31, int(cx) + 96, int(cy) + 31,
                [=](double x, double y) { return (x - cx) * (x - cx) / 9000 + (y - cy) * (y - cy) / 900 <= 1; },
                Rgb(0xF0F0F4, 50));
        }
}

// Place 20: the lantern lane, a street of wooden houses with lanterns.
TCanvas Lane(int sub) {
    const TLight l = LightOf(sub);
    TCanvas c(640, 480);
    Sky(c, l, sub);
    c.FillPolygon({{0, 330}, {120, 270}, {260, 300}, {400, 250}, {560, 290}, {640, 270}, {640, 340}, {0, 340}},
                  Rgb(l.roof, 200));
    c.VGradient(0, 330, 640, 150, Rgb(l.ground), Rgb(0x1A1418));
    // The lane narrows towards the hills.
    c.FillPolygon({{250, 330}, {390, 330}, {560, 480}, {80, 480}}, Rgb(l.ground, 255));
    for (int i = 0; i < 8; ++i) {
        const double y = 340 + i * i * 2.2;
        c.Line(320 - 60 - i * 28, y, 320 + 60 + i * 28, y, 1.0, Rgb(0x2A1A24, 40));
    }
    const bool lit = (sub & 3) != 0;
    House(c, 20, 400, 150, 170, l, lit);
    House(c, 470, 400, 160, 180, l, lit);
    House(c, 190, 338, 70, 70, l, lit);
    House(c, 390, 338, 66, 64, l, lit);
    const int glow = l.lampAlpha;
    for (int i = 0; i < 4; ++i) {
        const double t = i / 3.0;
        Lantern(c, 180 + t * 70, 160 + t * 80, 18 - t * 8, glow);
        Lantern(c, 460 - t * 70, 160 + t * 80, 18 - t * 8, glow);
    }
    c.Line(150, 135, 290, 235, 1.0, Rgb(0x2A2030, 160));
    c.Line(490, 135, 350, 235, 1.0, Rgb(0x2A2030, 160));
    return c;
}

// Place 30: the river bank; phase -1 still, 0..2 frames of the water's
// shimmer.
TCanvas River(int sub, int phase) {
    const TLight l = LightOf(sub);
    TCanvas c(640, 480);
    Sky(c, l, sub);
    c.FillPolygon({{0, 300}, {180, 230}, {330, 280}, {470, 220}, {640, 270}, {640, 320}, {0, 320}}, Rgb(0x2C3A48));
    c.VGradient(0, 300, 640, 180, Rgb(l.skyLow), Rgb(0x182838));
    c.FillPolygon({{0, 300}, {640, 300}, {640, 318}, {0, 318}}, Rgb(0x203040, 120));
    // A wooden bridge with lanterns along its rail.
    c.FillShape(
        60, 240, 580, 330,
        [](double x, double y) {
            const double arc = 300 - 52 * std::sin((x - 60) / 520.0 * 3.14159265);
            return y >= arc && y <= arc + 12;
        },
        Rgb(0x6A3A2A));
    for (int i = 0; i <= 8; ++i) {
        const double x = 70 + i * 62.5, top = 300 - 52 * std::sin((x - 60) / 520.0 * 3.14159265);
        c.Line(x, top, x, top - 22, 3.0, Rgb(0x4A2A20));
        if (i % 2 == 0) Lantern(c, x, top - 34, 8, l.lampAlpha);
    }
    // Grassy banks in front, with reeds.
    c.FillShape(
        0, 400, 640, 480, [](double x, double y) { return y > 440 - 30 * std::exp(-(x - 90) * (x - 90) / 9000.0); },
        Rgb(0x2A4030));
    c.FillShape(
        0, 400, 640, 480, [](double x, double y) { return y > 452 - 36 * std::exp(-(x - 560) * (x - 560) / 7000.0); },
        Rgb(0x243828));
    for (int i = 0; i < 16; ++i) {
        const double x = i < 8 ? 20 + i * 17 : 500 + (i - 8) * 16, h = 40 + (i * 13) % 30;
        c.Line(x, 478, x + 6 * std::sin(i * 1.3), 478 - h, 2.0, Rgb(0x1A2A20));
    }
    // Reflections: broken horizontal strokes that drift with the phase.
    for (int i = 0; i < 90; ++i) {
        const double y = 326 + (i * 37) % 100;
        const double shift = phase < 0 ? 0 : phase * 9.0 * (1 + (i % 3));
        const double x = std::fmod((i * 113) % 640 + shift, 640.0), len = 10 + (i * 7) % 30;
        c.Line(x, y, x + len, y, 1.2, (i % 4 == 0) ? Rgb(0xFFC070, 90) : Rgb(0xE0F0FF, 60));
    }
    return c;
}

// Place 40: a tatami room with a round window; the alpha plane is
// 255 in the window pane and 0 in the room, so rain shows only outside.
TCanvas Room(int sub, bool windowAlpha) {
    const TLight l = LightOf(sub);
    TCanvas c(640, 480);
    const double wx = 470, wy = 170, wr = 110;
    // Walls, and through the round window in the right wall the sky and
    // hills outside.
    c.FillRect(0, 0, 640, 360, Rgb(0xC8B090));
    TCanvas outside(640, 300);
    outside.VGradient(0, 0, 640, 300, Rgb(l.skyTop), Rgb(l.skyLow));
    outside.FillPolygon({{320, 250}, {420, 190}, {520, 240}, {600, 200}, {640, 230}, {640, 300}, {320, 300}},
                        Rgb(0x2C3A48));
    for (int y = int(wy - wr); y <= int(wy + wr); ++y)
        for (int x = int(wx - wr); x <= int(wx + wr); ++x)
            if ((x - wx) * (x - wx) + (y - wy) * (y - wy) <= wr * wr) c.Set(x, y, outside.Get(x, y));
    c.Ring(wx, wy, wr + 4, 9, Rgb(0x5A3A28));
    c.Line(wx - wr, wy, wx + wr, wy, 3, Rgb(0x5A3A28));
    c.Line(wx, wy - wr, wx, wy + wr, 3, Rgb(0x5A3A28));
    // Pillars, lintel and tatami floor.
    c.FillRect(0, 40, 640, 14, Rgb(0x5A3A28));
    c.FillRect(90, 0, 20, 360, Rgb(0x6A4430));
    c.FillRect(300, 0, 16, 360, Rgb(0x6A4430));
    c.VGradient(0, 360, 640, 120, Rgb(0xB8B070), Rgb(0x7A7048));
    for (int i = 0; i < 5; ++i) c.Line(i * 160.0, 360, i * 160.0 - 60, 480, 2, Rgb(0x4A4030, 160));
    c.Line(0, 420, 640, 420, 2, Rgb(0x4A4030, 160));
    // A hanging scroll and a standing lamp.
    c.FillRect(160, 80, 90, 200, Rgb(0xF0E8D8));
    c.Line(205, 110, 205, 250, 6, Rgb(0x2A2A30, 180));
    c.FillRect(154, 76, 102, 8, Rgb(0x5A3A28));
    Lantern(c, 40, 320, 22, 60 + l.lampAlpha / 2);
    // Evening and night darken the room except near the lamp.
    if ((sub & 3) == 1 || (sub & 3) == 2) {
        const uint8_t a = (sub & 3) == 2 ? 120 : 60;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if ((x - wx) * (x - wx) + (y - wy) * (y - wy) > wr * wr) c.Blend(x, y, Rgb(0x100818, a));
        Lantern(c, 40, 320, 22, 180);
    }
    if (windowAlpha)
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                TRgba p = c.Get(x, y);
                const double d = std::sqrt((x - wx) * (x - wx) + (y - wy) * (y - wy));
                // 255 in the pane, 0 in the room, a soft edge between.
                p.a = d < wr - 2 ? 255 : d < wr ? uint8_t(255 * (wr - d) / 2) : 0;
                c.Set(x, y, p);
            }
    return c;
}

// Place 10: the town seen from the hill, the map's backdrop.
TCanvas TownMap(int sub) {
    const TLight l = LightOf(sub);
    TCanvas c(640, 480);
    c.VGradient(0, 0, 640, 480, Rgb(0xE8D8B0), Rgb(0xC8B088));
    c.FillShape(
        0, 0, 640, 480, [](double x, double y) { return std::abs(y - 260 - 60 * std::sin(x / 110.0)) < 16; },
        Rgb(0x7AA8C8));
    for (int i = 0; i < 14; ++i) {
        const double x = 40 + (i * 173) % 560, y = 60 + (i * 97) % 360;
        c.FillPolygon({{x - 14, y}, {x, y - 12}, {x + 14, y}, {x + 14, y + 12}, {x - 14, y + 12}}, Rgb(l.roof, 200));
    }
    for (int i = 0; i < 6; ++i) c.Ring(40 + i * 18.0, 430, 7, 1.2, Rgb(0x6A4A30, 160));
    c.Ring(320, 240, 230, 2, Rgb(0x8A6A40, 120));
    return c;
}

// Event pictures: lanterns released over the river (640 x 480), the
// festival street as one long panorama (1280 wide) and a lantern tower
// from top to foot (960 high).
TCanvas EventSky() {
    TCanvas c(640, 480);
    c.VGradient(0, 0, 640, 480, Rgb(0x0A0E2C), Rgb(0x5A3050));
    for (int i = 0; i < 26; ++i) Lantern(c, 40 + (i * 211) % 560, 60 + (i * 131) % 300, 6 + i % 9, 120);
    c.VGradient(0, 400, 640, 80, Rgb(0x1A2040), Rgb(0x0A0A18));
    return c;
}

TCanvas EventPanorama() {
    TCanvas c(1280, 480);
    c.VGradient(0, 0, 1280, 330, Rgb(0x2A2450), Rgb(0xF08C58));
    c.VGradient(0, 330, 1280, 150, Rgb(0x5A4038), Rgb(0x1A1418));
    const TLight l = LightOf(1);
    for (int i = 0; i < 9; ++i) House(c, 10 + i * 142, 400, 120, 150 + (i % 3) * 20, l, true);
    for (int i = 0; i < 30; ++i) Lantern(c, 20 + i * 42.0, 120 + 20 * std::sin(i * 0.7), 12, 150);
    return c;
}

TCanvas EventTower() {
    TCanvas c(640, 960);
    c.VGradient(0, 0, 640, 960, Rgb(0x080C24), Rgb(0x3A2C4C));
    c.FillPolygon({{270, 80}, {370, 80}, {420, 900}, {220, 900}}, Rgb(0x3A2430));
    for (int i = 0; i < 12; ++i) {
        const double y = 120 + i * 66.0, half = 50 + i * 8.0;
        c.Line(320 - half, y, 320 + half, y, 4, Rgb(0x2A1A20));
        Lantern(c, 320 - half, y + 16, 12, 160);
        Lantern(c, 320 + half, y + 16, 12, 160);
    }
    c.VGradient(0, 880, 640, 80, Rgb(0x201820), Rgb(0x100C10));
    return c;
}

// ---- characters ----

struct TCharLook {
    uint32_t hair, robe, sash, skin, eyes;
    bool ears;  // fox ears
};

const TCharLook kLooks[3] = {
    {0x3A2018, 0xD85A4A, 0xF0C060, 0xF8DCC4, 0x6A3018, false},  // Akari: red festival robe
    {0x1C1C2C, 0x3C5A9C, 0xE8E0F0, 0xF4D8C0, 0x283A6A, false},  // Sora: indigo robe, short dark hair
    {0xE89040, 0xF0E8D8, 0xC04040, 0xF8E0C8, 0x8A4018, true},   // Kon: fox girl with a lantern
};
constexpr int kCharW = 200, kCharH = 400;
constexpr double kHeadX = 100, kHeadY = 96, kHeadR = 46;
constexpr int kEyeX = 62, kEyeY = 88, kEyeW = 76, kEyeH = 28;
constexpr int kFeaX = 26, kFeaY = 276, kFeaW = 44, kFeaH = 44;

void Eyes(TCanvas& c, double ox, double oy, const TCharLook& k, int state) {
    for (int side = -1; side <= 1; side += 2) {
        const double ex = ox + kEyeW / 2.0 + side * 19, ey = oy + kEyeH / 2.0 + 2;
        if (state == 2) {
            c.Line(ex - 8, ey, ex + 8, ey + 1, 2.2, kInkLine);
            continue;
        }
        const double ry = state == 1 ? 4.0 : 8.0;
        c.FillShape(
            int(ex - 8), int(ey - 9), int(ex + 9), int(ey + 9),
            [=](double x, double y) { return (x - ex) * (x - ex) / 42.0 + (y - ey) * (y - ey) / (ry * ry) <= 1; },
            Rgb(k.eyes));
        c.FillCircle(ex + 2, ey - ry * 0.4, 1.8, Rgb(0xFFFFFF));
        c.Line(ex - 8, ey - ry, ex + 8, ey - ry - 1, 1.6, kInkLine);
    }
}

// A filled polygon with an ink edge.
void Inked(TCanvas& c, const TPoints& pts, TRgba fill, double edge = 2.0) {
    c.FillPolygon(pts, fill);
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& p = pts[i];
        const auto& q = pts[(i + 1) % pts.size()];
        c.Line(p.first, p.second, q.first, q.second, edge, kInkLine);
    }
}

TRgba Shade(uint32_t colour, double f) {
    const TRgba c = Rgb(colour);
    return TRgba{uint8_t(c.r * f), uint8_t(c.g * f), uint8_t(c.b * f), 255};
}

TCanvas Character(int who, int pose) {
    const TCharLook& k = kLooks[who];
    TCanvas c(kCharW, kCharH);
    const double sway = pose == 1 ? 5 : 0;
    // Hair behind the head: a long fall for Akari, a short bob for Sora,
    // a fluffy mane for Kon.
    const double back = who == 0 ? 190 : who == 1 ? 132 : 160;
    for (int layer = 0; layer < 2; ++layer) {
        const double r = kHeadR + (layer ? 8 : 10), bottom = back - (layer ? 2 : 0);
        c.FillShape(
            30, 30, 170, int(back) + 2,
            [&](double x, double y) {
                const double dx = (x - kHeadX) / r;
                if (y <= kHeadY) return dx * dx + (y - kHeadY) * (y - kHeadY) / (r * r) <= 1;
                const double dy = (y - kHeadY) / (bottom - kHeadY);
                return dy <= 1 && std::abs(dx) <= 1 - dy * dy * 0.3;
            },
            layer ? Rgb(k.hair) : kInkLine);
    }
    // Kimono: the skirt widens to the hem; a pattern band near the hem.
    const TRgba robe = Rgb(k.robe), robeDark = Shade(k.robe, 0.72);
    Inked(c, {{66, 150}, {134, 150}, {150 + sway, 372}, {50 + sway, 372}}, robe);
    c.FillPolygon({{100, 160}, {134, 150}, {150 + sway, 372}, {112 + sway, 372}}, Rgb(0x000000, 40));
    for (int i = 0; i < 6; ++i) c.FillCircle(58 + sway + i * 17.0, 352, 4, Shade(k.sash, 0.9));
    // Feet in wooden sandals.
    c.FillRoundRect(70 + sway, 372, 24, 10, 3, Rgb(0x6A4430));
    c.FillRoundRect(106 + sway, 372, 24, 10, 3, Rgb(0x6A4430));
    // Collar: crossed white and a line of the sash colour.
    Inked(c, {{80, 150}, {100, 196}, {120, 150}, {112, 150}, {100, 178}, {88, 150}}, Rgb(0xF8F4EC), 1.4);
    // Obi with a bow at the back peeking out.
    Inked(c, {{62, 214}, {138, 214}, {140, 244}, {60, 244}}, Rgb(k.sash), 1.6);
    c.Line(62, 229, 138, 229, 2.0, Shade(k.sash, 0.7));
    Inked(c, {{138, 218}, {158, 206}, {156, 236}, {138, 240}}, Shade(k.sash, 0.85), 1.4);
    // Sleeves: wide and hanging; in pose 1 the right arm is raised.
    Inked(c, {{66, 152}, {40, 170}, {30, 262}, {62, 270}, {70, 200}}, robeDark);
    c.FillCircle(48, 268, 8, Rgb(k.skin));
    if (pose == 1) {
        Inked(c, {{134, 152}, {160, 150}, {184, 96}, {168, 86}, {140, 170}}, robeDark);
        c.FillCircle(178, 80, 9, Rgb(k.skin));
        c.Ring(178, 80, 9, 1.2, kInkLine);
    } else {
        Inked(c, {{134, 152}, {160, 170}, {170, 262}, {138, 270}, {130, 200}}, robeDark);
        c.FillCircle(152, 268, 8, Rgb(k.skin));
    }
    // Neck and head.
    c.FillRect(93, 132, 14, 22, Rgb(k.skin));
    c.FillCircle(kHeadX, kHeadY, kHeadR + 2, kInkLine);
    c.FillCircle(kHeadX, kHeadY, kHeadR, Rgb(k.skin));
    // Fringe: a cap over the brow with a scalloped edge.
    c.FillShape(
        40, 36, 160, 100,
        [&](double x, double y) {
            const double dx = x - kHeadX, dy = y - kHeadY + 6;
            return dx * dx + dy * dy <= (kHeadR + 3) * (kHeadR + 3) &&
                   y < 74 + 7 * std::abs(std::sin((x - 40) / 12.0)) + (std::abs(dx) > 34 ? 26 : 0);
        },
        Rgb(k.hair));
    c.FillShape(
        60, 50, 120, 70, [&](double x, double y) { return std::abs(y - 58 + (x - 80) * 0.15) < 2.5 && x < 110; },
        Rgb(0xFFFFFF, 70));  // a shine on the hair
    if (k.ears) {
        Inked(c, {{62, 64}, {56, 18}, {90, 50}}, Rgb(k.hair), 1.6);
        Inked(c, {{138, 64}, {144, 18}, {110, 50}}, Rgb(k.hair), 1.6);
        c.FillPolygon({{66, 56}, {62, 30}, {82, 50}}, Rgb(0xFFE0C8));
        c.FillPolygon({{134, 56}, {138, 30}, {118, 50}}, Rgb(0xFFE0C8));
    } else if (who == 0) {
        c.FillCircle(kHeadX + 42, kHeadY - 34, 13, Rgb(k.hair));
        c.FillCircle(kHeadX + 50, kHeadY - 40, 5, Rgb(0xF0C060));  // a hair bell
        c.Ring(kHeadX + 50, kHeadY - 40, 5, 1.0, kInkLine);
    }
    // Face: open eyes (the eye overlay blinks over them), cheeks, mouth.
    Eyes(c, kEyeX, kEyeY, k, 0);
    c.FillCircle(kHeadX - 27, kHeadY + 18, 6, Rgb(0xF89080, 90));
    c.FillCircle(kHeadX + 27, kHeadY + 18, 6, Rgb(0xF89080, 90));
    if (pose == 1) {
        c.FillShape(
            90, 118, 110, 132,
            [&](double x, double y) {
                return y >= kHeadY + 22 &&
                       (x - kHeadX) * (x - kHeadX) / 36.0 + (y - kHeadY - 22) * (y - kHeadY - 22) / 42.0 <= 1;
            },
            Rgb(0xA03030));
    } else {
        c.Line(kHeadX - 5, kHeadY + 25, kHeadX, kHeadY + 27, 1.6, Rgb(0x803028));
        c.Line(kHeadX, kHeadY + 27, kHeadX + 5, kHeadY + 25, 1.6, Rgb(0x803028));
    }
    // The fox girl carries a little lantern; its flame is the feature overlay.
    if (k.ears) {
        c.Line(48, 272, 48, kFeaY + 10, 2.0, Rgb(0x4A2A20));
        c.FillRoundRect(kFeaX + 8, kFeaY + 8, kFeaW - 16, kFeaH - 12, 8, kInkLine);
        c.FillRoundRect(kFeaX + 10, kFeaY + 10, kFeaW - 20, kFeaH - 16, 7, Rgb(0xE8843A));
        c.RadialGlow(kFeaX + kFeaW / 2.0, kFeaY + kFeaH / 2.0, 12, Rgb(0xFFE6A8, 200), Rgb(0xE8843A, 0));
    }
    return c;
}

// Three stacked eye frames with alpha: open, half, closed, each over the
// skin so it covers the body's own eyes.
TCanvas EyeOverlay(int who) {
    const TCharLook& k = kLooks[who];
    TCanvas c(kEyeW, kEyeH * 3);
    for (int f = 0; f < 3; ++f) {
        for (int side = -1; side <= 1; side += 2)
            c.FillShape(
                0, f * kEyeH, kEyeW, (f + 1) * kEyeH,
                [=](double x, double y) {
                    const double ex = kEyeW / 2.0 + side * 19, ey = f * kEyeH + kEyeH / 2.0 + 2;
                    return (x - ex) * (x - ex) / 120.0 + (y - ey) * (y - ey) / 130.0 <= 1;
                },
                Rgb(k.skin));
        Eyes(c, 0, f * kEyeH, k, f);
    }
    return c;
}

// The lantern's flame in three sizes.
TCanvas FlameOverlay() {
    TCanvas c(kFeaW, kFeaH * 3);
    for (int f = 0; f < 3; ++f) {
        const double cx = kFeaW / 2.0, cy = f * kFeaH + kFeaH / 2.0 + 2, r = 6 + f * 3;
        c.RadialGlow(cx, cy, r * 2.4, Rgb(0xFFD080, 160), Rgb(0xFFD080, 0));
        c.FillShape(
            0, f * kFeaH, kFeaW, (f + 1) * kFeaH,
            [=](double x, double y) {
                const double dy = (y - cy) / (r * 1.4), dx = (x - cx) / (r * 0.6 * (1 - dy * 0.4));
                return dx * dx + dy * dy <= 1;
            },
            Rgb(0xFFF0B0));
    }
    return c;
}

// Letterbox bands: black lacquer with a thin amber line on the inner edge.
TCanvas Band(bool top) {
    TCanvas c(640, 60);
    c.FillRect(0, 0, 640, 60, Rgb(0x08060C, 235));
    c.FillRect(0, top ? 57 : 0, 640, 3, Rgb(0xF0A040, 150));
    for (int x = 0; x < 640; x += 80) c.FillCircle(x + 40, top ? 30 : 30, 3, Rgb(0xF0A040, 60));
    return c;
}

// Four soft flakes side by side: 14, 12, 10 and 8 pixels (added, so black
// adds nothing).
TCanvas Snow() {
    TCanvas c(44, 14, Rgb(0));
    const int xs[4] = {0, 14, 26, 36}, sizes[4] = {14, 12, 10, 8};
    for (int i = 0; i < 4; ++i) {
        const double r = sizes[i] / 2.0;
        c.RadialGlow(xs[i] + r, r, r, Rgb(0xE0E8F0), Rgb(0x000000));
    }
    return c;
}

std::string Name(const char* format, int n, char v = 0) {
    char buf[32];
    if (v)
        std::snprintf(buf, sizeof buf, format, n, v);
    else
        std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

std::vector<TDataFile> MakeStoryStagePictures() {
    return {{"StageMaskT.png", Band(true).Png(true)},
            {"StageMaskB.png", Band(false).Png(true)},
            {"Snow.bmp", Snow().Bmp()}};
}

std::vector<TDataFile> MakeStoryBackgrounds() {
    std::vector<TDataFile> out;
    out.push_back({"albg010.png", TownMap(0).Png(false)});
    for (int sub = 0; sub < 8; ++sub) out.push_back({Name("albg%03d.png", 20 + sub), Lane(sub).Png(false)});
    for (int sub : {0, 1, 2, 3, 4}) out.push_back({Name("albg%03d.png", 30 + sub), River(sub, -1).Png(false)});
    // The river's shimmer: three frames stacked, plain and under grey skies.
    for (int sub : {0, 4}) {
        TCanvas frames(640, 480 * 3);
        for (int f = 0; f < 3; ++f) frames.Put(0, f * 480, River(sub, f));
        out.push_back({Name("alan%03da.png", 30 + sub), frames.Png(false)});
    }
    for (int sub : {0, 1, 2, 4}) out.push_back({Name("albg%03d.png", 40 + sub), Room(sub, true).Png(true)});
    out.push_back({"albg500.png", EventSky().Png(false)});
    out.push_back({"albg501.png", EventPanorama().Png(false)});
    out.push_back({"albg502.png", EventTower().Png(false)});
    out.push_back({"BGAnime.csv", Text("BGAnime,#,#,#,#\n#,30,a,3,8\n#,34,a,3,6\n")});
    return out;
}

std::vector<TDataFile> MakeStoryCharacters() {
    std::vector<TDataFile> out;
    std::string eyes = "EyeAnime,#,#,#\n";
    for (int who = 0; who < 3; ++who) {
        for (int pose = 0; pose < 2; ++pose) {
            const int code = (who + 1) * 100 + pose + 1;
            out.push_back({Name("alchr%03d.png", code), Character(who, pose).Png(true)});
            out.push_back({Name("aleye%03d.png", code), EyeOverlay(who).Png(true)});
            eyes += Name("#,%d,", code) + std::to_string(kEyeX) + "," + std::to_string(kEyeY) + "\n";
        }
    }
    out.push_back({"alfea301.png", FlameOverlay().Png(true)});
    out.push_back({"alfea302.png", FlameOverlay().Png(true)});
    out.push_back({"EyeAnime.csv", Text(eyes)});
    out.push_back({"FeaAnime.csv", Text(Name("FeaAnime,#,#,#\n#,301,%d,", kFeaX) + std::to_string(kFeaY) +
                                        Name("\n#,302,%d,", kFeaX) + std::to_string(kFeaY) + "\n")});
    return out;
}
