// The stage of the performance songs: the backgrounds of each song's two
// scenes (and the frames of its background animation), the four musicians
// of the lantern troupe as cel pictures, and the songs' title cards.
//
// The troupe: Akari, a paper-lantern spirit with a little bell; Tama, a
// ginger cat with a festival drum; Kon, a fox with a bamboo flute; Pon, a
// tanuki with small cymbals. Each has a play loop on the beat and a walk
// (sheets of 64 x 96 cels described by cel description files, timed in
// beats), and three simple clips of 64 x 96 cels stacked downwards: a jump
// for phrase ends, a bow, and a start for the error clip.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"

namespace {

using TPoints = std::vector<std::pair<double, double>>;
constexpr double kPi = std::numbers::pi;

const TRgba kInkLine = Rgb(0x2A1A24);

// ---- drawing helpers ----

void Ellipse(TCanvas& c, double cx, double cy, double rx, double ry, TRgba colour, double angle = 0) {
    const double ca = std::cos(angle), sa = std::sin(angle), r = std::max(rx, ry);
    c.FillShape(int(cx - r) - 1, int(cy - r) - 1, int(cx + r) + 1, int(cy + r) + 1,
                [=](double x, double y) {
                    const double dx = x - cx, dy = y - cy;
                    const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                    return (u * u) / (rx * rx) + (v * v) / (ry * ry) <= 1.0;
                },
                colour);
}

// An ellipse with a dark outline round it.
void InkEllipse(TCanvas& c, double cx, double cy, double rx, double ry, TRgba fill, double angle = 0) {
    Ellipse(c, cx, cy, rx + 1.4, ry + 1.4, kInkLine, angle);
    Ellipse(c, cx, cy, rx, ry, fill, angle);
}

void InkPolygon(TCanvas& c, const TPoints& pts, TRgba fill) {
    // The outline: the polygon drawn a little larger round its centre.
    double mx = 0, my = 0;
    for (auto& p : pts) mx += p.first, my += p.second;
    mx /= pts.size(), my /= pts.size();
    TPoints grown;
    for (auto& p : pts) {
        const double dx = p.first - mx, dy = p.second - my, d = std::max(1e-6, std::hypot(dx, dy));
        grown.push_back({p.first + dx / d * 1.6, p.second + dy / d * 1.6});
    }
    c.FillPolygon(grown, kInkLine);
    c.FillPolygon(pts, fill);
}

// A limb from (x0, y0) to (x1, y1) with a round paw at its end.
void Limb(TCanvas& c, double x0, double y0, double x1, double y1, double r, TRgba fill) {
    c.Line(x0, y0, x1, y1, 2 * r + 2.8, kInkLine);
    c.FillCircle(x1, y1, r + 2.2, kInkLine);
    c.Line(x0, y0, x1, y1, 2 * r, fill);
    c.FillCircle(x1, y1, r + 0.8, fill);
}

// A stroke along a smooth path, with an outline.
void InkStroke(TCanvas& c, const std::vector<TStrokePoint>& control, TRgba fill, TRgba tip = {0, 0, 0, 0},
               double tipFrom = 1.0) {
    const std::vector<TStrokePoint> path = SmoothPath(control, 8);
    c.Paint(StrokeCoverage(c.Width(), c.Height(), path, 1.4), [](int, int) { return kInkLine; });
    const std::vector<uint8_t> body = StrokeCoverage(c.Width(), c.Height(), path);
    if (tip.a == 0) {
        c.Paint(body, [&](int, int) { return fill; });
        return;
    }
    // The last part of the stroke in the tip colour (a fox's white tail end).
    const std::vector<TStrokePoint> tipPath(path.begin() + long(path.size() * tipFrom), path.end());
    c.Paint(body, [&](int, int) { return fill; });
    c.Paint(StrokeCoverage(c.Width(), c.Height(), tipPath), [&](int, int) { return tip; });
}

// A paper lantern: glow (halo times its size; 0 none), body, ribs, caps; lit 0..1.
void PaperLantern(TCanvas& c, double cx, double cy, double rx, double ry, double lit, TRgba body = Rgb(0xF29A3A),
                  double halo = 3.2) {
    if (lit > 0 && halo > 0)
        c.RadialGlow(cx, cy, std::max(rx, ry) * halo, Rgb(0xFFB050, uint8_t(110 * lit)), Rgb(0xFFB050, 0));
    Ellipse(c, cx, cy, rx, ry, Mix(Rgb(0x4A3040), body, 0.3 + 0.7 * lit));
    if (lit > 0)
        c.RadialGlow(cx - rx * 0.15, cy - ry * 0.1, std::max(rx, ry) * 0.85,
                     Mix(body, Rgb(0xFFF0C8), 0.35 + 0.5 * lit), Rgb(0xFFF0C8, 0));
    for (int i = -2; i <= 2; ++i) {
        const double y = cy + i * ry * 0.33;
        const double half = rx * std::sqrt(std::max(0.0, 1.0 - (i * 0.33) * (i * 0.33)));
        c.Line(cx - half + 0.8, y, cx + half - 0.8, y, std::max(0.6, rx / 14), Rgb(0xB8642A, 130));
    }
    c.FillRoundRect(cx - rx * 0.45, cy - ry - std::max(1.5, ry * 0.12), rx * 0.9, std::max(2.0, ry * 0.22), 1,
                    Rgb(0x3A2418));
    c.FillRoundRect(cx - rx * 0.45, cy + ry - std::max(1.0, ry * 0.08), rx * 0.9, std::max(2.0, ry * 0.22), 1,
                    Rgb(0x3A2418));
}

// A small musical note glyph (a quaver), for the flute's tune.
void NoteGlyph(TCanvas& c, double x, double y, double s, TRgba colour) {
    Ellipse(c, x, y, 2.6 * s, 1.9 * s, colour, -0.4);
    c.Line(x + 2.2 * s, y - 0.5 * s, x + 2.2 * s, y - 9 * s, 1.1 * s, colour);
    c.Line(x + 2.2 * s, y - 9 * s, x + 5.5 * s, y - 6 * s, 1.1 * s, colour);
}

// ---- the troupe ----

enum TEyes { eyOpen, eyHappy, eyDizzy, eyStartled };

struct TPose {
    double dy = 0;       // body and head up (-) or down (+)
    double squash = 1;   // body height factor
    double lean = 0;     // head sideways
    double bow = 0;      // 0 upright .. 1 deep bow
    double pawLx = 20, pawLy = 74, pawRx = 44, pawRy = 74;  // paw positions (before dy)
    double footL = 0, footR = 0;  // foot lift
    TEyes eyes = eyOpen;
    bool mouthOpen = false;
    bool worried = false;  // a wavy mouth and a sweat drop
    bool mark = false;     // "!" over the head
    int prop = 0;          // instrument state: 0 rest, 1 struck / played, 2 raised
    double glow = 0.8;     // the lantern spirit's light
};

struct TSpecies {
    uint32_t fur, dark, belly;
    int ears;  // 0 cat, 1 fox, 2 tanuki
    uint32_t coat;  // festival coat (0: none)
};

const TSpecies kCat = {0xF2B070, 0xC8743A, 0xFFF0DC, 0, 0x2A3A7A};
const TSpecies kFox = {0xEE8A40, 0xB85A24, 0xFFF4E4, 1, 0};
const TSpecies kTanuki = {0xA88462, 0x4A3428, 0xEAD8B4, 2, 0x7A2A3A};

void Face(TCanvas& c, double hx, double hy, const TPose& p) {
    const TRgba ink = kInkLine;
    for (int side = -1; side <= 1; side += 2) {
        const double ex = hx + side * 6.2, ey = hy + 1;
        switch (p.eyes) {
            case eyOpen:
                Ellipse(c, ex, ey, 2.2, 3.0, ink);
                c.FillCircle(ex - 0.6, ey - 1.2, 0.9, Rgb(0xFFFFFF));
                break;
            case eyHappy:
                c.Line(ex - 2.6, ey + 1, ex, ey - 1.6, 1.3, ink);
                c.Line(ex, ey - 1.6, ex + 2.6, ey + 1, 1.3, ink);
                break;
            case eyDizzy:
                c.Ring(ex, ey, 2.4, 1.0, ink);
                c.FillCircle(ex + 0.6 * side, ey - 0.4, 0.9, ink);
                break;
            case eyStartled:
                c.FillCircle(ex, ey, 3.4, ink);
                c.FillCircle(ex, ey, 2.6, Rgb(0xFFFFFF));
                c.FillCircle(ex, ey + 0.3, 1.0, ink);
                break;
        }
        Ellipse(c, hx + side * 9.5, hy + 5.5, 2.8, 1.6, Rgb(0xF07890, 120));
    }
    const double my = hy + 7;
    if (p.mouthOpen) {
        Ellipse(c, hx, my + 0.6, 2.2, 2.0, Rgb(0x8A2A34));
    } else if (p.worried) {
        for (int i = 0; i < 3; ++i) c.Line(hx - 3 + 2 * i, my + (i % 2 ? -0.6 : 0.6), hx - 1 + 2 * i,
                                             my + (i % 2 ? 0.6 : -0.6), 0.9, ink);
    } else {
        c.Line(hx - 2.6, my - 0.6, hx - 1.3, my + 0.6, 0.9, ink);
        c.Line(hx - 1.3, my + 0.6, hx, my - 0.4, 0.9, ink);
        c.Line(hx, my - 0.4, hx + 1.3, my + 0.6, 0.9, ink);
        c.Line(hx + 1.3, my + 0.6, hx + 2.6, my - 0.6, 0.9, ink);
    }
    if (p.worried) {
        Ellipse(c, hx + 14, hy - 6, 1.8, 2.6, Rgb(0xA8D8F8, 220));
        c.FillCircle(hx + 13.6, hy - 6.8, 0.6, Rgb(0xFFFFFF));
    }
}

void Mark(TCanvas& c, double x, double y) {
    c.FillRoundRect(x - 2.2, y, 4.4, 9, 2, kInkLine);
    c.FillRoundRect(x - 1.3, y + 0.8, 2.6, 7.4, 1.2, Rgb(0xFFE060));
    c.FillCircle(x, y + 12, 2.2, kInkLine);
    c.FillCircle(x, y + 12, 1.4, Rgb(0xFFE060));
}

// Where the body and head of a creature are in a pose.
struct TFrame {
    double bodyX, bodyY, bodyRx, bodyRy, headX, headY;
};

TFrame Place(const TPose& p) {
    TFrame f;
    f.bodyRx = 13;
    f.bodyRy = 14 * p.squash;
    f.bodyX = 32 + p.bow * 3;
    f.bodyY = 87 - f.bodyRy + p.dy;
    f.headX = 32 + p.lean + p.bow * 9;
    f.headY = f.bodyY - f.bodyRy - 9 + p.bow * 12;
    return f;
}

void Creature(TCanvas& c, const TSpecies& s, const TPose& p, int instrument) {
    const TFrame f = Place(p);
    const TRgba fur = Rgb(s.fur), dark = Rgb(s.dark), belly = Rgb(s.belly);
    // Tail behind everything.
    if (s.ears == 0)
        InkStroke(c, {{f.bodyX + 10, f.bodyY + 8, 2.4}, {f.bodyX + 20, f.bodyY + 2, 2.4}, {f.bodyX + 22, f.bodyY - 10, 2.2},
                      {f.bodyX + 18, f.bodyY - 16, 2.0}},
                  fur);
    else if (s.ears == 1)
        InkStroke(c, {{f.bodyX + 8, f.bodyY + 8, 4.0}, {f.bodyX + 20, f.bodyY + 2, 6.5}, {f.bodyX + 25, f.bodyY - 10, 6.0},
                      {f.bodyX + 21, f.bodyY - 21, 3.0}},
                  fur, belly, 0.7);
    else
        InkStroke(c, {{f.bodyX - 8, f.bodyY + 8, 4.5}, {f.bodyX - 19, f.bodyY + 4, 6.0}, {f.bodyX - 24, f.bodyY - 6, 5.5},
                      {f.bodyX - 22, f.bodyY - 14, 3.5}},
                  fur, dark, 0.75);
    // Feet and body.
    InkEllipse(c, 25, 90 - p.footL * 5, 5.5, 3.2, dark);
    InkEllipse(c, 39, 90 - p.footR * 5, 5.5, 3.2, dark);
    InkEllipse(c, f.bodyX, f.bodyY, f.bodyRx, f.bodyRy, fur);
    Ellipse(c, f.bodyX, f.bodyY + 3, f.bodyRx * 0.6, f.bodyRy * 0.7, belly);
    if (s.coat) {
        // A short festival coat, open at the front with a white collar band.
        const TRgba coat = Rgb(s.coat);
        TCanvas mask(c.Width(), c.Height());
        Ellipse(mask, f.bodyX, f.bodyY, f.bodyRx, f.bodyRy, Rgb(0xFFFFFF));
        for (int y = 0; y < c.Height(); ++y)
            for (int x = 0; x < c.Width(); ++x) {
                const uint8_t a = mask.Get(x, y).a;
                if (!a || y > f.bodyY + f.bodyRy * 0.55) continue;
                const double dx = std::abs(x + 0.5 - f.bodyX);
                if (dx < 3.5 + (y - (f.bodyY - f.bodyRy)) * 0.15) continue;
                const bool band = dx < 6.0 + (y - (f.bodyY - f.bodyRy)) * 0.15;
                c.Blend(x, y, band ? Rgb(0xF4F0E8) : coat, a);
            }
        for (int k = 0; k < 3; ++k)
            c.FillCircle(f.bodyX - 9 + 3 * k, f.bodyY + 1 + (k % 2) * 3, 0.9, Rgb(0xF4F0E8, 200));
    }
    // The cat's drum stands in front of the body.
    if (instrument == 0) {
        const double dx = f.bodyX, dy = f.bodyY + 6;
        c.FillRoundRect(dx - 14.4, dy - 1.4, 28.8, 15.8, 4, kInkLine);
        c.FillRoundRect(dx - 13, dy, 26, 13, 3, Rgb(0xA8342A));
        for (int k = 0; k < 5; ++k) c.Line(dx - 11 + 5.5 * k, dy + 1, dx - 8.5 + 5.5 * k, dy + 12, 0.8, Rgb(0xF4E0B0, 200));
        InkEllipse(c, dx, dy, 13, 3.4, Rgb(0xF4E4C0));
    }
    // Head, ears, face.
    const double hx = f.headX, hy = f.headY;
    if (s.ears == 0) {
        for (int side = -1; side <= 1; side += 2) {
            InkPolygon(c, {{hx + side * 4, hy - 12}, {hx + side * 14, hy - 6}, {hx + side * 13, hy - 20}}, fur);
            c.FillPolygon({{hx + side * 7, hy - 11}, {hx + side * 12, hy - 8}, {hx + side * 12, hy - 16}}, Rgb(0xF4A0A8));
        }
    } else if (s.ears == 1) {
        for (int side = -1; side <= 1; side += 2) {
            InkPolygon(c, {{hx + side * 3, hy - 12}, {hx + side * 14, hy - 5}, {hx + side * 12, hy - 24}}, fur);
            c.FillPolygon({{hx + side * 6, hy - 11}, {hx + side * 12, hy - 7}, {hx + side * 11.5, hy - 19}}, Rgb(0x4A2A2A));
        }
    } else {
        for (int side = -1; side <= 1; side += 2) {
            InkEllipse(c, hx + side * 11, hy - 12, 4.6, 4.2, dark);
            c.FillCircle(hx + side * 11, hy - 11.5, 2.0, Rgb(0x6A4A3A));
        }
    }
    InkEllipse(c, hx, hy, 16, 14.5, fur);
    if (s.ears == 0) {
        for (int k = -1; k <= 1; ++k) c.Line(hx + k * 4, hy - 14, hx + k * 3.4, hy - 9.5, 1.6, dark);
        Ellipse(c, hx, hy + 6, 7, 4.6, belly);
    } else if (s.ears == 1) {
        c.FillPolygon({{hx - 15, hy + 1}, {hx, hy + 13}, {hx + 15, hy + 1}, {hx + 8, hy + 10}, {hx - 8, hy + 10}}, belly);
        Ellipse(c, hx, hy + 6, 8, 5.5, belly);
    } else {
        for (int side = -1; side <= 1; side += 2) Ellipse(c, hx + side * 6.5, hy + 2, 5.2, 4.2, dark, side * 0.4);
        Ellipse(c, hx, hy + 7, 6.5, 4.4, belly);
    }
    Face(c, hx, hy, p);
    c.FillCircle(hx, hy + 4.6, 1.4, Rgb(0x4A2A2A));
    if (s.ears == 0) {
        // A headband for the drummer.
        c.Line(hx - 15, hy - 7.5, hx + 15, hy - 7.5, 3.0, Rgb(0xF4F0E8));
        c.Line(hx + 14, hy - 7.5, hx + 19, hy - 11, 2.0, Rgb(0xF4F0E8));
        c.Line(hx + 14, hy - 7.5, hx + 20, hy - 5, 2.0, Rgb(0xF4F0E8));
    }
    if (s.ears == 1) {
        // The fox's red scarf.
        c.Line(f.bodyX - 11, f.bodyY - f.bodyRy + 3, f.bodyX + 11, f.bodyY - f.bodyRy + 3, 4.4, Rgb(0xC83A3A));
        c.Line(f.bodyX - 8, f.bodyY - f.bodyRy + 4, f.bodyX - 12, f.bodyY - f.bodyRy + 12, 3.0, Rgb(0xC83A3A));
    }
    // Instruments held, then the paws over them.
    const double py = p.dy;
    const double sx = f.bodyX, sy = f.bodyY - f.bodyRy * 0.35;
    if (instrument == 1) {
        // The flute, level at the mouth, reaching right.
        const double fy = hy + 8;
        c.Line(hx - 4, fy, hx + 24, fy - 2, 3.8, kInkLine);
        c.Line(hx - 3, fy, hx + 23, fy - 2, 2.4, Rgb(0xD8B870));
        for (int k = 0; k < 4; ++k) c.FillCircle(hx + 6 + 4.5 * k, fy - 0.4 - 0.3 * k, 0.7, Rgb(0x5A3A20));
        Limb(c, sx - 9, sy, hx + 3, fy + 1.5, 2.8, fur);
        Limb(c, sx + 9, sy, hx + 14, fy + 1, 2.8, fur);
        if (p.prop == 1) {
            NoteGlyph(c, hx + 24, hy - 6, 1.0, Rgb(0xFFE6A8));
            NoteGlyph(c, hx + 18, hy - 16, 0.8, Rgb(0xFFD890, 200));
        }
        return;
    }
    Limb(c, sx - 9, sy, p.pawLx + p.bow * 6, p.pawLy + py + p.bow * 4, 2.8, fur);
    Limb(c, sx + 9, sy, p.pawRx + p.bow * 6, p.pawRy + py + p.bow * 4, 2.8, fur);
    if (instrument == 0) {
        // Drumsticks: a low paw strikes the drum head, a raised one points up and out.
        const double headY = f.bodyY + 6;
        for (int side = -1; side <= 1; side += 2) {
            const double x = side < 0 ? p.pawLx + p.bow * 6 : p.pawRx + p.bow * 6;
            const double y = (side < 0 ? p.pawLy : p.pawRy) + py + p.bow * 4;
            double ex, ey;
            if (y > headY - 10 && p.bow == 0) {
                ex = f.bodyX + side * 4, ey = headY;
            } else {
                const double ang = std::atan2(y - sy, x - sx);
                ex = x + std::cos(ang) * 11, ey = y + std::sin(ang) * 11;
            }
            c.Line(x, y, ex, ey, 3.2, kInkLine);
            c.Line(x, y, ex, ey, 1.8, Rgb(0xF0D8A8));
            if (p.prop == 1 && ey == headY)
                for (int k = 0; k < 3; ++k) {
                    const double a = -kPi / 2 + (k - 1) * 0.7;
                    c.Line(ex + std::cos(a) * 3, ey - 1 + std::sin(a) * 3, ex + std::cos(a) * 7, ey - 1 + std::sin(a) * 7,
                           1.2, Rgb(0xFFE68A, 230));
                }
        }
    } else if (instrument == 2) {
        // Cymbals: discs in the paws, a flash when they meet.
        for (int side = -1; side <= 1; side += 2) {
            const double x = side < 0 ? p.pawLx + p.bow * 6 : p.pawRx + p.bow * 6;
            const double y = (side < 0 ? p.pawLy : p.pawRy) + py + p.bow * 4;
            InkEllipse(c, x + side * 1.5, y, 2.6, 7.5, Rgb(0xF0C048));
            Ellipse(c, x + side * 1.2, y - 2, 1.0, 3.2, Rgb(0xFFF0B0));
        }
        if (p.prop == 1) {
            const double x = (p.pawLx + p.pawRx) / 2, y = (p.pawLy + p.pawRy) / 2 + py;
            for (int k = 0; k < 8; ++k) {
                const double a = k * kPi / 4;
                c.Line(x + std::cos(a) * 9, y + std::sin(a) * 9, x + std::cos(a) * 14, y + std::sin(a) * 14, 1.4,
                       Rgb(0xFFE68A, 220));
            }
        }
    }
    if (p.mark) Mark(c, hx + 12, std::max(1.0, hy - 34));
}

// Akari, the lantern spirit: the lantern is its body and face.
void LanternSpirit(TCanvas& c, const TPose& p) {
    const double cx = 32 + p.lean * 0.5 + p.bow * 6, cy = 56 + p.dy + p.bow * 8;
    const double rx = 17, ry = 19 * p.squash;
    // Legs and feet under the lantern.
    c.Line(27, cy + ry, 25, 88 - p.footL * 5, 3.6, kInkLine);
    c.Line(37, cy + ry, 39, 88 - p.footR * 5, 3.6, kInkLine);
    InkEllipse(c, 24, 90 - p.footL * 5, 4.6, 2.8, Rgb(0x3A2418));
    InkEllipse(c, 40, 90 - p.footR * 5, 4.6, 2.8, Rgb(0x3A2418));
    // Handle ring and string.
    c.Ring(cx, cy - ry - 8, 3.2, 1.6, Rgb(0x3A2418));
    // Glow, body.
    c.RadialGlow(cx, cy, 29, Rgb(0xFFB050, uint8_t(90 * p.glow)), Rgb(0xFFB050, 0));  // fades inside the cel
    Ellipse(c, cx, cy, rx + 1.4, ry + 1.4, kInkLine);
    PaperLantern(c, cx, cy, rx, ry, p.glow, Rgb(0xF28A3A), 0);
    c.FillRoundRect(cx - 9, cy - ry - 4, 18, 5, 2, kInkLine);
    c.FillRoundRect(cx - 8, cy - ry - 3.4, 16, 3.8, 1.5, Rgb(0x5A3420));
    c.FillRoundRect(cx - 9, cy + ry - 1, 18, 5, 2, kInkLine);
    c.FillRoundRect(cx - 8, cy + ry - 0.4, 16, 3.8, 1.5, Rgb(0x5A3420));
    Face(c, cx + p.lean * 0.5, cy + 1, p);
    // Arms, one ringing a little bell on a stick.
    const double sy = cy + 4;
    c.Line(cx - rx + 1, sy, p.pawLx, p.pawLy + p.dy - 14, 2.6, kInkLine);
    c.Line(cx + rx - 1, sy, p.pawRx, p.pawRy + p.dy - 14, 2.6, kInkLine);
    c.FillCircle(p.pawLx, p.pawLy + p.dy - 14, 2.4, kInkLine);
    c.FillCircle(p.pawRx, p.pawRy + p.dy - 14, 2.4, kInkLine);
    const double bx = p.pawRx, by = p.pawRy + p.dy - 14;
    c.Line(bx, by, bx + 3, by - 9, 1.4, Rgb(0x8A5A30));
    InkEllipse(c, bx + 3.5, by - 12, 3.4, 3.4, Rgb(0xF6C848));
    c.FillCircle(bx + 2.6, by - 13, 1.0, Rgb(0xFFF4C0));
    if (p.prop == 1)
        for (int k = 0; k < 3; ++k) {
            const double a = -kPi / 2 + (k - 1) * 0.6;
            c.Line(bx + 3.5 + std::cos(a) * 6, by - 12 + std::sin(a) * 6, bx + 3.5 + std::cos(a) * 9,
                   by - 12 + std::sin(a) * 9, 1.2, Rgb(0xFFE68A, 220));
        }
    if (p.mark) Mark(c, cx + 14, std::max(1.0, cy - ry - 26));
}

enum TMember { tmAkari, tmTama, tmKon, tmPon };

TCanvas Cel(TMember who, const TPose& p) {
    TCanvas c(64, 96);
    switch (who) {
        case tmAkari: LanternSpirit(c, p); break;
        case tmTama: Creature(c, kCat, p, 0); break;
        case tmKon: Creature(c, kFox, p, 1); break;
        case tmPon: Creature(c, kTanuki, p, 2); break;
    }
    return c;
}

// Paws at rest for each member, and where they go when the instrument sounds.
TPose Rest(TMember who) {
    TPose p;
    switch (who) {
        case tmAkari: p.pawLx = 12, p.pawLy = 80, p.pawRx = 52, p.pawRy = 76; break;
        case tmTama: p.pawLx = 20, p.pawLy = 60, p.pawRx = 44, p.pawRy = 60; break;
        case tmKon: break;
        case tmPon: p.pawLx = 14, p.pawLy = 70, p.pawRx = 50, p.pawRy = 70; break;
    }
    return p;
}

// The play loop: four cels of half a beat, the instrument sounding on the
// first and third (on the beats).
std::vector<TPose> PlayPoses(TMember who) {
    std::vector<TPose> out;
    for (int k = 0; k < 4; ++k) {
        TPose p = Rest(who);
        const bool beat = k % 2 == 0;
        const int side = k < 2 ? -1 : 1;
        p.dy = beat ? 1.5 : -1.5;
        p.squash = beat ? 0.95 : 1.03;
        p.prop = beat ? 1 : 0;
        switch (who) {
            case tmAkari:
                p.lean = side * 2;
                p.pawRy = beat ? 70 : 80;
                p.pawLy = beat ? 82 : 76;
                p.glow = beat ? 1.0 : 0.75;
                p.eyes = beat ? eyHappy : eyOpen;
                break;
            case tmTama:
                // Strike with one stick on the beat, the other raised.
                if (side < 0) {
                    p.pawLx = beat ? 24 : 18, p.pawLy = beat ? 74 : 56;
                    p.pawRx = 46, p.pawRy = beat ? 56 : 62;
                } else {
                    p.pawRx = beat ? 40 : 46, p.pawRy = beat ? 74 : 56;
                    p.pawLx = 18, p.pawLy = beat ? 56 : 62;
                }
                p.mouthOpen = beat;
                break;
            case tmKon:
                p.lean = side * 2.5;
                p.eyes = eyHappy;
                break;
            case tmPon:
                // Cymbals apart on the off-beat, together on the beat.
                p.pawLx = beat ? 27 : 13, p.pawRx = beat ? 37 : 51;
                p.pawLy = p.pawRy = beat ? 66 : 70;
                p.eyes = beat ? eyHappy : eyOpen;
                p.mouthOpen = !beat;
                break;
        }
        out.push_back(p);
    }
    return out;
}

std::vector<TPose> WalkPoses(TMember who) {
    std::vector<TPose> out;
    for (int k = 0; k < 4; ++k) {
        TPose p = Rest(who);
        p.footL = k == 1 ? 1 : 0;
        p.footR = k == 3 ? 1 : 0;
        p.dy = (k % 2) ? -2 : 0;
        p.lean = (k % 2) ? 1 : -1;
        if (who == tmAkari) p.glow = 0.8;
        out.push_back(p);
    }
    return out;
}

std::vector<TPose> JumpPoses(TMember who) {
    const double dys[6] = {3, -6, -16, -12, 2, 0};
    const double squash[6] = {0.86, 1.08, 1.04, 1.0, 0.9, 1.0};
    std::vector<TPose> out;
    for (int k = 0; k < 6; ++k) {
        TPose p = Rest(who);
        p.dy = dys[k];
        p.squash = squash[k];
        p.eyes = k >= 1 && k <= 3 ? eyHappy : eyOpen;
        p.mouthOpen = k >= 1 && k <= 4;
        if (k >= 1 && k <= 3 && who != tmKon) {
            // Arms up, the instrument held high.
            p.pawLx = 14, p.pawLy = 48, p.pawRx = 50, p.pawRy = 48;
            if (who == tmPon && k == 2) p.pawLx = 27, p.pawRx = 37, p.prop = 1;
            if (who == tmAkari) p.pawLy = 62, p.pawRy = 58, p.prop = 1, p.glow = 1.0;
        }
        if (who == tmKon && k == 2) p.prop = 1;
        out.push_back(p);
    }
    return out;
}

std::vector<TPose> BowPoses(TMember who) {
    std::vector<TPose> out;
    for (int k = 0; k < 4; ++k) {
        TPose p = Rest(who);
        p.bow = k / 3.0;
        p.eyes = k >= 2 ? eyHappy : eyOpen;
        if (who == tmTama) p.pawLy = p.pawRy = 66;
        out.push_back(p);
    }
    return out;
}

std::vector<TPose> OopsPoses(TMember who) {
    std::vector<TPose> out;
    for (int k = 0; k < 4; ++k) {
        TPose p = Rest(who);
        switch (k) {
            case 0:
                p.eyes = eyStartled, p.dy = -4, p.mark = true, p.mouthOpen = true;
                if (who != tmKon) p.pawLy -= 10, p.pawRy -= 10;
                if (who == tmAkari) p.glow = 0.3;
                break;
            case 1: p.eyes = eyDizzy, p.lean = -2.5, p.worried = true, p.glow = 0.4; break;
            case 2: p.eyes = eyDizzy, p.lean = 2.5, p.worried = true, p.glow = 0.5; break;
            default: p.worried = true, p.glow = 0.7; break;
        }
        out.push_back(p);
    }
    return out;
}

// Cels side by side (the sheet of the described clips) or stacked (simple clips).
std::vector<uint8_t> CelSheet(TMember who, const std::vector<TPose>& poses, bool across) {
    TCanvas sheet(across ? 64 * int(poses.size()) : 64, across ? 96 : 96 * int(poses.size()));
    for (size_t k = 0; k < poses.size(); ++k) {
        const TCanvas cel = Cel(who, poses[k]);
        if (across)
            sheet.Put(64 * int(k), 0, cel);
        else
            sheet.Put(0, 96 * int(k), cel);
    }
    return sheet.Png(true);
}

// ---- the scenes ----

uint32_t Next(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
}

void Sky(TCanvas& c, uint32_t top, uint32_t horizon, int horizonY, uint32_t seed, int stars) {
    c.VGradient(0, 0, 640, horizonY, Rgb(top), Rgb(horizon));
    for (int i = 0; i < stars; ++i) {
        const double x = Next(seed) % 640, y = 20 + Next(seed) % std::max(1, horizonY - 40);
        c.FillCircle(x + 0.5, y + 0.5, 0.5 + (Next(seed) % 100) / 140.0,
                     Rgb(0xFFF8E8, uint8_t(90 + Next(seed) % 140)));
    }
}

void Moon(TCanvas& c, double x, double y, double r) {
    c.RadialGlow(x, y, r * 4, Rgb(0xFFF0C8, 70), Rgb(0xFFF0C8, 0));
    c.FillCircle(x, y, r, Rgb(0xFFF4D8));
    c.FillCircle(x + r * 0.3, y - r * 0.2, r * 0.25, Rgb(0xF0E0C0));
    c.FillCircle(x - r * 0.35, y + r * 0.3, r * 0.18, Rgb(0xF0E0C0));
}

void Hills(TCanvas& c, double base, double amp, double f1, double f2, uint32_t colour) {
    TPoints pts = {{0, 300}};
    for (int x = 0; x <= 640; x += 8)
        pts.push_back({double(x), base - amp * std::sin(x / f1 + 1) - amp * 0.4 * std::sin(x / f2)});
    pts.push_back({640, 300});
    c.FillPolygon(pts, Rgb(colour));
}

// A string of lanterns hanging between two points, swaying by phase.
void LanternString(TCanvas& c, double x0, double y0, double x1, double y1, double sag, int n, double r, double phase,
                   uint32_t seed) {
    auto at = [&](double t) {
        return std::pair<double, double>{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t + sag * 4 * t * (1 - t)};
    };
    for (int k = 0; k < 40; ++k) {
        const auto a = at(k / 40.0), b = at((k + 1) / 40.0);
        c.Line(a.first, a.second, b.first, b.second, 1.0, Rgb(0x1A1018, 220));
    }
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / (n + 1);
        const auto [x, y] = at(t);
        const double sway = phase < 0 ? 0 : 2.0 * std::sin(phase * kPi / 2 + i * 1.3);
        const double flick = phase < 0 ? 1.0 : 0.85 + 0.15 * std::sin(phase * kPi / 2 * 3 + i * 2.1);
        const uint32_t hue = (Next(seed) % 3 == 0) ? 0xE8604A : 0xF29A3A;
        c.Line(x, y, x + sway, y + r * 0.8, 0.8, Rgb(0x1A1018));
        PaperLantern(c, x + sway, y + r * 1.9, r * 0.82, r, flick, Rgb(hue));
    }
}

