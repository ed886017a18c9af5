// The performance screen's system pictures: the stage curtain, the
// proscenium frame around the 640 x 300 stage, the sheet with its staff and
// judgement line, the score frame with the gauge lanterns and digits, the
// hit lamp, the G clef, the notes and their key letters, and the continue
// prompt.
//
// The look follows the title screen: dark blue-violet lacquer, amber rims
// and lantern light, cream lettering. The curtain is plum velvet with a gold
// band and fringe. Pictures without alpha that are shown over another
// picture (the hit lamp over the sheet, digits and gauge lanterns over the
// score frame) are cut from the picture below and drawn on, so they sit on
// it without a seam.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"

namespace {

const TRgba kCream = Rgb(0xFFF4DC);
const TRgba kAmber = Rgb(0xF0A040);
const TRgba kGold = Rgb(0xD89A48);
const TRgba kInk = Rgb(0x2A1408);
const TRgba kOutline = Rgb(0x3A2210, 200);
const TRgba kRecess = Rgb(0x0C0A16);  // the flat ground behind digits and gauge lanterns

// Game text (Shift-JIS).
constexpr char kScoreLabel[] = "\x83\x58\x83\x52\x83\x41";  // スコア
constexpr char kGaugeLabel[] = "\x83\x51\x81\x5b\x83\x57";  // ゲージ
constexpr char kContinueAsk[] =
    "\x83\x52\x83\x93\x83\x65\x83\x42\x83\x6a\x83\x85\x81\x5b\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";  // コンティニューしますか？
constexpr char kContinueSub[] =
    "\x82\xe0\x82\xa4\x88\xea\x93\x78\x81\x41\x82\xcd\x82\xb6\x82\xdf\x82\xa9\x82\xe7\x89\x89\x91\x74\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb7";  // もう一度、はじめから演奏できます
constexpr char kYes[] = "\x82\xcd\x82\xa2";          // はい
constexpr char kNo[] = "\x82\xa2\x82\xa2\x82\xa6";  // いいえ
constexpr char kOtherKeys[] =
    "\x45\x6e\x74\x65\x72\x81\x45\x53\x70\x61\x63\x65\x81\x46\x82\xcd\x82\xa2\x81\x40\x45\x73\x63\x81\x46\x82\xa2"
    "\x82\xa2\x82\xa6";  // Enter・Space：はい　Esc：いいえ

// ---- sheet geometry ----
constexpr int kSheetW = 486, kSheetH = 188;
// Staff lines, top to bottom: the note rows put the heads of lanes A, D (and
// J, L) on lines and S, F (K, ;) in the spaces.
constexpr double kStaffTop = 56.5, kStaffGap = 21.0;
constexpr double kJudgeX = 84 + 13.5;  // centre of a note cell on time
constexpr int kLampX = 85, kLampW = 25, kLampH = 27;

// ---- score frame geometry ----
constexpr int kFrameW = 154, kFrameH = 180;
constexpr int kDigitX0 = 123, kDigitStep = 13, kDigitY = 60, kDigitW = 12, kDigitH = 20;
constexpr int kBigX0 = 24, kBigStep = 22, kBigY = 108, kBigW = 19, kBigH = 22;
constexpr int kSmallX0 = 24, kSmallStep = 11, kSmallY = 142, kSmallW = 8, kSmallH = 11;

// ---- note cells ----
constexpr int kCellW = 27, kCellH = 66, kLetterH = 23;

// Text in a vertical gradient, its ink centred on (cx, cy) and narrowed
// to xScale of its width, or to maxWidth when that is less: drawn in white on a scratch canvas, measured,
// resampled across and coloured row by row.
void GradientText(TCanvas& c, double cx, double cy, const char* text, int px, TRgba top, TRgba bottom, bool bold,
                  double xScale = 1.0, double maxWidth = 1e9) {
    const int sw = TCanvas::TextWidth(text, px, bold) + 4 * px, sh = 4 * px;
    TCanvas mask(sw, sh);
    mask.TextCentred(sw / 2, sh / 2, text, px, Rgb(0xFFFFFF), 0, {}, bold);
    int x0 = sw, y0 = sh, x1 = -1, y1 = -1;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            if (mask.Get(x, y).a) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return;
    xScale = std::min(xScale, maxWidth / (x1 + 1 - x0));
    const double inkW = (x1 + 1 - x0) * xScale;
    const int outW = int(std::ceil(inkW));
    const int left = int(std::lround(cx - outW / 2.0)), dy = int(std::lround(cy - (y0 + y1 + 1) / 2.0));
    for (int y = y0; y <= y1; ++y)
        for (int u = 0; u < outW; ++u) {
            // Coverage of source columns [u, u + 1) / xScale, weighted by overlap.
            const double s0 = x0 + u / xScale, s1 = x0 + (u + 1) / xScale;
            double sum = 0;
            for (int x = int(std::floor(s0)); x < int(std::ceil(s1)); ++x) {
                const double w = std::min(s1, x + 1.0) - std::max(s0, double(x));
                if (w > 0) sum += w * mask.Get(x, y).a;
            }
            const int a = int(std::lround(sum * xScale));
            if (a > 0) c.Blend(left + u, y + dy, Mix(top, bottom, y1 > y0 ? double(y - y0) / (y1 - y0) : 0.0), a);
        }
}

// An ellipse with its axes along x and y.
void FillEllipse(TCanvas& c, double cx, double cy, double rx, double ry, TRgba colour) {
    c.FillShape(int(cx - rx) - 1, int(cy - ry) - 1, int(cx + rx) + 1, int(cy + ry) + 1,
                [=](double x, double y) {
                    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
                    return dx * dx + dy * dy <= 1.0;
                },
                colour);
}

// An ellipse shaded from a light point (lx, ly) out to its edge colour.
void ShadedEllipse(TCanvas& c, double cx, double cy, double rx, double ry, TRgba light, TRgba edge, double lx,
                   double ly) {
    TCanvas mask(c.Width(), c.Height());
    FillEllipse(mask, cx, cy, rx, ry, Rgb(0xFFFFFF));
    const double reach = std::max(rx, ry) * 1.2;
    for (int y = std::max(0, int(cy - ry) - 1); y <= std::min(c.Height() - 1, int(cy + ry) + 1); ++y)
        for (int x = std::max(0, int(cx - rx) - 1); x <= std::min(c.Width() - 1, int(cx + rx) + 1); ++x)
            if (const uint8_t a = mask.Get(x, y).a) {
                const double d = std::hypot(x + 0.5 - lx, y + 0.5 - ly) / reach;
                c.Blend(x, y, Mix(light, edge, d * d), a);
            }
}

// A small paper lantern: caps, body and ribs; lit (0..1) sets the glow.
void SmallLantern(TCanvas& c, double cx, double cy, double rx, double ry, double lit, TRgba body) {
    const TRgba cap = Rgb(0x5A3A26);
    const TRgba edge = Mix(Rgb(0x3A2C40), body, lit);
    const TRgba light = Mix(Rgb(0x4A3A50), Mix(body, Rgb(0xFFF2C8), 0.5 + 0.4 * lit), lit);
    ShadedEllipse(c, cx, cy, rx, ry, light, edge, cx - rx * 0.25, cy - ry * 0.2);
    for (int i = -1; i <= 1; ++i) {
        const double y = cy + i * ry * 0.45;
        const double half = rx * std::sqrt(std::max(0.0, 1.0 - (i * 0.45) * (i * 0.45)));
        c.Line(cx - half + 1, y, cx + half - 1, y, 0.7, Mix(Rgb(0x2A2030, 150), Rgb(0xB8642A, 140), lit));
    }
    c.FillRoundRect(cx - rx * 0.55, cy - ry - 1.5, rx * 1.1, 2.5, 1, cap);
    c.FillRoundRect(cx - rx * 0.55, cy + ry - 1, rx * 1.1, 2.5, 1, cap);
}

// ---- the curtain ----

// Light of the velvet folds across the width, 0 (deep fold) .. 1 (crest).
double Fold(int x) {
    const double t = x + 0.5;
    const double v = 0.55 + 0.28 * std::sin(2 * std::numbers::pi * t / 48.0) +
                     0.12 * std::sin(2 * std::numbers::pi * t / 17.0 + 1.3) +
                     0.05 * std::sin(2 * std::numbers::pi * t / 7.3 + 0.4);
    return std::clamp(v, 0.0, 1.0);
}

TRgba Velvet(int x) {
    const double f = Fold(x);
    return f < 0.5 ? Mix(Rgb(0x1E0614), Rgb(0x6A1A3A), f * 2) : Mix(Rgb(0x6A1A3A), Rgb(0xB8466A), (f - 0.5) * 2);
}

// Gold braid shaded by the fold behind it.
TRgba Braid(int x, int y) {
    const double f = Fold(x);
    const TRgba base = Mix(Rgb(0x7A4A18), Rgb(0xF8CC70), 0.25 + 0.75 * f);
    // A small diamond lattice woven into the band.
    const int u = (x + y * 2) % 8, v = (x - y * 2 + 64) % 8;
    return (u == 0 || v == 0) ? Mix(base, Rgb(0x3A2008), 0.45) : base;
}

std::vector<uint8_t> MakeCurtain() {
    constexpr int kW = 640, kStrip = 16;
    TCanvas c(kW, kStrip * 3);
    // Block 0: the fabric, the same in every row so the strips join.
    for (int y = 0; y < kStrip; ++y)
        for (int x = 0; x < kW; ++x) c.Set(x, y, Velvet(x));
    // Block 1: fabric, then the top of the gold band.
    for (int y = 0; y < kStrip; ++y)
        for (int x = 0; x < kW; ++x) {
            TRgba p = Velvet(x);
            if (y >= 9) p = y == 9 ? Mix(p, Rgb(0x2A0810), 0.5) : y == 10 ? Mix(Rgb(0xFFE6A0), Braid(x, y), 0.4)
                                                                            : Braid(x, y);
            c.Set(x, kStrip + y, p);
        }
    // Block 2: the rest of the band and the fringe, hanging free below.
    for (int y = 0; y < kStrip; ++y)
        for (int x = 0; x < kW; ++x) {
            TRgba p{0, 0, 0, 0};
            if (y < 4) {
                p = y == 3 ? Mix(Braid(x, y), Rgb(0x3A2008), 0.4) : Braid(x, y);
            } else {
                // Threads of uneven length, scalloped between tassels every 32 pixels.
                const double phase = std::fmod(x + 16.0, 32.0) / 32.0;
                const double scallop = 3.5 * std::sin(std::numbers::pi * phase);
                const double len = 15.5 - scallop - ((x * 7) % 3) * 0.5;
                if (y + 0.5 < len) {
                    const double f = Fold(x);
                    const double thread = (x % 2) ? 0.85 : 1.0;
                    p = Mix(Rgb(0x6A3A10), Rgb(0xF0BC60), (0.3 + 0.7 * f) * thread);
                    const double edge = len - (y + 0.5);
                    if (edge < 1.0) p.a = uint8_t(255 * edge);
                }
            }
            c.Set(x, 2 * kStrip + y, p);
        }
    // Tassel heads where the scallops meet.
    for (int x = 0; x < kW; x += 32) {
        c.FillCircle(x + 0.5, 2 * kStrip + 5.5, 2.6, Rgb(0xF8D080));
        c.FillCircle(x, 2 * kStrip + 5, 1.0, Rgb(0xFFF2C8));
    }
    return c.Png(true);
}

// ---- the proscenium ----

TRgba Wood(double t) { return Mix(Rgb(0x2E2034), Rgb(0x140C1A), t); }

// A gold moulding line from (x0, y) to (x1, y), lit from above.
void Moulding(TCanvas& c, int x0, int x1, int y, int h) {
    for (int j = 0; j < h; ++j) {
        const TRgba col = Mix(Rgb(0xFFE0A0), Rgb(0x8A5A24), h > 1 ? double(j) / (h - 1) : 0.5);
        c.FillRect(x0, y + j, x1 - x0, 1, col);
    }
}

std::vector<uint8_t> MakeFrameTop() {
    constexpr int kW = 576, kH = 32;
    TCanvas c(kW, kH);
    // The beam.
    for (int y = 0; y < 15; ++y) c.FillRect(0, y, kW, 1, Wood(y / 14.0 * 0.6));
    Moulding(c, 0, kW, 1, 2);
    // A row of carved lantern crests along the beam.
    for (int x = 24; x < kW; x += 48) {
        c.FillCircle(x, 8, 3.2, Rgb(0x8A5A24));
        c.FillCircle(x, 8, 2.2, Rgb(0xF0B050));
        c.FillCircle(x - 0.6, 7.4, 0.8, Rgb(0xFFF0C8));
        c.Line(x + 6, 8, x + 18, 8, 1.0, Rgb(0x6A4A36, 200));
        c.Line(x - 18, 8, x - 6, 8, 1.0, Rgb(0x6A4A36, 200));
    }
    Moulding(c, 0, kW, 13, 2);
    // The valance: plum velvet in swags, with a gold hem and a tassel between swags.
    constexpr double kSwag = 64.0;
    auto hem = [&](double x) {
        const double p = std::fmod(x + kSwag / 2, kSwag) / kSwag;
        return 22.0 + 6.0 * std::sin(std::numbers::pi * p);
    };
    for (int y = 15; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double bottom = hem(x + 0.5);
            const double over = bottom - (y + 0.5);
            if (over <= -2.0) continue;
            const double f = Fold(x * 2);
            TRgba p = over > 0 ? Mix(Rgb(0x4A1028), Rgb(0xA8405E), 0.2 + 0.6 * f * (1 - (y - 15) / 20.0))
                               : Mix(Rgb(0xFFD890), Rgb(0x9A6A28), -over / 2.0);
            if (over > 0 && over < 2.0) p = Mix(Rgb(0xE8B050), p, over / 2.0 - 0.2);
            if (over < 0) p.a = uint8_t(255 * std::clamp(1.0 + over / 2.0, 0.0, 1.0));
            if (over > 0 && over < 1.0) p = Mix(Rgb(0xFFD890), p, over);
            c.Blend(x, y, p);
        }
    for (double x = 0; x <= kW; x += kSwag) {
        c.Line(x, 15, x, 24, 1.4, Rgb(0xC88A3A));
        c.FillCircle(x, 25, 2.6, Rgb(0xF0BC60));
        c.FillRoundRect(x - 2, 26, 4, 5, 1.5, Rgb(0xD89A48));
    }
    return c.Png(true);
}

// The left pillar; the right one is its mirror image.
TCanvas Pillar() {
    constexpr int kW = 32, kH = 303;
    TCanvas c(kW, kH);
    constexpr int kBody = 23;  // width of the column; the rest is the arch bracket
    for (int x = 0; x < kBody; ++x) {
        const double t = std::abs(x - 10.0) / 12.0;
        c.FillRect(x, 0, 1, kH, Wood(0.2 + 0.7 * t));
    }
    // Fluting and the gold edge facing the stage.
    for (int x : {5, 10, 15}) c.FillRect(x, 34, 1, 236, Rgb(0x0E0812, 170));
    for (int x : {6, 11, 16}) c.FillRect(x, 34, 1, 236, Rgb(0x5A4260, 110));
    c.FillRect(kBody, 0, 2, kH, Rgb(0xD89A48));
    c.FillRect(kBody + 2, 0, 1, kH, Rgb(0x6A4418));
    // Capital: the beam's height, mouldings aligned with the top frame's.
    for (int y = 0; y < 15; ++y) c.FillRect(0, y, kW, 1, Wood(y / 14.0 * 0.6));
    Moulding(c, 0, kW, 1, 2);
    Moulding(c, 0, kW, 13, 2);
    Moulding(c, 0, kBody + 3, 28, 3);
    // A bracket curving from the column under the beam, cut out by alpha.
    c.FillShape(kBody, 15, kW - 1, 60,
                [](double x, double y) {
                    const double dx = x - 32.0, dy = y - 60.0;
                    return x >= 23 && y >= 15 && dx * dx / 81.0 + dy * dy / 2025.0 >= 1.0;
                },
                Rgb(0x24182C));
    c.FillShape(kBody, 15, kW - 1, 60,
                [](double x, double y) {
                    const double dx = x - 32.0, dy = y - 60.0;
                    const double e = dx * dx / 81.0 + dy * dy / 2025.0;
                    return x >= 23 && y >= 15 && e >= 1.0 && e < 1.35;
                },
                Rgb(0xD89A48));
    // A lantern mounted on the column.
    c.Line(11, 88, 11, 100, 1.2, Rgb(0xC88A3A));
    SmallLantern(c, 11, 112, 7, 10, 1.0, Rgb(0xF29A3A));
    // Plinth standing on the stage edge and the sheet below.
    for (int y = 270; y < kH; ++y) c.FillRect(0, y, kBody + 3, 1, Wood(0.3 + (y - 270) / 33.0 * 0.5));
    Moulding(c, 0, kBody + 3, 270, 2);
    Moulding(c, 0, kW, 284, 3);
    for (int y = 287; y < kH; ++y) c.FillRect(kBody + 3, y, kW - kBody - 3, 1, Wood(0.5));
    Moulding(c, 0, kW, 300, 3);
    return c;
}

TCanvas Mirror(const TCanvas& src) {
    TCanvas out(src.Width(), src.Height());
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) out.Set(src.Width() - 1 - x, y, src.Get(x, y));
    return out;
}

