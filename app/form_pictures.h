// Pictures the main window's parts keep: made empty at a colour depth, or
// loaded at their own size from the data manager.
#pragma once

#include <string>

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

class TFileMan;

// b becomes a w x h picture at depth (24 or 32 bits, RGB 888).
bool MakePicture(TNxRGBBits& b, int w, int h, TBitDepth depth);
// A picture of fm at its own size into b, converted to depth, and when a is
// given its alpha plane (opaque when the file has none).
bool LoadOwnSize(TFileMan* fm, const std::string& name, TNxRGBBits& b, TNxAlpha* a, TBitDepth depth);