// Vertical streaks of light on water under a light at x.
void Reflection(TCanvas& c, double x, double top, double bottom, double width, double phase, uint32_t seed) {
    for (double y = top; y < bottom; y += 3) {
        const double w = width * (0.75 + 0.25 * ((Next(seed) % 100) / 100.0));
        const double off = phase < 0 ? 0 : 2 * std::sin(phase * kPi / 2 + y * 0.3);
        const uint8_t a = uint8_t(std::clamp(110.0 * (1 - (y - top) / (bottom - top)), 16.0, 110.0));
        c.Line(x - w / 2 + off, y, x + w / 2 + off, y, 1.2, Rgb(0xFFB860, a));
    }
}

// A wooden deck: planks running across, a front edge.
void Deck(TCanvas& c, int top) {
    c.VGradient(0, top, 640, 300 - top, Rgb(0x3A2630), Rgb(0x1A1018));
    for (int y = top + 6, k = 0; y < 300; y += 6 + k, ++k) c.FillRect(0, y, 640, 1, Rgb(0x140C12, 160));
    c.FillRect(0, top, 640, 2, Rgb(0x6A4A3A));
    c.RadialGlow(320, top + 40, 300, Rgb(0xF0A040, 40), Rgb(0xF0A040, 0));
}

// A house with a lit window and a roof, for the canal and the square.
void House(TCanvas& c, double x, double base, double w, double h, uint32_t wall, bool lit) {
    c.FillRect(int(x), int(base - h), int(w), int(h), Rgb(wall));
    c.FillPolygon({{x - 6, base - h}, {x + w / 2, base - h - w * 0.32}, {x + w + 6, base - h}}, Rgb(0x120C18));
    if (lit) {
        const double wx = x + w * 0.3, wy = base - h * 0.7;
        c.RadialGlow(wx + 6, wy + 6, 22, Rgb(0xF0A040, 60), Rgb(0xF0A040, 0));
        c.FillRect(int(wx), int(wy), 12, 12, Rgb(0xF6B45A));
        c.FillRect(int(wx) + 5, int(wy), 1, 12, Rgb(0x5A3A28));
        c.FillRect(int(wx), int(wy) + 5, 12, 1, Rgb(0x5A3A28));
    }
}

