// The game's icon: a lit paper lantern on a dusky evening tile, drawn at any
// size in the title's colours (a desktop entry wants 16 to 256 pixels).
#include <algorithm>
#include <cmath>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"

std::vector<uint8_t> MakeIcon(int size) {
    const double s = size;
    TCanvas c(size, size);
    // The tile: evening blue fading into plum, with rounded corners.
    TCanvas tile(size, size);
    tile.VGradient(0, 0, size, size, Rgb(0x1C2450), Rgb(0x4A2A4C));
    tile.RadialGlow(s * 0.5, s * 0.55, s * 0.62, Rgb(0xF0A040, 150), Rgb(0xF0A040, 0));
    TCanvas shape(size, size);
    shape.FillRoundRect(0, 0, s, s, s * 0.2, Rgb(0xFFFFFF));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            TRgba p = tile.Get(x, y);
            p.a = shape.Get(x, y).a;
            c.Set(x, y, p);
        }
    // The hanging cord and the lantern's caps.
    const double cx = s * 0.5, cy = s * 0.56, rx = s * 0.27, ry = s * 0.3;
    const double thin = std::max(1.0, s / 48);
    c.Line(cx, s * 0.06, cx, cy - ry, thin, Rgb(0x2A1C18));
    // Body: warm paper lit from inside, brighter towards the upper left.
    TCanvas body(size, size);
    body.FillShape(
        0, 0, size, size,
        [&](double x, double y) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            return dx * dx + dy * dy <= 1.0;
        },
        Rgb(0xFFFFFF));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (const uint8_t a = body.Get(x, y).a) {
                const double d = std::hypot(x + 0.5 - (cx - rx * 0.2), y + 0.5 - (cy - ry * 0.2)) / (ry * 1.25);
                c.Blend(x, y, Mix(Rgb(0xFFF0C0), Rgb(0xD8682A), std::min(1.0, d * d)), a);
            }
    // Ribs across the paper (left out where they would blur into it).
    if (size >= 32)
        for (int i = -2; i <= 2; ++i) {
            const double t = i * 0.3;
            const double half = rx * std::sqrt(std::max(0.0, 1.0 - t * t));
            c.Line(cx - half + thin, cy + t * ry, cx + half - thin, cy + t * ry, thin * 0.8, Rgb(0x9A4A20, 150));
        }
    const double capW = rx * 1.05, capH = std::max(2.0, s * 0.06);
    c.FillRoundRect(cx - capW / 2, cy - ry - capH * 0.6, capW, capH, capH * 0.3, Rgb(0x4A2E20));
    c.FillRoundRect(cx - capW / 2, cy + ry - capH * 0.4, capW, capH, capH * 0.3, Rgb(0x4A2E20));
    // A soft halo around it.
    TCanvas halo(size, size);
    halo.RadialGlow(cx, cy, s * 0.48, Rgb(0xFFD890, 70), Rgb(0xFFD890, 0));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            TRgba h = halo.Get(x, y);
            h.a = uint8_t(h.a * shape.Get(x, y).a / 255);
            if (!body.Get(x, y).a) c.Blend(x, y, h);
        }
    return c.Png(true);
}
