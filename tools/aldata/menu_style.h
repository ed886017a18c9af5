// The menus' shared look, as the title set it: cream lettering with a soft
// brown outline, amber rims, dark lacquer panels, and behind them the dusky
// evening sky with fine rain. Each menu's picture file adds only its own
// glow, boards and buttons.
#pragma once

#include "tools/aldata/canvas.h"

const TRgba kMenuCream = Rgb(0xFFF4DC);
const TRgba kMenuInk = Rgb(0x3A2210, 200);
const TRgba kMenuAmber = Rgb(0xF0A040);
const TRgba kMenuLacquer = Rgb(0x1E1A2C, 235);

// 640x480: night blue to dusk violet down to the horizon, then to dark earth.
TCanvas MenuEvening(int horizon = 300);

// 120 short slanting streaks spread over the picture; the steps spread them,
// lengths run 10 .. 10 + lengthSpan - 1.
void MenuFineRain(TCanvas& c, int stepX, int stepY, int lengthSpan, uint8_t alpha);

// A lacquer plate with an amber rim and a soft shadow below right.
void MenuPlate(TCanvas& c, double x, double y, double w, double h, double r);