// A folded paper boat with a little candle.
void PaperBoat(TCanvas& c, double x, double y, double s, double bob) {
    y += bob;
    c.FillPolygon({{x - 12 * s, y - 4 * s}, {x + 12 * s, y - 4 * s}, {x + 8 * s, y + 3 * s}, {x - 8 * s, y + 3 * s}},
                  Rgb(0xF4ECDC));
    c.FillPolygon({{x - 6 * s, y - 4 * s}, {x, y - 13 * s}, {x + 6 * s, y - 4 * s}}, Rgb(0xE0D4C0));
    c.FillRect(int(x - 1), int(y - 17 * s), 2, int(5 * s) + 1, Rgb(0xFFF0D0));
    c.RadialGlow(x, y - 18 * s, 12 * s, Rgb(0xFFC060, 170), Rgb(0xFFC060, 0));
    Ellipse(c, x, y - 19 * s, 1.4 * s, 2.4 * s, Rgb(0xFFE8A0));
    for (int k = 0; k < 3; ++k) c.Line(x - 14 * s + k * 2, y + 4 * s + k * 2, x + 14 * s - k * 2, y + 4 * s + k * 2,
                                       0.8, Rgb(0xFFC070, uint8_t(80 - 20 * k)));
}

// A firework burst: sparks round a centre, grown by the phase.
void Firework(TCanvas& c, double x, double y, double r, uint32_t colour, double grow) {
    c.RadialGlow(x, y, r * 1.3 * grow, Rgb(colour, 50), Rgb(colour, 0));
    for (int k = 0; k < 24; ++k) {
        const double a = k * kPi / 12;
        const double r0 = r * 0.3 * grow, r1 = r * grow;
        c.Line(x + std::cos(a) * r0, y + std::sin(a) * r0, x + std::cos(a) * r1, y + std::sin(a) * r1, 1.3,
               Rgb(colour, uint8_t(200 * std::min(1.0, 1.3 - grow * 0.4))));
        c.FillCircle(x + std::cos(a) * r1, y + std::sin(a) * r1, 1.6, Rgb(0xFFF4D8, 220));
    }
}

