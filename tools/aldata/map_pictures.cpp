// The story's town map: "MapFrame.png", the whole map drawn on old paper in
// a lacquer frame with every destination's landmark beside its point;
// "MapPoint.png", the point buttons (normal, pointer over, pressed,
// disabled); "MapTN.png", the nine preview plates that slide in beside the
// map, each a small painting of the place with its name.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "adventure/map_unit.h"
#include "script/text_codec.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

using TPoints = std::vector<std::pair<double, double>>;

const TRgba kPaperInk = Rgb(0x4A3020);
const TRgba kRiver = Rgb(0x5E8CB4);

std::string Sjis(const char* utf8) {
    std::string out;
    Utf8ToSjis(utf8, out);
    return out;
}

// The names of the nine preview blocks, as the map labels them.
const char* const kPlaceNames[9] = {"駅",       "川べり",     "灯籠塔",     "雨音書房", "喫茶 琥珀灯",
                                    "丘の神社", "見晴らし台", "竹林の小道", "山の湯"};

// Centre of destination d's point button.
std::pair<double, double> PointCentre(int d) { return {kMapTable[d].X + 8.0, kMapTable[d].Y + 8.0}; }

void Ellipse(TCanvas& c, double cx, double cy, double rx, double ry, TRgba colour) {
    c.FillShape(
        int(cx - rx) - 1, int(cy - ry) - 1, int(cx + rx) + 2, int(cy + ry) + 2,
        [=](double x, double y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1; },
        colour);
}

// A filled path of varying width (a river, a road).
void Band(TCanvas& c, const std::vector<TStrokePoint>& control, TRgba colour) {
    const std::vector<TStrokePoint> path = SmoothPath(control, 10);
    c.Paint(StrokeCoverage(c.Width(), c.Height(), path), [&](int, int) { return colour; });
}

// A little roof and wall, as a map draws a house.
void MapHouse(TCanvas& c, double x, double y, double s, TRgba roof) {
    c.FillRect(int(x - 5 * s), int(y - 3 * s), int(10 * s), int(6 * s), Rgb(0xE8D8B8));
    c.FillPolygon({{x - 7 * s, y - 2 * s}, {x, y - 8 * s}, {x + 7 * s, y - 2 * s}}, roof);
    c.Line(x - 5 * s, y + 3 * s, x + 5 * s, y + 3 * s, 0.8, Rgb(0x4A3020, 120));
}

void Tree(TCanvas& c, double x, double y, double r, TRgba leaf) {
    c.FillCircle(x + 1, y + 1.5, r, Rgb(0x3A3020, 50));
    c.FillCircle(x, y, r, leaf);
    c.FillCircle(x - r * 0.3, y - r * 0.3, r * 0.45, Rgb(0xFFFFFF, 40));
}

// Soft glowing lantern dot.
void LanternDot(TCanvas& c, double x, double y, double r) {
    c.RadialGlow(x, y, r * 3, Rgb(0xFFB050, 110), Rgb(0xFFB050, 0));
    c.FillCircle(x, y, r, Rgb(0xF08A38));
    c.FillCircle(x - r * 0.3, y - r * 0.3, r * 0.45, Rgb(0xFFE0A0));
}

