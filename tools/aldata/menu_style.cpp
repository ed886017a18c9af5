/*
 * Draws the shared menu backdrop pieces: a two-band evening sky, a fixed scatter of rain streaks,
 * and a shadowed, amber-rimmed plate, each painted onto a caller's canvas.
 */
#include "tools/aldata/menu_style.h"

TCanvas MenuEvening(int horizon) {
    TCanvas c(640, 480);
    c.VGradient(0, 0, 640, horizon, Rgb(0x141C3C), Rgb(0x5A3C5A));
    c.VGradient(0, horizon, 640, 480 - horizon, Rgb(0x5A3C5A), Rgb(0x2A1C24));
    return c;
}

void MenuFineRain(TCanvas& c, int stepX, int stepY, int lengthSpan, uint8_t alpha) {
    for (int i = 0; i < 120; ++i) {
        // Positions wrap at the picture edges; for example, i=3 with stepX=97 gives x=291.
        const double x = (i * stepX) % 640, y = (i * stepY) % 480, len = 10 + (i * 7) % lengthSpan;
        c.Line(x, y, x - len * 0.25, y + len, 0.7, Rgb(0xC8D4F0, alpha));
    }
}

void MenuPlate(TCanvas& c, double x, double y, double w, double h, double r) {
    c.FillRoundRect(x + 2, y + 3, w, h, r, Rgb(0x000000, 80));
    c.FillRoundRect(x, y, w, h, r, kMenuAmber);
    // Insetting by 1.5 on each side leaves a 1.5-pixel amber rim showing.
    c.FillRoundRect(x + 1.5, y + 1.5, w - 3, h - 3, r - 1, kMenuLacquer);
}