// Song 1: a riverside walk at night. Scene 1: the moon is up and lanterns
// float on the river. phase -1: still; 0..3: lanterns sway, water shimmers.
TCanvas RiverScene(int scene, int phase) {
    TCanvas c(640, 300, Rgb(0));
    Sky(c, 0x10183A, scene ? 0x4A3A6A : 0x5A3A5A, 170, 101, scene ? 110 : 70);
    if (scene) Moon(c, 470, 80, 20);
    Hills(c, 150, 12, 80, 33, 0x2A2244);
    Hills(c, 166, 8, 60, 21, 0x1E1834);
    // The river.
    c.VGradient(0, 170, 640, 60, Rgb(0x241C40), Rgb(0x161430));
    for (int k = 0; k < 9; ++k) {
        const double x = 40 + 70 * k + (phase < 0 ? 0 : 4 * std::sin(phase * kPi / 2 + k));
        c.Line(x, 190 + (k % 3) * 12, x + 30, 190 + (k % 3) * 12, 1.0, Rgb(0x8A80C0, 60));
    }
    if (scene) {
        Reflection(c, 470, 172, 228, 22, phase, 7);
        for (int k = 0; k < 6; ++k) {
            const double x = 80 + 95 * k, y = 188 + (k % 2) * 16;
            const double bob = phase < 0 ? 0 : std::sin(phase * kPi / 2 + k) * 1.2;
            Reflection(c, x, y + 6, y + 24, 10, phase, 30 + k);
            PaperLantern(c, x, y + bob, 6, 6, 1.0);
        }
    }
    // Far lanterns along the other bank and their reflections.
    for (int k = 0; k < 8; ++k) {
        const double x = 30 + 82 * k;
        c.FillRect(int(x), 150, 2, 20, Rgb(0x1A1222));
        PaperLantern(c, x + 1, 147, 3.5, 4, 1.0);
        Reflection(c, x + 1, 172, 200, 7, phase, 60 + k);
    }
    Deck(c, 228);
    // Lantern strings across the top of the stage.
    LanternString(c, 20, 40, 330, 56, 34, 5, 11, phase, 5);
    LanternString(c, 310, 56, 640, 36, 34, 5, 11, phase, 9);
    return c;
}