// The landmark drawn above a destination's point.
void Landmark(TCanvas& c, int block, double x, double y) {
    const TRgba ink = kPaperInk, red = Rgb(0xB84A36), roof = Rgb(0x5A4A5C);
    switch (block) {
    case 0:  // the station: a long roof over a platform, the rails
        c.Line(x - 22, y + 6, x + 22, y + 6, 1.2, ink);
        c.Line(x - 22, y + 9, x + 22, y + 9, 1.2, ink);
        for (int i = -20; i <= 20; i += 5) c.Line(x + i, y + 5, x + i, y + 10, 0.8, Rgb(0x4A3020, 150));
        c.FillRect(int(x - 12), int(y - 6), 24, 9, Rgb(0xE8D8B8));
        c.FillPolygon({{x - 15, y - 5}, {x - 10, y - 12}, {x + 10, y - 12}, {x + 15, y - 5}}, roof);
        for (int i = 0; i < 3; ++i) c.FillRect(int(x - 8 + i * 6), int(y - 3), 3, 4, Rgb(0xF8B860));
        break;
    case 1:  // the arched bridge with two lanterns
        c.FillShape(
            int(x - 18), int(y - 10), int(x + 18), int(y + 4),
            [=](double px, double py) {
                const double arc = y - 8 * std::cos((px - x) / 18 * 1.5);
                return py >= arc && py <= arc + 3.5;
            },
            red);
        LanternDot(c, x - 10, y - 10, 2.2);
        LanternDot(c, x + 10, y - 10, 2.2);
        break;
    case 2:  // the lantern tower
        c.FillPolygon({{x - 4, y - 26}, {x + 4, y - 26}, {x + 8, y + 6}, {x - 8, y + 6}}, Rgb(0x6A3A30));
        for (int i = 0; i < 4; ++i) {
            const double ty = y - 22 + i * 8, half = 6 + i * 2;
            c.Line(x - half, ty, x + half, ty, 1.6, Rgb(0x3A2418));
            LanternDot(c, x - half, ty + 2.5, 1.6);
            LanternDot(c, x + half, ty + 2.5, 1.6);
        }
        break;
    case 3:  // the bookshop: a house with an open book on its sign
        MapHouse(c, x, y, 1.6, roof);
        c.FillPolygon({{x - 6, y - 1}, {x, y + 1}, {x + 6, y - 1}, {x + 6, y + 4}, {x, y + 6}, {x - 6, y + 4}},
                      Rgb(0xFFF6E0));
        c.Line(x, y + 1, x, y + 6, 0.8, ink);
        break;
    case 4:  // the café, lantern-lit
        c.RadialGlow(x, y - 2, 22, Rgb(0xFFB050, 90), Rgb(0xFFB050, 0));
        MapHouse(c, x, y, 1.8, Rgb(0x7A3A2A));
        c.FillCircle(x, y - 1, 3.2, Rgb(0xF8C070));
        c.Ring(x, y - 1, 3.4, 0.8, ink);
        LanternDot(c, x - 12, y - 6, 2);
        LanternDot(c, x + 12, y - 6, 2);
        break;
    case 5:  // the shrine: a red gate
        c.Line(x - 11, y - 10, x + 11, y - 10, 3, red);
        c.Line(x - 9, y - 6, x + 9, y - 6, 1.6, red);
        c.Line(x - 7, y - 10, x - 7, y + 6, 2.2, red);
        c.Line(x + 7, y - 10, x + 7, y + 6, 2.2, red);
        c.Line(x - 13, y - 12, x + 13, y - 12, 1.4, Rgb(0x3A2418));
        break;
    case 6:  // the lookout: a small pavilion
        c.FillPolygon({{x - 12, y - 4}, {x, y - 13}, {x + 12, y - 4}}, roof);
        c.Line(x - 8, y - 4, x - 8, y + 6, 1.4, ink);
        c.Line(x + 8, y - 4, x + 8, y + 6, 1.4, ink);
        c.Line(x - 10, y + 6, x + 10, y + 6, 1.6, ink);
        break;
    case 7:  // bamboo
        for (int i = 0; i < 5; ++i) {
            const double bx = x - 10 + i * 5;
            c.Line(bx, y + 6, bx + (i % 2 ? 1 : -1), y - 16 + (i % 3) * 3, 1.6, Rgb(0x5A8A4A));
            c.Line(bx, y - 6, bx + 4, y - 9, 0.9, Rgb(0x6A9A50));
        }
        break;
    case 8:  // the hot spring: a pool with rising steam
        Ellipse(c, x, y + 3, 12, 4.5, Rgb(0x8AB8D0));
        for (int i = -1; i <= 1; ++i)
            for (int k = 0; k < 6; ++k) {
                const double sy = y - 2 - k * 2.4, sx = x + i * 6 + 1.6 * std::sin(k * 1.2 + i);
                c.FillCircle(sx, sy, 1.0, Rgb(0x6A5A50, 160));
            }
        break;
    }
}

