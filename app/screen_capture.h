// Screen captures of the main window: the first free "ALCap%03d.png"
// (0..998) or a given plain name in the capture directory, written as a
// 24-bit PNG. Also holds the capture logo and notice pictures
// ("Cap_Logo.png", "Cap_Copy.png") that a data set must carry; with no
// picture clipboard here every capture goes to a file.
#pragma once

#include <string>

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

class TFileMan;

class TScreenCapture {
public:
    // dir: where captures go ("" = the current directory).
    explicit TScreenCapture(std::string dir) : FDir(std::move(dir)) {}

    // Loads the logo and the notice; returns the name of the first that
    // cannot be read, or nullptr.
    const char* LoadPictures(TFileMan* fm);
    void Release();

    // The host path of a capture name in the capture directory.
    std::string PathOf(const std::string& name) const;
    // The first "ALCap%03d.png" that does not exist yet; "" when all 999 do.
    std::string FirstFreeName() const;

    // A 640x480 24-bit picture to capture into.
    static bool NewPicture(TNxRGBBits& picture);
    // Writes the picture as a PNG file.
    static bool Save(const std::string& path, const TNxRGBBits& picture);

private:
    std::string FDir;
    TNxRGBBits FLogo, FNotice;
    TNxAlpha FLogoAlpha, FNoticeAlpha;
};
