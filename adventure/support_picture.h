// Picture side of the game's support library: loading pictures from a file
// manager into pixel buffers, alpha planes, panels and parts sets; a
// panel's own drawing buffer; the nearest-neighbour scaling blits of the
// zoom transitions; the volume-to-attenuation law of the sound device.
//
// The picture format follows the name's extension (case-insensitive):
// BMP, JPG, PNG, or LZH for GNY pictures, which are unscrambled with the
// key table made current by SelectGnyKeyTable. Any other extension fails
// before the file manager is asked for anything. Loaders never throw; on
// failure they release what they made, close the file and return false,
// with the cause ("FileOpen Error", "Alloc Error", "FileLoad Error", ...)
// in *cause when asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/panels/panel_form.h"
#include "engine/panels/parts.h"
#include "engine/raster/pixel_format.h"

class TFileMan;
class TNxRGBBits;
class TNxAlpha;
class TNxRGBPanel;

enum TNxPictureType { ptNone = 0, ptBmp, ptJpg, ptPng, ptLzh };

// The type by the extension after the last "."; ptNone when unknown.
TNxPictureType PictureTypeOf(std::string_view name);

// The 256-byte key table of "LZH" pictures (not copied: it must outlive its
// use); null makes such pictures fail.
void SelectGnyKeyTable(const uint8_t* table);
const uint8_t* CurrentGnyKeyTable();

// The depth of the game's off-screen pictures, chosen at start-up (bd24 or
// bd32; bd24 until set). Other depths are ignored.
void SetWorkBitDepth(TBitDepth depth);
TBitDepth WorkBitDepth();
TPixFormat WorkPixFormat();  // pf24_888 or pf32_888

// A new picture at the work depth, and its alpha plane when wantAlpha and
// the picture is a PNG with an alpha channel (otherwise alpha stays null).
bool LoadNewPicture(const std::string& name, TFileMan& fm, bool wantAlpha, std::unique_ptr<TNxRGBBits>& bits,
                    std::unique_ptr<TNxAlpha>& alpha, std::string* cause = nullptr);
// Decodes into existing buffers with the picture's corner at (x, y); an
// alpha plane is filled only from a PNG with an alpha channel.
bool LoadPicture(TNxRGBBits& bits, TNxAlpha* alpha, const std::string& name, TFileMan& fm, int x = 0, int y = 0,
                 std::string* cause = nullptr);

// Loads a picture the panel owns and shows it: mask mode 1 (alpha) when it
// has an alpha plane, else 0.
bool SetPanelPicture(TNxRGBPanel& panel, const std::string& name, TFileMan& fm, std::string* cause = nullptr);
// Clears the panel's image and alpha and frees the ones it owns.
void ReleasePanelPicture(TNxRGBPanel& panel);
// A buffer (and alpha plane) of the panel's size at the work depth that the
// panel owns and shows; mask mode 1 with alpha.
bool CreatePanelBuffer(TNxRGBPanel& panel, bool withAlpha, std::string* cause = nullptr);
// A form picture loader that calls SetPanelPicture with fm.
TNxPictureLoader PanelPictureLoader(TFileMan& fm);

// Creates the parts set when there is none, loads the picture (with its
// alpha) and cuts it by data (terminated by an entry with x < 0). Failures
// are written to the error log as "NxRGBLoad " + cause.
bool LoadPictureParts(std::unique_ptr<TNxRGBParts>& parts, const std::string& name, TFileMan& fm,
                      const TNxPartsData* data);

// Nearest-neighbour scaling of a (sw x sh) picture onto a (dw x dh) one;
// pitches in bytes. Destination pixel k takes source pixel
// floor(k * s / d) when enlarging and the last source pixel that maps to it
// when shrinking, on both axes. The blending forms make each destination
// channel (3 * destination + source) / 4.
void ZoomCopy8(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh);
void ZoomCopy24(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh);
void ZoomCopy32(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh);
void ZoomBlend24(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh);
void ZoomBlend32(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh);

// Volume percentage -> attenuation in hundredths of a decibel: -10000 at
// 0 and below, 40 * v - 4000 from 1 to 99, 0 from 100.
int VolumeToAttenuation(int volume);
// Two percentages applied one after the other: attenuation(a * b / 100).
int VolumeToAttenuation(int a, int b);
