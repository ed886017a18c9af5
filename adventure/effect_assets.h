// Generators for the effect manager's data files, for the data-set builder
// and for tests: the 17 wipe masks (8-bit grey bitmaps, 640x480), the six
// halo pictures (24-bit bitmaps) and the three water tables, each in the
// exact layout the effect manager reads. Everything is drawn by code and
// comes out the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TEffectAsset {
    std::string Name;            // file name as the game asks for it
    std::vector<uint8_t> Bytes;  // whole file
};

// Bitmap files from top-down pixel rows. Grey: one byte per pixel with a
// 256-entry grey palette; 24-bit: blue, green, red per pixel.
std::vector<uint8_t> EncodeGreyBmp(const uint8_t* grey, int width, int height);
std::vector<uint8_t> Encode24Bmp(const uint8_t* bgr, int width, int height);

// Mask n (0..16, in the order of kFadeMaskNames) as 640x480 grey bytes, top
// row first. A pixel's value says when it changes during a wipe: higher
// values change first. Empty for an unknown n.
std::vector<uint8_t> MakeFadeMaskPixels(int n);

// Halo picture i: 0 the background flare (640x480), 1..5 the flare sprites
// in drawing order; blue, green, red bytes, top row first. Black adds
// nothing, so everything outside the flares is black.
std::vector<uint8_t> MakeHaloPixels(int i, int& width, int& height);

std::vector<uint8_t> MakeWaterDistTable();   // "WaterDistTbl.bin", 153600 bytes
std::vector<uint8_t> MakeWaterSinTable();    // "WaterSinTbl.bin", 256 bytes
std::vector<uint8_t> MakeWaterMultiTable();  // "WaterMultiTbl.bin", 8160 bytes

// Every effect file: the masks, the halo pictures, the water tables.
std::vector<TEffectAsset> MakeEffectAssets();
