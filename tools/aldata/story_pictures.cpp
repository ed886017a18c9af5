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

// A filled polygon with an ink edge (below, with the characters).
void Inked(TCanvas& c, const TPoints& pts, TRgba fill, double edge);

void Ellipse(TCanvas& c, double cx, double cy, double rx, double ry, TRgba colour) {
    c.FillShape(
        int(cx - rx) - 1, int(cy - ry) - 1, int(cx + rx) + 2, int(cy + ry) + 2,
        [=](double x, double y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1; },
        colour);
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

TRgba Darker(uint32_t colour, double f) {
    const TRgba c = Rgb(colour);
    return TRgba{uint8_t(c.r * f), uint8_t(c.g * f), uint8_t(c.b * f), 255};
}

// A two-storey wooden town house seen from the front: a tiled roof with
// its eaves and ridge, an upper window (lit or dark), a lattice front
// below with a short curtain over the door, all edged in dark ink.
void House(TCanvas& c, double x, double base, double w, double h, const TLight& l, bool lit) {
    const TRgba wall = Rgb(l.wall), roof = Rgb(l.roof), timber = Darker(l.wall, 0.45);
    const double top = base - h, mid = base - h * 0.48;
    // Walls with a darker band of timber between the floors.
    c.FillRect(int(x) - 1, int(top) - 1, int(w) + 2, int(h) + 2, kInkLine);
    c.FillRect(int(x), int(top), int(w), int(h), wall);
    c.VGradient(int(x), int(top), int(w), int(h * 0.25), Rgb(0x000000, 45), Rgb(0x000000, 0));
    c.FillRect(int(x), int(mid) - 4, int(w), 8, timber);
    for (double bx = x; bx <= x + w; bx += w / 4) c.Line(bx, top, bx, base, 2.4, timber);
    // The roof: eaves overhanging the wall, tile rows, a ridge.
    const double over = 14, rise = w * 0.26;
    const TPoints roofShape = {
        {x - over, top + 6}, {x + w * 0.18, top - rise}, {x + w * 0.82, top - rise}, {x + w + over, top + 6}};
    Inked(c, roofShape, roof, 2.2);
    for (int k = 1; k < 4; ++k) {
        const double t = k / 4.0, y = top - rise + (rise + 6) * t;
        const double left = x + w * 0.18 - (w * 0.18 + over) * t, right = x + w * 0.82 + (w * 0.18 + over) * t;
        c.Line(left, y, right, y, 1.0, Rgb(0xFFFFFF, 28));
    }
    c.Line(x + w * 0.18, top - rise, x + w * 0.82, top - rise, 3.0, Darker(l.roof, 0.6));
    c.FillRect(int(x), int(top + 6), int(w), 5, Rgb(0x000000, 60));  // the eaves' shadow
    // The upper window with its paper panes.
    const double wx = x + w * 0.28, wy = top + h * 0.14, ww = w * 0.44, wh = h * 0.24;
    c.FillRect(int(wx) - 2, int(wy) - 2, int(ww) + 4, int(wh) + 4, kInkLine);
    c.FillRect(int(wx), int(wy), int(ww), int(wh), lit ? Rgb(0xF8C070) : Darker(0x6A6478, 0.8));
    if (lit && l.lampAlpha > 60) c.RadialGlow(wx + ww / 2, wy + wh / 2, ww, Rgb(0xFFC060, 90), Rgb(0xFFC060, 0));
    for (int k = 1; k < 4; ++k) c.Line(wx + ww * k / 4, wy, wx + ww * k / 4, wy + wh, 1.2, kInkLine);
    c.Line(wx, wy + wh / 2, wx + ww, wy + wh / 2, 1.2, kInkLine);
    // The lattice front below, glowing from inside when lit.
    const double gx = x + w * 0.08, gy = mid + 8, gw = w * 0.5, gh = base - gy;
    c.FillRect(int(gx), int(gy), int(gw), int(gh), lit ? Rgb(0xC88040) : Darker(l.wall, 0.4));
    if (lit) c.VGradient(int(gx), int(gy), int(gw), int(gh), Rgb(0xF8C070, 200), Rgb(0xC88040, 0));
    for (double lx = gx + 3; lx < gx + gw; lx += 5) c.Line(lx, gy, lx, base, 1.6, timber);
    // The door with a short indigo curtain.
    const double dx = x + w * 0.64, dw = w * 0.28;
    c.FillRect(int(dx), int(gy), int(dw), int(gh), lit ? Rgb(0x8A5A34) : Darker(l.wall, 0.35));
    c.FillRect(int(dx) - 2, int(gy), int(dw) + 4, int(gh * 0.45), Rgb(0x2A3A6A));
    c.Line(dx + dw / 2, gy, dx + dw / 2, gy + gh * 0.45, 1.6, Rgb(0x1A2244));
    c.Line(x, base, x + w, base, 2.0, kInkLine);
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
    // Paving stones: rows widening towards the viewer, joints staggered.
    for (int i = 0; i < 9; ++i) {
        const double y = 336 + i * i * 1.8, half = 62 + i * 26, step = 14 + i * 6;
        c.Line(320 - half, y, 320 + half, y, 1.0, Rgb(0x2A1A24, 50));
        const double next = 336 + (i + 1) * (i + 1) * 1.8;
        for (double x = 320 - half + (i % 2) * step / 2; x < 320 + half; x += step)
            c.Line(x, y, x + (x - 320) * 0.08, next, 0.8, Rgb(0x2A1A24, 35));
    }
    const bool lit = (sub & 3) != 0;
    // Smaller houses far down the lane, then the near ones.
    House(c, 262, 334, 40, 40, l, lit);
    House(c, 340, 334, 38, 38, l, lit);
    House(c, 190, 340, 70, 70, l, lit);
    House(c, 390, 340, 66, 66, l, lit);
    House(c, 20, 400, 150, 170, l, lit);
    House(c, 470, 400, 160, 180, l, lit);
    // The bookshop's hanging sign on the left house.
    c.Line(150, 262, 178, 262, 2.0, kInkLine);
    c.FillRect(160, 264, 18, 30, kInkLine);
    c.FillRect(162, 266, 14, 26, Rgb(0xE8D8B0));
    c.TextCentred(169, 279, "\x96\x7B", 12, kInkLine);  // 本
    const int glow = l.lampAlpha;
    // Lantern light on the wet stones.
    if (lit)
        for (int i = 0; i < 4; ++i) {
            const double t = i / 3.0;
            for (double x : {180 + t * 70, 460 - t * 70}) {
                const double y = 420 - t * 60;
                // A broken, fading column of light, as on wet stone.
                for (int k = 0; k < 6; ++k) {
                    const double ry = y + k * (7 - t * 3), r = (9 - k) * (1 - t * 0.4);
                    c.RadialGlow(x + (k % 2 ? 1.5 : -1.5), ry, r, Rgb(0xFFC060, uint8_t(glow * (6 - k) / 14)),
                                 Rgb(0xFFC060, 0));
                }
            }
        }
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

// Place 40: the café "琥珀灯": plank walls, paper lanterns hanging from the
// beams, an upright piano, a counter with cups, and a round window on the
// right wall. The alpha plane is 255 in the window pane and 0 in the room,
// so rain shows only outside.
TCanvas Room(int sub, bool windowAlpha) {
    const TLight l = LightOf(sub);
    const int time = sub & 3;
    TCanvas c(640, 480);
    const double wx = 470, wy = 170, wr = 110;
    // Plank walls, warm brown, with the grain of each board.
    c.VGradient(0, 0, 640, 330, Rgb(0x9A6A48), Rgb(0x6A442E));
    for (int x = 0; x < 640; x += 32) {
        c.Line(x, 0, x, 330, 1.4, Rgb(0x3A2418, 110));
        for (int k = 0; k < 3; ++k) {
            const double gx = x + 8 + k * 8, gy = 40 + ((x * 7 + k * 53) % 200);
            c.Line(gx, gy, gx + 1, gy + 30 + k * 10, 0.8, Rgb(0x5A3A26, 60));
        }
    }
    // Through the round window, the sky and the roofs across the lane.
    TCanvas outside(640, 300);
    outside.VGradient(0, 0, 640, 300, Rgb(l.skyTop), Rgb(l.skyLow));
    outside.FillPolygon({{340, 230}, {420, 170}, {500, 220}, {580, 180}, {640, 210}, {640, 300}, {340, 300}},
                        Rgb(0x2C3A48));
    outside.FillPolygon({{360, 300}, {380, 240}, {450, 226}, {470, 300}}, Rgb(l.roof));
    outside.FillPolygon({{480, 300}, {500, 236}, {580, 230}, {600, 300}}, Rgb(l.roof));
    if (time != 0) {
        outside.FillRect(400, 262, 16, 12, Rgb(0xF8C070));
        outside.FillRect(520, 258, 14, 12, Rgb(0xF8C070));
    }
    for (int y = int(wy - wr); y <= int(wy + wr); ++y)
        for (int x = int(wx - wr); x <= int(wx + wr); ++x)
            if ((x - wx) * (x - wx) + (y - wy) * (y - wy) <= wr * wr) c.Set(x, y, outside.Get(x, y));
    c.Ring(wx, wy, wr + 6, 12, Rgb(0x4A2C1C));
    c.Ring(wx, wy, wr + 1, 2, Rgb(0xC89050));
    c.Line(wx - wr, wy, wx + wr, wy, 4, Rgb(0x4A2C1C));
    c.Line(wx, wy - wr, wx, wy + wr, 4, Rgb(0x4A2C1C));
    // Beams across the ceiling.
    c.FillRect(0, 54, 640, 16, Rgb(0x3A2418));
    c.FillRect(0, 70, 640, 3, Rgb(0xC89050, 90));
    // Shelves with jars and books on the back wall.
    for (int r = 0; r < 2; ++r) {
        const int y = 150 + r * 64;
        c.FillRect(170, y, 170, 8, Rgb(0x4A2C1C));
        for (int k = 0; k < 7; ++k) {
            const double x = 180 + k * 22;
            if ((k + r) % 3 == 0)
                c.FillRoundRect(x, y - 30, 16, 30, 5, Rgb((k % 2) ? 0xC8A060 : 0x8AA0A8, 220));
            else
                c.FillRect(int(x), y - 34 + (k % 2) * 6, 8 + (k % 3) * 3, 34 - (k % 2) * 6,
                           Rgb((k % 3 == 1)   ? 0x7A2A2A
                               : (k % 3 == 2) ? 0x2A4A6A
                                              : 0x4A6A3A));
        }
    }
    // The upright piano on the left, with a lit candle.
    c.FillRoundRect(18, 190, 150, 150, 6, Rgb(0x1A1014));
    c.FillRect(24, 196, 138, 60, Rgb(0x2A1A1E));
    c.FillRect(18, 272, 150, 14, Rgb(0x1A1014));
    c.FillRect(22, 286, 142, 10, Rgb(0xF4EEE0));
    for (int k = 0; k < 20; ++k) c.Line(22 + k * 7.1, 286, 22 + k * 7.1, 296, 0.8, Rgb(0x2A1A1E));
    for (int k = 0; k < 20; ++k)
        if (k % 7 != 2 && k % 7 != 6) c.FillRect(int(26 + k * 7.1), 286, 4, 6, Rgb(0x1A1014));
    c.FillRect(132, 176, 8, 16, Rgb(0xF8F0E0));
    // The counter in front, with a teapot and cups.
    c.VGradient(0, 330, 640, 150, Rgb(0x7A5238), Rgb(0x3A2418));
    for (int y = 340; y < 480; y += 18) c.Line(0, y, 640, y, 1, Rgb(0x2A1810, 90));
    c.FillRect(180, 300, 460, 16, Rgb(0x5A3422));
    c.FillRect(180, 316, 460, 30, Rgb(0x4A2C1C));
    c.FillRect(180, 300, 460, 3, Rgb(0xC89050, 120));
    Ellipse(c, 560, 288, 22, 16, Rgb(0x3A4A5A));
    c.FillRect(552, 268, 16, 6, Rgb(0x3A4A5A));
    for (int k = 0; k < 3; ++k) {
        c.FillRoundRect(220 + k * 34, 286, 18, 14, 4, Rgb(0xF0E8D8));
        Ellipse(c, 229 + k * 34, 300, 14, 3, Rgb(0xE0D8C8));
    }
    // Evening and night: the room darkens away from the lanterns.
    const int dark = time == 2 ? 110 : time == 1 ? 55 : sub >= 4 ? 30 : 0;
    if (dark)
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if ((x - wx) * (x - wx) + (y - wy) * (y - wy) > wr * wr) c.Blend(x, y, Rgb(0x140C1C, uint8_t(dark)));
    // The candle on the piano and the lanterns under the beams.
    const int glow = time == 0 ? 70 : time == 3 ? 90 : 150 + dark / 2;
    c.RadialGlow(136, 172, 30, Rgb(0xFFD080, uint8_t(glow)), Rgb(0xFFB050, 0));
    Ellipse(c, 136, 170, 2.5, 5, Rgb(0xFFF0B0));
    const double lanterns[4][3] = {{90, 118, 22}, {220, 112, 20}, {320, 122, 18}, {612, 116, 16}};
    for (const auto& p : lanterns) {
        c.Line(p[0], 70, p[0], p[1] - p[2] * 1.4, 1.4, Rgb(0x2A1A14));
        Lantern(c, p[0], p[1], p[2], glow);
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
    for (int i = 0; i < 40; ++i) c.FillCircle((i * 173) % 640, (i * 61) % 260, 0.6 + (i % 3) * 0.3, Rgb(0xFFF8E0, 120));
    // Far hills, then the river that mirrors the lanterns.
    c.FillPolygon(
        {{0, 360}, {90, 330}, {200, 352}, {320, 318}, {450, 350}, {560, 326}, {640, 344}, {640, 372}, {0, 372}},
        Rgb(0x1E1830));
    c.VGradient(0, 372, 640, 108, Rgb(0x3A2848), Rgb(0x0E0C1C));
    for (int i = 0; i < 26; ++i) {
        const double x = 40 + (i * 211) % 560, y = 50 + (i * 131) % 250, r = 5 + i % 9;
        Lantern(c, x, y, r, 120);
        // Its reflection: a soft broken column on the water.
        for (int k = 0; k < 4; ++k)
            c.RadialGlow(x + (k % 2 ? 2 : -2), 384 + (y / 300) * 40 + k * 7, r * 0.8,
                         Rgb(0xFFB050, uint8_t(60 - k * 12)), Rgb(0xFFB050, 0));
    }
    // The near bank: a grandmother and a small girl letting a lantern go.
    c.FillPolygon({{0, 440}, {160, 424}, {330, 436}, {480, 430}, {640, 444}, {640, 480}, {0, 480}}, Rgb(0x0C0A14));
    const TRgba figure = Rgb(0x0C0A14);
    Ellipse(c, 250, 360, 11, 12, figure);
    c.FillPolygon({{236, 370}, {264, 370}, {276, 432}, {226, 432}}, figure);
    c.Line(262, 384, 282, 362, 6, figure);
    Ellipse(c, 296, 386, 8, 9, figure);
    c.FillPolygon({{287, 394}, {305, 394}, {312, 434}, {282, 434}}, figure);
    c.Line(302, 400, 310, 372, 5, figure);
    Lantern(c, 296, 340, 9, 200);
    return c;
}

TCanvas EventPanorama() {
    TCanvas c(1280, 480);
    c.VGradient(0, 0, 1280, 330, Rgb(0x2A2450), Rgb(0xF08C58));
    c.VGradient(0, 330, 1280, 150, Rgb(0x5A4038), Rgb(0x1A1418));
    const TLight l = LightOf(1);
    for (int i = 0; i < 9; ++i) House(c, 10 + i * 142, 400, 120, 150 + (i % 3) * 20, l, true);
    for (int i = 0; i < 30; ++i) Lantern(c, 20 + i * 42.0, 120 + 20 * std::sin(i * 0.7), 12, 150);
    // Festival stalls in front of the houses: striped awnings over lit
    // counters, and the crowd's dark shapes wandering between them.
    for (int i = 0; i < 7; ++i) {
        const double x = 70 + i * 180, top = 360, w = 110;
        c.FillRect(int(x) + 6, int(top), 4, 70, kInkLine);
        c.FillRect(int(x + w) - 10, int(top), 4, 70, kInkLine);
        c.FillRect(int(x), int(top) + 40, int(w), 34, Rgb(0x5A3422));
        c.VGradient(int(x) + 4, int(top) + 26, int(w) - 8, 16, Rgb(0xFFD080, 230), Rgb(0xF08C3A, 200));
        for (int k = 0; k < 5; ++k) c.FillCircle(x + 14 + k * 21, top + 34, 5, Rgb(i % 2 ? 0xF8E0B0 : 0xE86A4A));
        Inked(c, {{x - 8, top + 4}, {x + 6, top - 18}, {x + w - 6, top - 18}, {x + w + 8, top + 4}}, Rgb(0xF4ECE0),
              2.0);
        for (int k = 0; k < 6; ++k) {
            const double a = x - 8 + k * (w + 16) / 6.0, b = x + 6 + k * (w - 12) / 6.0;
            const double wa = (w + 16) / 12.0, wb = (w - 12) / 12.0;
            c.FillPolygon({{a, top + 4}, {b, top - 18}, {b + wb, top - 18}, {a + wa, top + 4}},
                          Rgb(i % 3 == 1 ? 0x3A5A9A : 0xC8403A));
        }
        c.RadialGlow(x + w / 2, top + 34, 80, Rgb(0xFFB050, 70), Rgb(0xFFB050, 0));
    }
    for (int i = 0; i < 22; ++i) {
        const double x = 30 + i * 57 + (i % 3) * 9, base = 470 - (i % 2) * 6, h = 58 + (i * 7) % 16;
        const TRgba shade = Rgb(0x1A1220, 230);
        Ellipse(c, x, base - h + 8, 8, 9, shade);
        c.FillRoundRect(x - 11, base - h + 15, 22, h - 15, 8, shade);
        if (i % 4 == 1) Lantern(c, x + 14, base - h + 30, 6, 140);  // a child's lantern on a stick
    }
    return c;
}

TCanvas EventTower() {
    TCanvas c(640, 960);
    c.VGradient(0, 0, 640, 960, Rgb(0x080C24), Rgb(0x3A2C4C));
    for (int i = 0; i < 90; ++i) c.FillCircle((i * 137) % 640, (i * 89) % 700, 0.6 + (i % 3) * 0.4, Rgb(0xFFF8E0, 150));
    c.RadialGlow(520, 130, 90, Rgb(0xE8ECFF, 60), Rgb(0xE8ECFF, 0));
    c.FillCircle(520, 130, 30, Rgb(0xF4F0E0));
    c.FillCircle(532, 124, 27, Rgb(0x0E1230));  // a crescent
    // The spire with its rings.
    c.Line(320, 40, 320, 150, 4, kInkLine);
    for (int k = 0; k < 6; ++k) c.Line(310, 70 + k * 12, 330, 70 + k * 12, 3, Rgb(0xC89050));
    c.FillCircle(320, 40, 6, Rgb(0xF0C060));
    // Six tiers, widening downwards: a wall with lit windows under an
    // upswept roof, lanterns hanging from the eaves.
    for (int t = 0; t < 6; ++t) {
        const double y = 150 + t * 120, w = 110 + t * 34, body = w * 0.72;
        c.FillRect(int(320 - body / 2) - 2, int(y + 18), int(body) + 4, 104, kInkLine);
        c.VGradient(int(320 - body / 2), int(y + 20), int(body), 100, Rgb(0x6A2E2A), Rgb(0x3A1A1E));
        const int windows = 2 + t / 2;
        for (int k = 0; k < windows; ++k) {
            const double wx = 320 - body / 2 + (k + 0.5) * body / windows - 9;
            c.RadialGlow(wx + 9, y + 66, 26, Rgb(0xFFB050, 90), Rgb(0xFFB050, 0));
            c.FillRect(int(wx), int(y + 50), 18, 30, Rgb(0xF8C070));
            c.Line(wx + 9, y + 50, wx + 9, y + 80, 1.2, kInkLine);
        }
        const double half = w / 2 + 26;
        Inked(c,
              {{320 - half - 14, y + 14},
               {320 - half + 10, y + 26},
               {320 + half - 10, y + 26},
               {320 + half + 14, y + 14},
               {320 + w * 0.22, y - 14},
               {320 - w * 0.22, y - 14}},
              Rgb(0x2A2C3E), 2.2);
        c.Line(320 - half + 4, y + 18, 320 + half - 4, y + 18, 1.2, Rgb(0xFFFFFF, 40));
        for (int side = -1; side <= 1; side += 2) {
            c.Line(320 + side * (half + 8), y + 16, 320 + side * (half + 8), y + 34, 1.2, kInkLine);
            Lantern(c, 320 + side * (half + 8), y + 44, 11, 170);
        }
    }
    // The ground, and the town's roofs at the foot, their windows lit.
    c.VGradient(0, 870, 640, 90, Rgb(0x2A2030), Rgb(0x100C14));
    const TLight l = LightOf(2);
    for (int i = 0; i < 5; ++i) {
        const double x = -30 + i * 150 + (i % 2) * 20;
        if (i == 2) continue;  // the tower's own foot
        House(c, x, 956, 120, 90 + (i % 2) * 14, l, true);
    }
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

TCanvas StoryPlacePicture(int number) {
    const int place = number / 10 * 10, sub = number % 10;
    if (place == 20) return Lane(sub);
    if (place == 30) return River(sub, -1);
    if (place == 40) return Room(sub, false);
    return TownMap(sub);
}

TCanvas StoryEventPicture(int number) {
    return number == 501 ? EventPanorama() : number == 502 ? EventTower() : EventSky();
}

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