TCanvas MapPaper() {
    TCanvas c(640, 480);
    // Lacquer frame with an amber rim round the paper.
    c.VGradient(0, 0, 640, 480, Rgb(0x241E34), Rgb(0x14101C));
    c.FillRoundRect(9, 9, 622, 462, 10, kMenuAmber);
    c.FillRoundRect(11, 11, 618, 458, 9, Rgb(0x2A2030));
    // Old paper: warm gradient, darker towards the edges, faint fibres.
    const double px0 = 16, py0 = 16, pw = 608, ph = 448;
    for (int y = int(py0); y < int(py0 + ph); ++y)
        for (int x = int(px0); x < int(px0 + pw); ++x) {
            const double u = (x - 320.0) / 304, v = (y - 240.0) / 224;
            const double edge = std::min(1.0, 0.55 * (u * u + v * v) * (u * u + v * v) + 0.15 * (u * u + v * v));
            const uint32_t h = uint32_t(x * 73856093u ^ y * 19349663u) * 2654435761u;
            const double grain = ((h >> 24) & 15) / 15.0 - 0.5;
            const double l = 1.0 - 0.28 * edge + 0.025 * grain;
            c.Set(x, y,
                  TRgba{uint8_t(std::clamp(238 * l, 0.0, 255.0)), uint8_t(std::clamp(222 * l, 0.0, 255.0)),
                        uint8_t(std::clamp(186 * l, 0.0, 255.0)), 255});
        }
    // Mountains along the top, washed in blue-grey ink.
    for (int i = 0; i < 9; ++i) {
        const double mx = 40 + i * 72 + (i % 2) * 18, top = 34 + (i % 3) * 8, w = 70 + (i % 3) * 14;
        c.FillPolygon({{mx - w / 2, 96}, {mx, top}, {mx + w / 2, 96}}, Rgb(0x6A7A8A, 60));
        c.Line(mx - w / 2 + 4, 94, mx, top, 1.2, Rgb(0x4A5A6A, 110));
        c.Line(mx, top, mx + w / 2 - 4, 94, 1.2, Rgb(0x4A5A6A, 110));
    }
    // The hill with the shrine and the bamboo (upper left), soft green.
    Ellipse(c, 120, 140, 100, 58, Rgb(0x8AA870, 90));
    Ellipse(c, 110, 132, 64, 36, Rgb(0x7A9A60, 80));
    // The hot-spring valley (upper right).
    Ellipse(c, 540, 110, 74, 40, Rgb(0x8AA870, 70));
    // The river from the mountains down through the town, under the bridge.
    Band(c,
         {{640, 70, 7},
          {560, 150, 9},
          {450, 200, 11},
          {340, 250, 12},
          {262, 282, 12},
          {190, 330, 13},
          {140, 400, 14},
          {110, 480, 16}},
         Rgb(0x5E8CB4, 200));
    Band(c, {{560, 150, 3}, {450, 200, 4}, {340, 250, 4}, {262, 282, 4}, {190, 330, 5}, {140, 400, 5}},
         Rgb(0xA8C8E0, 120));
    // Roads: the lantern lane from the station to the café, branches to the
    // bridge, the tower and up the hill.
    const TRgba road = Rgb(0x9A7A58, 200);
    auto roadTo = [&](std::vector<TStrokePoint> pts) { Band(c, pts, road); };
    roadTo({{105, 427, 2.5}, {180, 400, 2.5}, {260, 372, 3}, {368, 351, 3.5}, {470, 325, 3.5}, {560, 300, 3}});
    roadTo({{368, 351, 2}, {330, 300, 2}, {304, 240, 2}});
    roadTo({{260, 372, 2}, {262, 300, 2}, {262, 277, 2}});
    roadTo({{304, 240, 2}, {240, 190, 2}, {199, 110, 2}, {160, 120, 2}, {117, 142, 2}});
    roadTo({{470, 325, 2}, {500, 240, 2}, {532, 150, 2}, {532, 110, 2}});
    // Lanterns along the lane.
    for (int i = 0; i < 9; ++i) {
        const double t = i / 8.0, x = 180 + t * 290, y = 400 - t * 75;
        LanternDot(c, x, y - 6, 1.6);
    }
    // The town: houses along the lane and round the tower.
    const TRgba roofs[3] = {Rgb(0x5A4A5C), Rgb(0x7A4A3A), Rgb(0x4A5A6A)};
    for (int i = 0; i < 34; ++i) {
        const double t = (i * 37 % 100) / 100.0;
        const double x = 200 + t * 330 + ((i * 53) % 40 - 20);
        const double y = 385 - t * 80 + ((i % 2) ? 24 : -20) + ((i * 29) % 10);
        bool near = false;
        for (int d = 0; d < kMapDestinations; ++d) {
            const auto [px, py] = PointCentre(d);
            near = near || std::hypot(px - x, py - y) < 30;
        }
        if (!near) MapHouse(c, x, y, 1.0, roofs[i % 3]);
    }
    // Trees on the hills and the banks.
    for (int i = 0; i < 40; ++i) {
        const double x = (i < 22) ? 40 + (i * 47) % 170 : 420 + (i * 61) % 190;
        const double y = (i < 22) ? 100 + (i * 31) % 80 : 70 + (i * 23) % 80;
        bool near = false;
        for (int d = 0; d < kMapDestinations; ++d) {
            const auto [px, py] = PointCentre(d);
            near = near || std::hypot(px - x, py - y) < 26;
        }
        if (!near) Tree(c, x, y, 4 + i % 3, (i % 2) ? Rgb(0x5A7A48, 200) : Rgb(0x6A8A50, 200));
    }
    // Rice fields on the lower right.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) {
            const double x = 470 + k * 34, y = 380 + r * 24;
            c.FillRect(int(x), int(y), 30, 20, Rgb(0xA8B878, 90));
            c.Line(x, y + 10, x + 30, y + 10, 0.6, Rgb(0x6A7A48, 100));
        }
    return c;
}

