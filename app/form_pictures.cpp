/*
 * Makes pictures at the work depth, either empty at a given size or loaded from the data manager
 * at their own size and converted to that depth. When an alpha plane is requested, it is filled
 * from the file or set fully opaque.
 */
#include "app/form_pictures.h"

#include <algorithm>
#include <memory>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"

bool MakePicture(TNxRGBBits& b, int w, int h, TBitDepth depth) {
    b.Release();
    b.SetBitDepth(depth);
    // Any depth other than bd32 gets the 24-bit layout.
    b.SetPixFormat(depth == bd32 ? pf32_888 : pf24_888);
    b.Resize(w, h);
    return b.Create();
}

namespace {

bool MakeAlpha(TNxAlpha& a, int w, int h) {
    a.Release();
    a.Resize(w, h);
    return a.Create();
}

}  // namespace

bool LoadOwnSize(TFileMan* fm, const std::string& name, TNxRGBBits& b, TNxAlpha* a, TBitDepth depth) {
    if (!fm) return false;
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    // An alpha plane is asked of the loader only when the caller wants one.
    if (!LoadNewPicture(name, *fm, a != nullptr, bits, alpha)) return false;
    if (!MakePicture(b, bits->Width(), bits->Height(), depth)) return false;
    b.ConvertCopy(0, 0, *bits, 0, 0, bits->Width(), bits->Height());
    if (a) {
        if (!MakeAlpha(*a, bits->Width(), bits->Height())) return false;
        if (alpha) {
            for (int y = 0; y < alpha->Height(); ++y)
                std::copy_n(alpha->PixelAddr(0, y), alpha->Width(), a->PixelAddr(0, y));
        } else {
            // A file without an alpha plane becomes fully opaque (255 everywhere).
            for (int y = 0; y < a->Height(); ++y) std::fill_n(a->PixelAddr(0, y), a->Width(), uint8_t(255));
        }
    }
    return true;
}