// Song 2: a canal between houses, a stone bridge, paper boats. Scene 0 in
// evening rain; scene 1 after the rain under the stars.
TCanvas CanalScene(int scene, int phase) {
    TCanvas c(640, 300, Rgb(0));
    Sky(c, 0x121A3E, scene ? 0x3A3A6A : 0x3A3050, 160, 202, scene ? 120 : 0);
    if (scene) Moon(c, 330, 58, 16);
    // Houses along both sides, lit windows.
    const double xs[] = {-10, 60, 120, 440, 505, 570};
    for (int k = 0; k < 6; ++k) House(c, xs[k], 172, 62, 70 + (k % 3) * 18, k % 2 ? 0x2A2236 : 0x241E30, k != 2);
    // The bridge arching over the canal: a curved deck with a railing,
    // standing on the banks, the arch open below.
    auto deckTop = [](double x) { return 146 - 16 * std::sin(kPi * (x - 170) / 300); };
    c.FillShape(166, 126, 474, 172,
                [&](double x, double y) {
                    if (x < 170 || x > 470 || y < deckTop(x)) return false;
                    const double dx = (x - 320) / 118, dy = (y - 174) / 36;
                    return dx * dx + dy * dy > 1.0;
                },
                Rgb(0x2E2636));
    for (int x = 174; x <= 466; x += 12) c.Line(x, deckTop(x), x, deckTop(x) - 8, 1.4, Rgb(0x3E3448));
    TPoints rail;
    for (int x = 170; x <= 470; x += 6) rail.push_back({double(x), deckTop(x) - 8});
    for (size_t k = 0; k + 1 < rail.size(); ++k)
        c.Line(rail[k].first, rail[k].second, rail[k + 1].first, rail[k + 1].second, 1.6, Rgb(0x4A3E56));
    for (int k = 0; k < 3; ++k) PaperLantern(c, 250 + 70 * k, deckTop(250 + 70 * k) - 16, 5, 6, 1.0);
    // The canal.
    c.VGradient(0, 172, 640, 62, Rgb(0x201A3A), Rgb(0x120F26));
    for (int k = 0; k < 3; ++k) Reflection(c, 250 + 70 * k, 174, 206, 8, phase, 40 + k);
    const double bob = phase < 0 ? 0 : 1;
    PaperBoat(c, 110, 206, 0.9, bob * std::sin(phase * kPi / 2));
    PaperBoat(c, 300, 214, 1.0, bob * std::sin(phase * kPi / 2 + 1.5));
    PaperBoat(c, 520, 202, 0.8, bob * std::sin(phase * kPi / 2 + 3));
    if (scene) PaperBoat(c, 410, 220, 0.7, bob * std::sin(phase * kPi / 2 + 2));
    // Stone embankment in front.
    c.VGradient(0, 232, 640, 68, Rgb(0x3A3040), Rgb(0x16121C));
    for (int y = 240; y < 300; y += 14)
        for (int x = ((y / 14) % 2) * 24; x < 640; x += 48) c.FillRect(x, y, 1, 14, Rgb(0x120E16, 150));
    for (int y = 240; y < 300; y += 14) c.FillRect(0, y, 640, 1, Rgb(0x120E16, 150));
    c.FillRect(0, 232, 640, 2, Rgb(0x6A5A6A));
    c.RadialGlow(320, 270, 280, Rgb(0xF0A040, 36), Rgb(0xF0A040, 0));
    // Rain in scene 0: streaks that move down with the phase.
    if (!scene) {
        uint32_t seed = 77;
        for (int i = 0; i < 220; ++i) {
            const double x = Next(seed) % 660;
            // A quarter of the height a frame: after four frames the rain is where it began.
            const double y = std::fmod((Next(seed) % 300) + (phase < 0 ? 0 : phase * 75.0), 300.0);
            const double len = 8 + Next(seed) % 10;
            c.Line(x, y, x - len * 0.2, y + len, 0.7, Rgb(0xC8D4F0, 55));
        }
    }
    return c;
}