// A compass rose in ink and amber.
void Compass(TCanvas& c, double x, double y) {
    c.Ring(x, y, 20, 1.2, kPaperInk);
    c.FillPolygon({{x, y - 26}, {x + 5, y}, {x, y + 26}, {x - 5, y}}, Rgb(0x4A3020, 200));
    c.FillPolygon({{x - 26, y}, {x, y - 5}, {x + 26, y}, {x, y + 5}}, Rgb(0x4A3020, 120));
    c.FillPolygon({{x, y - 26}, {x + 5, y}, {x - 5, y}}, kMenuAmber);
    c.TextCentred(int(x), int(y - 36), Sjis("北"), 12, kPaperInk);
}

TCanvas MapFrame() {
    TCanvas c = MapPaper();
    for (int d = 0; d < kMapDestinations; ++d) {
        const auto [x, y] = PointCentre(d);
        // Destination 6 shares the shrine's preview; only one gate is drawn.
        // The bridge spans the river beside its point, the bamboo stands
        // left of its point, clear of the shrine's.
        const int block = kMapTable[d].Block;
        if (block == 1)
            Landmark(c, block, x + 26, y - 4);
        else if (block == 7)
            Landmark(c, block, x - 28, y + 6);
        else if (d != 6)
            Landmark(c, block, x, y - 20);
        // A pale ring where the point sits, so it reads on any ground.
        c.FillCircle(x, y, 10, Rgb(0xFFF4DC, 150));
        c.Ring(x, y, 10, 1.0, Rgb(0x4A3020, 120));
    }
    // Place names beside the points, in brown ink on a faint paper halo.
    const struct {
        int dest, dx, dy;
    } labels[] = {{0, 16, 0},   {1, -64, 4}, {2, 14, -6}, {3, -20, 22}, {4, 14, 10},
                  {5, 14, -10}, {7, 14, -6}, {8, 14, 12}, {9, -30, 14}};
    for (const auto& l : labels) {
        const auto [x, y] = PointCentre(l.dest);
        const std::string name = Sjis(kPlaceNames[kMapTable[l.dest].Block]);
        const int w = TCanvas::TextWidth(name, 12);
        c.FillRoundRect(x + l.dx - 3, y + l.dy - 2, w + 6, 17, 6, Rgb(0xF4E8CC, 170));
        c.Text(int(x + l.dx), int(y + l.dy), name, 12, kPaperInk);
    }
    // The title cartouche.
    c.FillRoundRect(232, 22, 176, 40, 10, kMenuAmber);
    c.FillRoundRect(234, 24, 172, 36, 9, Rgb(0x1E1A2C));
    c.TextCentred(320, 42, Sjis("灯りの町"), 20, kMenuCream, 1, kMenuInk);
    LanternDot(c, 252, 42, 4);
    LanternDot(c, 388, 42, 4);
    Compass(c, 586, 420);
    return c;
}