std::vector<uint8_t> MakeFrameBottom() {
    constexpr int kW = 576, kH = 16;
    TCanvas c(kW, kH);
    for (int y = 0; y < kH; ++y) c.FillRect(0, y, kW, 1, Wood(0.2 + y / 15.0 * 0.7));
    Moulding(c, 0, kW, 0, 3);
    c.FillRect(0, kH - 1, kW, 1, Rgb(0x6A4418));
    // Footlights along the apron.
    for (int x = 24; x < kW; x += 48) {
        c.RadialGlow(x, 8.5, 11, Rgb(0xFFB050, 110), Rgb(0xFFB050, 0));
        c.FillRoundRect(x - 6, 5, 12, 7, 3, Rgb(0x0E0812));
        FillEllipse(c, x, 8.5, 4.5, 2.4, Rgb(0xF2A040));
        FillEllipse(c, x - 0.5, 8, 2.5, 1.2, Rgb(0xFFF2C8));
    }
    return c.Png(false);
}

// ---- the sheet and the hit lamp ----

TCanvas Sheet() {
    TCanvas c(kSheetW, kSheetH, Rgb(0));
    c.VGradient(0, 0, kSheetW, kSheetH, Rgb(0x1C1A3A), Rgb(0x0C0A1A));
    // Warm light behind the clef and a faint haze of stars.
    c.RadialGlow(30, 100, 120, Rgb(0xF0A040, 36), Rgb(0xF0A040, 0));
    uint32_t seed = 20261214;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; i < 60; ++i) {
        const double x = 120 + next() % 360, y = 4 + next() % 176;
        c.FillCircle(x + 0.5, y + 0.5, 0.5 + (next() % 100) / 200.0, Rgb(0xE8E0FF, uint8_t(30 + next() % 60)));
    }
    // The judgement line: a soft band the width of a note, a bright centre.
    for (int x = 70; x < 126; ++x) {
        const double d = (x + 0.5 - kJudgeX) / 10.0;
        const int a = int(60 * std::exp(-d * d));
        if (a > 0) c.FillRect(x, 0, 1, kSheetH, Rgb(0xF0A040, uint8_t(a)));
    }
    c.FillRect(84, 30, 1, 150, Rgb(0xF0A040, 60));
    c.FillRect(110, 30, 1, 150, Rgb(0xF0A040, 60));
    c.Line(kJudgeX, 30, kJudgeX, 176, 1.2, Rgb(0xFFE0A0, 150));
    // The staff, with a bar line closing it at the left.
    for (int i = 0; i < 5; ++i) {
        const double y = kStaffTop + i * kStaffGap;
        c.Line(4, y, kSheetW + 2, y, 1.4, Rgb(0xE8D8B8, 170));
    }
    c.Line(4, kStaffTop, 4, kStaffTop + 4 * kStaffGap, 1.6, Rgb(0xE8D8B8, 190));
    // A thin amber rim along the top, under the stage.
    c.FillRect(0, 0, kSheetW, 1, Rgb(0x8A6030));
    c.FillRect(0, 1, kSheetW, 1, Rgb(0x3A2A30));
    return c;
}