// Song 3: the festival square with its drum tower and lantern strings.
// Scene 1 adds fireworks, which burst in the animation's frames.
TCanvas SquareScene(int scene, int phase) {
    TCanvas c(640, 300, Rgb(0));
    Sky(c, 0x140E34, 0x6A3050, 180, 303, 60);
    if (scene) {
        const double grow = phase < 0 ? 1.0 : 0.55 + 0.22 * phase;
        const double grow2 = phase < 0 ? 0.8 : 0.55 + 0.22 * ((phase + 2) % 4);
        Firework(c, 150, 80, 44, 0xF0A040, grow);
        Firework(c, 500, 70, 38, 0xE86A8A, grow2);
        Firework(c, 330, 50, 28, 0xA8C8F8, phase < 0 ? 0.9 : 0.55 + 0.22 * ((phase + 1) % 4));
    }
    // Stalls with lit awnings on both sides.
    for (int k = 0; k < 4; ++k) {
        const double x = k < 2 ? 20 + 110 * k : 420 + 110 * (k - 2);
        c.FillRect(int(x), 150, 100, 70, Rgb(0x1E1626));
        c.RadialGlow(x + 50, 190, 60, Rgb(0xF0A040, 70), Rgb(0xF0A040, 0));
        for (int s = 0; s < 5; ++s)
            c.FillRect(int(x) + 20 * s, 140, 20, 14, Rgb(s % 2 ? 0xF4ECDC : 0xC83A3A));
        c.FillRect(int(x) + 8, 168, 84, 20, Rgb(0xF6B45A, 200));
    }
    // The drum tower in the middle, hung with lanterns.
    c.FillPolygon({{250, 230}, {270, 110}, {370, 110}, {390, 230}}, Rgb(0x24182C));
    c.FillRect(262, 100, 116, 14, Rgb(0x3A2430));
    c.FillPolygon({{250, 100}, {320, 72}, {390, 100}}, Rgb(0x1A1020));
    c.FillRect(266, 150, 108, 6, Rgb(0x4A3040));
    for (int k = 0; k < 5; ++k) PaperLantern(c, 272 + 24 * k, 124, 6, 7, 1.0, Rgb(k % 2 ? 0xE8604A : 0xF29A3A));
    Ellipse(c, 320, 185, 22, 22, Rgb(0x8A2A20));
    Ellipse(c, 320, 185, 17, 17, Rgb(0xE8D4B0));
    // Lantern strings from the tower's top to the sides.
    LanternString(c, 320, 76, 0, 40, 30, 6, 9, phase, 3);
    LanternString(c, 320, 76, 640, 40, 30, 6, 9, phase, 11);
    // Paving stones.
    c.VGradient(0, 228, 640, 72, Rgb(0x3A2C38), Rgb(0x140E16));
    for (int y = 236, k = 0; y < 300; y += 8 + 2 * k, ++k) c.FillRect(0, y, 640, 1, Rgb(0x100A12, 150));
    c.RadialGlow(320, 260, 300, Rgb(0xF0A040, 50), Rgb(0xF0A040, 0));
    return c;
}