// Point buttons: 16 x 16 each, normal, pointer over, pressed, disabled.
TCanvas MapPoints() {
    TCanvas c(16, 64);
    for (int s = 0; s < 4; ++s) {
        const double cx = 8, cy = s * 16 + 8 + (s == 2 ? 0.6 : 0);
        if (s == 1) c.RadialGlow(cx, cy, 8, Rgb(0xFFD070, 230), Rgb(0xFFB050, 0));
        const TRgba rim = s == 3 ? Rgb(0x6A6470) : Rgb(0x3A2418);
        const TRgba body = s == 0 ? Rgb(0xE8843A) : s == 1 ? Rgb(0xFFB050) : s == 2 ? Rgb(0xB85A24) : Rgb(0xA8A0A8);
        c.FillCircle(cx, cy, s == 1 ? 6.2 : 5.6, rim);
        c.FillCircle(cx, cy, s == 1 ? 5.0 : 4.4, body);
        if (s != 3) c.FillCircle(cx - 1.3, cy - 1.3, 1.8, s == 2 ? Rgb(0xE8A060) : Rgb(0xFFF0C8));
    }
    return c;
}

// Small evening paintings of the places the story has no background for.
TCanvas Miniature(int block) {
    TCanvas c(164, 100);
    c.VGradient(0, 0, 164, 70, Rgb(0x1E2450), Rgb(0xE0885A));
    c.VGradient(0, 70, 164, 30, Rgb(0x3A2C38), Rgb(0x1A1418));
    for (int i = 0; i < 14; ++i) c.FillCircle((i * 53) % 164, (i * 29) % 40, 0.6, Rgb(0xFFF8E0, 150));
    switch (block) {
    case 0:  // the station at dusk
        c.FillRect(20, 52, 124, 22, Rgb(0x3A3040));
        c.FillPolygon({{12, 54}, {30, 40}, {134, 40}, {152, 54}}, Rgb(0x221C2C));
        for (int i = 0; i < 6; ++i) c.FillRect(28 + i * 19, 58, 10, 9, Rgb(0xF8C070));
        c.RadialGlow(82, 62, 60, Rgb(0xFFB050, 60), Rgb(0xFFB050, 0));
        c.Line(0, 86, 164, 86, 1.5, Rgb(0x8A8A98));
        c.Line(0, 93, 164, 93, 1.5, Rgb(0x8A8A98));
        break;
    case 2:  // the lantern tower from below
        c.FillPolygon({{72, 8}, {92, 8}, {110, 100}, {54, 100}}, Rgb(0x3A2430));
        for (int i = 0; i < 5; ++i) {
            const double y = 18 + i * 18, half = 16 + i * 5;
            c.Line(82 - half, y, 82 + half, y, 2, Rgb(0x2A1A20));
            LanternDot(c, 82 - half, y + 5, 3);
            LanternDot(c, 82 + half, y + 5, 3);
        }
        break;
    case 5:  // the shrine gate on the hill, stone lanterns lit
        Ellipse(c, 82, 118, 120, 50, Rgb(0x2A3428));
        c.Line(46, 34, 118, 34, 6, Rgb(0xC04A36));
        c.Line(52, 44, 112, 44, 3, Rgb(0xC04A36));
        c.Line(58, 34, 58, 90, 5, Rgb(0xC04A36));
        c.Line(106, 34, 106, 90, 5, Rgb(0xC04A36));
        c.Line(40, 30, 124, 30, 3, Rgb(0x2A1A18));
        LanternDot(c, 30, 80, 4);
        LanternDot(c, 134, 80, 4);
        break;
    case 6:  // the town's lights seen from the lookout
        c.VGradient(0, 60, 164, 40, Rgb(0x2A2438), Rgb(0x141018));
        for (int i = 0; i < 40; ++i) LanternDot(c, (i * 41) % 164, 66 + (i * 17) % 30, 1.0 + (i % 3) * 0.4);
        c.FillPolygon({{0, 20}, {40, 6}, {70, 20}}, Rgb(0x221C2C));
        c.Line(10, 20, 10, 60, 3, Rgb(0x221C2C));
        c.Line(60, 20, 60, 60, 3, Rgb(0x221C2C));
        break;
    case 7:  // a bamboo path with small lanterns
        c.VGradient(0, 0, 164, 100, Rgb(0x1A2A28), Rgb(0x2A3A2C));
        for (int i = 0; i < 12; ++i) {
            const double x = 6 + i * 14 + (i % 3) * 3;
            c.Line(x, 100, x + (i % 2 ? 2 : -2), 0, 4 + i % 2, Rgb(0x4A7A4A));
            for (int k = 1; k < 4; ++k) c.Line(x - 3, k * 26.0, x + 3, k * 26.0, 1, Rgb(0x2A4A2A));
        }
        c.FillPolygon({{70, 100}, {94, 100}, {86, 60}, {78, 60}}, Rgb(0x8A7A60));
        LanternDot(c, 64, 70, 3);
        LanternDot(c, 100, 70, 3);
        break;
    case 8:  // the mountain bath: a wooden house, steam and a lantern
        c.FillPolygon({{0, 60}, {60, 20}, {110, 50}, {164, 30}, {164, 70}, {0, 70}}, Rgb(0x2C3A48));
        c.FillRect(30, 56, 70, 26, Rgb(0x5A3A2A));
        c.FillPolygon({{22, 58}, {65, 40}, {108, 58}}, Rgb(0x221C2C));
        c.FillRect(44, 64, 14, 10, Rgb(0xF8C070));
        Ellipse(c, 128, 88, 30, 8, Rgb(0x6A9AB8));
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 8; ++k)
                c.FillCircle(118 + i * 10 + 2 * std::sin(k + i), 80 - k * 5, 2.4, Rgb(0xF0F0F4, 60));
        LanternDot(c, 104, 62, 3);
        break;
    }
    return c;
}