// The hit lamp's lantern hanging from the sheet's rim, its box's left edge
// at x: unlit on the sheet itself, lit in the lamp picture.
void HitLantern(TCanvas& c, int x, double lit) {
    const double cx = x + 12.5, cy = 15.0;
    if (lit > 0) c.RadialGlow(cx, cy, 11.5, Rgb(0xFFC060, 120), Rgb(0xFFC060, 0));  // inside the box
    c.Line(cx, 1, cx, 5, 1.0, Rgb(0x8A6030));
    SmallLantern(c, cx, cy, 7.5, 8.5, lit, Rgb(0xF29A3A));
}

// ---- the score frame ----

TCanvas ScoreFrame() {
    TCanvas c(kFrameW, kFrameH, Rgb(0x0C0A1A));
    c.FillRoundRect(2, 2, kFrameW - 4, kFrameH - 4, 10, kGold);
    TCanvas body(kFrameW, kFrameH);
    body.FillRoundRect(4, 4, kFrameW - 8, kFrameH - 8, 8, Rgb(0xFFFFFF));
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            if (const uint8_t a = body.Get(x, y).a)
                c.Blend(x, y, Mix(Rgb(0x2A2240), Rgb(0x120E20), y / double(kFrameH)), a);
    c.RadialGlow(77, 20, 70, Rgb(0xF0A040, 40), Rgb(0xF0A040, 0));
    // Heading.
    c.FillCircle(40, 23, 3, kAmber);
    c.FillCircle(114, 23, 3, kAmber);
    c.TextCentred(77, 23, kScoreLabel, 16, kCream, 1, kOutline, true);
    c.Line(20, 42, 134, 42, 1.0, Rgb(0xD89A48, 160));
    // Digit window: flat, so the hidden leading digits leave no trace.
    c.FillRoundRect(13, 54, 128, 32, 5, Rgb(0x5A4060));
    c.FillRoundRect(14, 55, 126, 30, 4, kRecess);
    // Gauge: the label, the clear mark over the gap before the fifth lantern, the windows.
    c.Text(20, 88, kGaugeLabel, 12, Rgb(0xF8D8A0), 1, kOutline);
    const double clearX = kBigX0 + 4 * kBigStep - 1.5;
    c.FillPolygon({{clearX - 3.5, 97}, {clearX + 3.5, 97}, {clearX, 103}}, kAmber);
    c.FillRoundRect(18, 103, 119, 32, 5, Rgb(0x5A4060));
    c.FillRoundRect(19, 104, 117, 30, 4, kRecess);
    c.FillRoundRect(18, 138, 119, 19, 5, Rgb(0x5A4060));
    c.FillRoundRect(19, 139, 117, 17, 4, kRecess);
    // Ornament at the foot.
    c.Line(30, 166, 124, 166, 1.0, Rgb(0xD89A48, 120));
    for (int i = 0; i < 3; ++i) {
        const double x = 62 + 15 * i;
        c.FillPolygon({{x, 162}, {x + 3.5, 166}, {x, 170}, {x - 3.5, 166}}, i == 1 ? kAmber : kGold);
    }
    return c;
}

