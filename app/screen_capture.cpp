/*
 * Loads the capture logo and notice pictures from the data archive, picks capture file names in
 * the capture directory and writes 24-bit PNG files. PathOf resolves names for both FirstFreeName
 * and the caller's later Save. NewPicture makes the 640x480 buffer that Save writes out.
 */
#include "app/screen_capture.h"

#include <cstdio>
#include <filesystem>

#include "app/form_pictures.h"
#include "engine/raster/decoders.h"
#include "engine/util/stream.h"
#include "platform/host_path.h"

const char* TScreenCapture::LoadPictures(TFileMan* fm) {
    // The logo is checked first, so when both pictures are missing the logo's name is the one
    // reported.
    if (!LoadOwnSize(fm, "Cap_Logo.png", FLogo, &FLogoAlpha, bd24)) return "Cap_Logo.png";
    if (!LoadOwnSize(fm, "Cap_Copy.png", FNotice, &FNoticeAlpha, bd24)) return "Cap_Copy.png";
    return nullptr;
}

void TScreenCapture::Release() {
    FLogo.Release();
    FNotice.Release();
}

std::string TScreenCapture::PathOf(const std::string& name) const {
    if (FDir.empty()) return HostPath(name);
    return (std::filesystem::path(FDir) / name).string();
}

std::string TScreenCapture::FirstFreeName() const {
    char name[32];
    // Names run from ALCap000.png to ALCap998.png. A name whose existence check itself fails is
    // skipped like a taken one, so a directory that cannot be read ends with the empty result.
    for (int i = 0; i < 999; ++i) {
        std::snprintf(name, sizeof name, "ALCap%03d.png", i);
        std::error_code ec;
        if (std::filesystem::exists(PathOf(name), ec) || ec) continue;
        return name;
    }
    return {};
}

bool TScreenCapture::NewPicture(TNxRGBBits& picture) { return MakePicture(picture, 640, 480, bd24); }

bool TScreenCapture::Save(const std::string& path, const TNxRGBBits& picture) {
    auto out = TFileStream::Open(path, fmCreate);
    if (!out) return false;
    return SavePng(*out, picture.Bits(), picture.Width(), picture.Height(), pf24_888);
}