// The preview plates: a lacquer plate with an amber rim, the painting and
// the place's name.
TCanvas PreviewPlates() {
    TCanvas c(TMapUnit::kPlateWidth, 136 * 9);
    for (int b = 0; b < 9; ++b) {
        const int top = b * 136;
        c.FillRoundRect(0, top, 176, 136, 10, kMenuAmber);
        c.FillRoundRect(2, top + 2, 172, 132, 9, Rgb(0x1E1A2C));
        TCanvas picture = b == 1   ? StoryPlacePicture(31).Shrink(164, 123).Crop(0, 14, 164, 100)
                          : b == 3 ? StoryPlacePicture(21).Shrink(164, 123).Crop(0, 10, 164, 100)
                          : b == 4 ? StoryPlacePicture(41).Shrink(164, 123).Crop(0, 12, 164, 100)
                                   : Miniature(b);
        c.Put(6, top + 6, picture);
        c.FillRect(6, top + 6, 164, 1, Rgb(0x000000, 80));
        c.TextCentred(88, top + 120, Sjis(kPlaceNames[b]), 15, kMenuCream, 1, kMenuInk);
    }
    return c;
}

}  // namespace

std::vector<TDataFile> MakeMapPictures() {
    return {{"MapFrame.png", MapFrame().Png(false)},
            {"MapPoint.png", MapPoints().Png(true)},
            {"MapTN.png", PreviewPlates().Png(false)}};
}