// Lantern colour of gauge segment i of n: deep orange to gold.
TRgba GaugeHue(int i, int n) { return Mix(Rgb(0xE8702A), Rgb(0xF6C04A), n > 1 ? double(i) / (n - 1) : 0.0); }

std::vector<uint8_t> MakePopLarge(const TCanvas& frame) {
    TCanvas c(kBigW, kBigH * 20);
    for (int b = 0; b < 20; ++b) {
        const int seg = b % 5, tint = b / 5;  // 0 off, 1 lit, 2 and 3 the brighter blink tints
        TCanvas cell = frame.Crop(kBigX0 + kBigStep * seg, kBigY, kBigW, kBigH);
        const TRgba hue = Mix(GaugeHue(seg, 5), Rgb(0xFFF2C8), tint >= 2 ? 0.22 * (tint - 1) : 0.0);
        SmallLantern(cell, 9.5, 11.5, 7.0, 8.0, tint == 0 ? 0.0 : 0.6 + 0.2 * tint, hue);
        c.Put(0, kBigH * b, cell);
    }
    return c.Bmp();
}

std::vector<uint8_t> MakePopSmall(const TCanvas& frame) {
    TCanvas c(kSmallW, kSmallH * 20);
    for (int b = 0; b < 20; ++b) {
        const int seg = b % 10;
        const bool lit = b >= 10;
        TCanvas cell = frame.Crop(kSmallX0 + kSmallStep * seg, kSmallY, kSmallW, kSmallH);
        if (lit) {
            const TRgba hue = GaugeHue(seg, 10);
            FillEllipse(cell, 4, 5.5, 3.0, 4.4, hue);
            FillEllipse(cell, 3.5, 4.4, 1.4, 2.0, Mix(hue, Rgb(0xFFF6D8), 0.7));
        } else {
            FillEllipse(cell, 4, 5.5, 3.0, 4.2, Rgb(0x3A2C40));
            FillEllipse(cell, 3.6, 4.6, 1.2, 1.6, Rgb(0x4E3E56));
        }
        c.Put(0, kSmallH * b, cell);
    }
    return c.Bmp();
}