const char* const kMemberNames[4] = {"akari", "tama", "kon", "pon"};

TCanvas StageScene(int song, int scene, int phase) {
    switch (song) {
        case 0: return RiverScene(scene, phase);
        case 1: return CanalScene(scene, phase);
        default: return SquareScene(scene, phase);
    }
}

}  // namespace

std::vector<uint8_t> MakeStageBackground(int song, int scene, int phase) {
    return StageScene(song, scene, phase).Png(false);
}

std::vector<TDataFile> MakeTroupe() {
    std::vector<TDataFile> out;
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    for (int m = 0; m < 4; ++m) {
        const TMember who = TMember(m);
        const std::string n = kMemberNames[m];
        std::vector<TPose> sheet = PlayPoses(who);
        for (const TPose& p : WalkPoses(who)) sheet.push_back(p);
        out.push_back({n + ".png", CelSheet(who, sheet, true)});
        // Play: four half beats, looping; walk: four quarter beats.
        out.push_back({n + "_play.txt", text("// " + n + ": play on the beat\r\n" + n +
                                             ".png,64,96,on\r\n0,T30\r\n1,T30\r\n2,T30\r\n3,T30\r\n")});
        out.push_back({n + "_walk.txt", text("// " + n + ": walk, two steps a beat\r\n" + n +
                                             ".png,64,96,on\r\n4,T15\r\n5,T15\r\n6,T15\r\n7,T15\r\n")});
        out.push_back({n + "_jump.png", CelSheet(who, JumpPoses(who), false)});
        out.push_back({n + "_bow.png", CelSheet(who, BowPoses(who), false)});
        out.push_back({n + "_oops.png", CelSheet(who, OopsPoses(who), false)});
    }
    return out;
}