std::vector<uint8_t> MakeScoreDigits(const TCanvas& frame) {
    TCanvas c(kDigitW, kDigitH * 10);
    for (int d = 0; d < 10; ++d) {
        TCanvas cell = frame.Crop(kDigitX0, kDigitY, kDigitW, kDigitH);
        const char text[2] = {char('0' + d), 0};
        GradientText(cell, 6, 10, text, 22, Rgb(0xFFF4DC), Rgb(0xF0A040), true, 0.72, 10.0);
        c.Put(0, kDigitH * d, cell);
    }
    return c.Bmp();
}

// ---- the G clef ----

std::vector<uint8_t> MakeGClef() {
    constexpr int kW = 96, kH = 240;
    // One stroke: from the inner end of the curl round the G line (the
    // fourth staff line, y 164), up across the staff to the top loop, and
    // down the stem to the hook below the staff.
    const std::vector<TStrokePoint> control = {
        {62, 158, 1.4}, {54, 149, 2.0}, {42, 151, 3.0}, {33, 164, 4.4}, {33, 182, 4.6}, {42, 195, 3.4},
        {57, 199, 2.2}, {73, 192, 2.6}, {82, 175, 3.4}, {79, 155, 3.8}, {66, 142, 3.2}, {48, 137, 2.6},
        {32, 132, 2.8}, {22, 116, 3.8}, {25, 97, 4.6},  {38, 78, 4.8},  {54, 59, 4.2},  {65, 42, 3.2},
        {66, 28, 2.3},  {59, 20, 1.9},  {51, 27, 2.0},  {47, 45, 2.4},  {47, 80, 2.7},  {48, 130, 2.7},
        {49, 180, 2.7}, {49, 212, 2.6}, {46, 226, 2.4}, {37, 232, 2.2}, {28, 229, 2.0}};
    std::vector<TStrokePoint> path = SmoothPath(control, 12);
    const TStrokePoint ball = {29.5, 221.5, 7.0};
    path.push_back(ball);  // the ball at the end of the hook
    TCanvas c(kW, kH);
    // Soft light behind, a dark edge, then the gold stroke.
    std::vector<uint8_t> halo = StrokeCoverage(kW, kH, path, 5.0);
    c.Paint(halo, [](int, int) { return Rgb(0xF0A040, 40); });
    std::vector<uint8_t> edge = StrokeCoverage(kW, kH, path, 1.5);
    c.Paint(edge, [](int, int) { return Rgb(0x2A1408, 230); });
    std::vector<uint8_t> body = StrokeCoverage(kW, kH, path);
    c.Paint(body, [](int, int y) { return Mix(Rgb(0xFFF0C8), Rgb(0xE8962E), (y - 20) / 215.0); });
    return c.Png(true);
}