std::string TroupeDeclarations(int tempo) {
    // The simple clips take frames: fractions of a beat at the song's tempo.
    const double beat = 1800.0 / tempo;
    auto f = [&](double beats) { return std::to_string(std::max(1L, std::lround(beat * beats))); };
    std::string t;
    for (int m = 0; m < 4; ++m) {
        const std::string n = kMemberNames[m];
        char nn[3] = {char('0' + m / 10), char('0' + m % 10), 0};
        t += "ECHAR" + std::string(nn) + ",0," + n + "_play.txt\r\n";
        t += "ECHAR" + std::string(nn) + ",1," + n + "_walk.txt\r\n";
        // Jump: crouch, rise, top, fall, land, stand; about a beat and a half.
        t += "CHAR" + std::string(nn) + ",2," + n + "_jump.png,off," + f(0.25) + "," + f(0.25) + "," + f(0.25) + "," +
             f(0.25) + "," + f(0.25) + "," + f(0.5) + "\r\n";
        // Bow: down and up again (turn), holding the deepest cel.
        t += "CHAR" + std::string(nn) + ",3," + n + "_bow.png,turn," + f(0.25) + "," + f(0.25) + "," + f(0.25) + "," +
             f(1.0) + "\r\n";
        // The start after a mistake: half a beat, then a dizzy sway.
        t += "CERR" + std::string(nn) + "," + n + "_oops.png,off," + f(0.5) + "," + f(0.25) + "," + f(0.25) + "," +
             f(0.5) + "\r\n";
    }
    return t;
}

std::vector<uint8_t> MakeTitleCard(int song, const char* japanese, const char* english) {
    TCanvas c(480, 188);
    c.FillRoundRect(6, 10, 468, 168, 16, Rgb(0x000000, 90));
    c.FillRoundRect(2, 4, 468, 168, 16, Rgb(0xF0A040));
    c.FillRoundRect(5, 7, 462, 162, 13, Rgb(0x1E1A2C, 235));
    c.RadialGlow(236, 60, 200, Rgb(0x5A4060, 120), Rgb(0x5A4060, 0));
    c.FillRoundRect(24, 22, 424, 1, 0, Rgb(0xD89A48, 160));
    c.FillRoundRect(24, 152, 424, 1, 0, Rgb(0xD89A48, 160));
    PaperLantern(c, 52, 86, 14, 17, 1.0);
    PaperLantern(c, 420, 86, 14, 17, 1.0, song == 2 ? Rgb(0xE8604A) : Rgb(0xF29A3A));
    c.TextCentred(236, 74, japanese, 40, Rgb(0xFFF4DC), 2, Rgb(0x3A2210, 220), true);
    c.TextCentred(236, 124, english, 20, Rgb(0xF8D8A0), 1, Rgb(0x3A2210, 180));
    const std::string number = "No." + std::to_string(song + 1);
    c.TextCentred(236, 162, number.c_str(), 12, Rgb(0xD89A48));
    return c.Png(true);
}