// ---- the notes and their letters ----

// Note head colours: the left hand's keys amber, the right hand's rose,
// notes the system plays pale lavender.
TRgba NoteHue(int picture) {
    static const uint32_t hues[10] = {0xF0963A, 0xF0A244, 0xF2AE4E, 0xF4BA58, 0xB4ACE0,
                                      0xF27E6A, 0xF28A70, 0xF49878, 0xF6A682, 0xB4ACE0};
    return Rgb(hues[picture]);
}

TCanvas NoteCell(int picture) {
    TCanvas c(kCellW, kCellH);
    const bool up = picture < 5;  // head low, stem up
    const bool autoPlay = picture == 4 || picture == 9;
    const double hx = kCellW / 2.0, hy = up ? kCellH - kLetterH / 2.0 : kLetterH / 2.0;
    const TRgba hue = NoteHue(picture);
    const TRgba stem = Mix(hue, Rgb(0xFFF4DC), 0.5);
    // Stem on the right going up, or on the left going down, as written notes have it.
    if (up)
        c.Line(hx + 10.2, hy - 2, hx + 10.2, 4, 2.2, stem);
    else
        c.Line(hx - 10.2, hy + 2, hx - 10.2, kCellH - 4, 2.2, stem);
    // The head: a tilted oval lit like a lantern, with a glow round it.
    TRgba glow = hue, clear = hue;
    glow.a = autoPlay ? 60 : 110;
    clear.a = 0;
    c.RadialGlow(hx, hy, 13.5, glow, clear);
    const double tilt = -0.35, rx = 12.2, ry = 9.6;
    auto inOval = [=](double x, double y, double grow) {
        const double dx = x - hx, dy = y - hy;
        const double u = dx * std::cos(tilt) + dy * std::sin(tilt), v = -dx * std::sin(tilt) + dy * std::cos(tilt);
        return (u * u) / ((rx + grow) * (rx + grow)) + (v * v) / ((ry + grow) * (ry + grow)) <= 1.0;
    };
    c.FillShape(0, int(hy - 13), kCellW - 1, int(hy + 13), [&](double x, double y) { return inOval(x, y, 1.0); },
                Mix(hue, Rgb(0x2A1408), 0.55));
    TCanvas head(kCellW, kCellH);
    head.FillShape(0, int(hy - 13), kCellW - 1, int(hy + 13), [&](double x, double y) { return inOval(x, y, 0); },
                   Rgb(0xFFFFFF));
    for (int y = 0; y < kCellH; ++y)
        for (int x = 0; x < kCellW; ++x)
            if (const uint8_t a = head.Get(x, y).a) {
                const double d = std::hypot(x + 0.5 - (hx - 3), y + 0.5 - (hy - 3)) / 14.0;
                c.Blend(x, y, Mix(Mix(hue, Rgb(0xFFF6DC), 0.75), hue, std::min(1.0, d)), a);
            }
    if (autoPlay) {
        // Played by the system: see-through.
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x) {
                TRgba p = c.Get(x, y);
                p.a = uint8_t(p.a * 3 / 4);
                c.Set(x, y, p);
            }
    }
    return c;
}

std::vector<uint8_t> MakeNotes() {
    TCanvas c(kCellW * 5, kCellH * 2);
    for (int p = 0; p < 10; ++p) c.Put(kCellW * (p % 5), kCellH * (p / 5), NoteCell(p));
    return c.Png(true);
}

// Key letters of lanes 0..29, ten to a row: the home row, the row above and
// the row below, in lane order.
constexpr char kLaneKeys[3][11] = {"ASDFJKL;GH", "QWERUIOPTY", "ZXCVM,./BN"};

std::vector<uint8_t> MakeAlphabet() {
    TCanvas c(kCellW * 10, kLetterH * 3);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 10; ++col) {
            const char ch = kLaneKeys[row][col];
            const char text[2] = {ch, 0};
            const bool mark = ch == ';' || ch == ',' || ch == '.' || ch == '/';
            // Centred by the ink, so the marks sit in the middle of the head like the letters.
            GradientText(c, kCellW * col + 13.5, kLetterH * row + 11.5, text, mark ? 22 : 16, kInk, kInk, true);
        }
    return c.Png(true);
}

// ---- the continue prompt ----

// A plaque: dark lacquer with an amber rim and a soft shadow.
void Plaque(TCanvas& c, int top, int x, int y, int w, int h) {
    c.FillRoundRect(x + 2, top + y + 3, w, h, 12, Rgb(0x000000, 90));
    c.FillRoundRect(x, top + y, w, h, 12, kAmber);
    c.FillRoundRect(x + 2, top + y + 2, w - 4, h - 4, 10, Rgb(0x1E1A2C, 240));
    TCanvas shade(w, h);
    shade.VGradient(0, 0, w, h, Rgb(0x5A4060, 110), Rgb(0x1E1A2C, 0));
    for (int j = 3; j < h / 2; ++j)
        for (int i = 4; i < w - 4; ++i) c.Blend(x + i, top + y + j, shade.Get(i, j));
}

std::vector<uint8_t> MakeCount() {
    constexpr int kW = 420, kH = 120;
    TCanvas c(kW, kH * 12);
    for (int b = 0; b < 12; ++b) {
        const int top = kH * b;
        Plaque(c, top, 2, 4, 414, 108);
        c.Text(24, top + 24, kContinueAsk, 24, kCream, 2, kOutline, true);
        c.Text(28, top + 66, kContinueSub, 14, Rgb(0xF8D8A0), 1, kOutline);
        // The lantern on the right: unlit while the question stands, then lit
        // with the count, dimming as it runs down from 10 to 0.
        const int n = 11 - b;  // block 1 shows 10 .. block 11 shows 0
        const double lit = b == 0 ? 0.0 : 0.25 + 0.75 * n / 10.0;
        const double cx = 356, cy = top + 58;
        if (lit > 0) c.RadialGlow(cx, cy, 56, Rgb(0xFFB050, uint8_t(150 * lit)), Rgb(0xFFB050, 0));
        c.Line(cx, top + 6, cx, cy - 40, 1.4, Rgb(0x8A6030));
        FillEllipse(c, cx, cy, 34, 38, Mix(Rgb(0x3A2C40), Rgb(0xF29A3A), lit));
        if (lit > 0) c.RadialGlow(cx - 6, cy - 6, 34, Mix(Rgb(0xF29A3A), Rgb(0xFFF0C8), lit), Rgb(0xFFF0C8, 0));
        for (int i = -2; i <= 2; ++i) {
            const double y = cy + i * 13.0;
            const double half = 34 * std::sqrt(std::max(0.0, 1.0 - (i * 13.0 / 38) * (i * 13.0 / 38)));
            c.Line(cx - half + 2, y, cx + half - 2, y, 0.9, Mix(Rgb(0x2A2030, 160), Rgb(0xB8642A, 130), lit));
        }
        c.FillRoundRect(cx - 16, cy - 41, 32, 6, 2, Rgb(0x5A3A26));
        c.FillRoundRect(cx - 16, cy + 35, 32, 6, 2, Rgb(0x5A3A26));
        if (b > 0) {
            const std::string text = std::to_string(n);
            if (lit > 0.5)
                c.TextCentred(int(cx), int(cy), text.c_str(), 40, Rgb(0x3A1A08), 0, {}, true);
            else
                c.TextCentred(int(cx), int(cy), text.c_str(), 40, kCream, 2, Rgb(0x3A1A08), true);
        }
    }
    return c.Png(true);
}

// A key cap with its letter.
void KeyCap(TCanvas& c, double x, double y, const char* letter) {
    c.FillRoundRect(x + 1, y + 2, 30, 28, 6, Rgb(0x000000, 110));
    c.FillRoundRect(x, y, 30, 28, 6, Rgb(0xC8B090));
    c.FillRoundRect(x + 2, y + 1, 26, 22, 5, kCream);
    c.TextCentred(int(x + 15), int(y + 12), letter, 17, kInk, 0, {}, true);
}

std::vector<uint8_t> MakeCountYN() {
    constexpr int kW = 250, kH = 100;
    TCanvas c(kW, kH);
    Plaque(c, 0, 2, 6, 246, 88);
    KeyCap(c, 22, 20, "Y");
    c.Text(60, 24, kYes, 20, kCream, 1, kOutline, true);
    KeyCap(c, 124, 20, "N");
    c.Text(162, 24, kNo, 20, kCream, 1, kOutline, true);
    c.TextCentred(kW / 2, 70, kOtherKeys, 12, Rgb(0xE0C8A0), 1, kOutline);
    return c.Png(true);
}

}  // namespace

std::vector<TDataFile> MakePerformancePictures() {
    std::vector<TDataFile> out;
    out.push_back({"SongCurtain.png", MakeCurtain()});
    TCanvas sheet = Sheet();
    TCanvas lamp = sheet.Crop(kLampX, 0, kLampW, kLampH);
    HitLantern(lamp, 0, 1.0);
    HitLantern(sheet, kLampX, 0.0);
    out.push_back({"SongSheet.bmp", sheet.Bmp()});
    const TCanvas frame = ScoreFrame();
    out.push_back({"SongScoreFrame.bmp", frame.Bmp()});
    out.push_back({"SongPopLarge.bmp", MakePopLarge(frame)});
    out.push_back({"SongPopSmall.bmp", MakePopSmall(frame)});
    out.push_back({"SongScore.bmp", MakeScoreDigits(frame)});
    out.push_back({"SongFrameBottom.png", MakeFrameBottom()});
    out.push_back({"SongHitLamp.bmp", lamp.Bmp()});
    out.push_back({"SongGclef.png", MakeGClef()});
    const TCanvas pillar = Pillar();
    out.push_back({"SongFrameLeft.png", pillar.Png(true)});
    out.push_back({"SongFrameRight.png", Mirror(pillar).Png(true)});
    out.push_back({"SongFrameTop.png", MakeFrameTop()});
    out.push_back({"SongCount.png", MakeCount()});
    out.push_back({"SongCountYN.png", MakeCountYN()});
    out.push_back({"SongNote.png", MakeNotes()});
    out.push_back({"SongAlphabet.png", MakeAlphabet()});
    return out;
}
