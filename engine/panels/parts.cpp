/*
 * Cuts a list of rectangles out of one sheet into separately owned buffers, each with an optional
 * alpha plane. SetParts first frees the old set and then builds one slot per entry. An entry that
 * cannot be used leaves its slot with no image and a pattern count of 0. FHeld is set from a
 * successful SetParts until FreeParts, and the format setters are locked while it is set. The
 * getters check the index and return null or 0 when it is out of range.
 */
#include "engine/panels/parts.h"

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

TNxRGBParts::TNxRGBParts(TNxComponent* owner) : TNxComponent(owner) {}

TNxRGBParts::~TNxRGBParts() { FreeParts(); }

void TNxRGBParts::SetBitDepth(TBitDepth d) {
    // Parts already held were made in the current format, so depth and format stay fixed until
    // FreeParts.
    if (FHeld || d < bdNone || d > bd32) return;
    FBitDepth = d;
    if (!ChkDepthAndFormat(FBitDepth, FPixFormat)) {
        static const TPixFormat def[5] = {pfNone, pfNone, pf16_565, pf24_888, pf32_888};
        FPixFormat = def[d];
    }
}

void TNxRGBParts::SetPixFormat(TPixFormat f) {
    if (FHeld || f < pfNone || f > pf32_8888) return;
    FPixFormat = f;
    // The depth follows the format only for a valid format that does not fit the current depth.
    if (!ChkDepthAndFormat(FBitDepth, FPixFormat) && IsValidFormat(f))
        FBitDepth = static_cast<TBitDepth>(FormatDepth(f));
}

void TNxRGBParts::FreeParts() {
    FParts.clear();
    FHeld = false;
}

bool TNxRGBParts::SetParts(const TNxRGBBits* sheet, const TNxAlpha* alpha, const TNxPartsData* data) {
    if (!data) return false;
    int count = 0;
    // A list without terminator is cut off at a sane length.
    while (count < 65536 && data[count].x >= 0) ++count;
    return SetParts(sheet, alpha, count, data);
}

bool TNxRGBParts::SetParts(const TNxRGBBits* sheet, const TNxAlpha* alpha, int count, const TNxPartsData* data) {
    if (count <= 0 || !data || !sheet || !sheet->Created()) return false;
    // The old set is freed before the entries are checked, so a call whose entries all fail still
    // empties the set.
    FreeParts();
    FParts.resize(static_cast<size_t>(count));
    const bool useAlpha = alpha && alpha->Created();
    for (int i = 0; i < count; ++i) {
        const TNxPartsData& d = data[i];
        // Each part spans height × patterns rows. With height 32 and patterns 3, rows y to y+95
        // must lie on the sheet. The sums are done in 64 bits so that large values cannot
        // overflow.
        if (d.x < 0 || d.y < 0 || d.width <= 0 || d.height <= 0 || d.patterns <= 0) continue;
        const int64_t h = int64_t(d.height) * d.patterns;
        if (int64_t(d.x) + d.width > sheet->Width() || int64_t(d.y) + h > sheet->Height()) continue;
        auto img = std::make_unique<TNxRGBBits>();
        img->SetBitDepth(FBitDepth);
        img->SetPixFormat(FPixFormat);
        // The part takes the set's depth and format, not the sheet's.
        if (!img->Resize(d.width, static_cast<int>(h)) || !img->Create()) continue;
        // Same formats copy directly; others are converted pixel by pixel.
        if (!img->Draw(0, 0, *sheet, d.x, d.y, d.width, static_cast<int>(h)) &&
            !img->ConvertCopy(0, 0, *sheet, d.x, d.y, d.width, static_cast<int>(h)))
            continue;
        TPart& p = FParts[static_cast<size_t>(i)];
        // A failed alpha copy keeps the image but leaves the part without alpha.
        if (useAlpha) {
            auto a = std::make_unique<TNxAlpha>();
            if (a->Resize(d.width, static_cast<int>(h)) && a->Create() &&
                a->Draw(0, 0, *alpha, d.x, d.y, d.width, static_cast<int>(h)))
                p.alpha = std::move(a);
        }
        p.image = std::move(img);
        p.patterns = d.patterns;
    }
    // The set counts as held even when every entry was skipped.
    FHeld = true;
    return true;
}

TNxRGBBits* TNxRGBParts::GetImage(int i) const {
    return i >= 0 && i < GetSize() ? FParts[static_cast<size_t>(i)].image.get() : nullptr;
}

TNxAlpha* TNxRGBParts::GetAlpha(int i) const {
    return i >= 0 && i < GetSize() ? FParts[static_cast<size_t>(i)].alpha.get() : nullptr;
}

int TNxRGBParts::GetPattern(int i) const { return i >= 0 && i < GetSize() ? FParts[static_cast<size_t>(i)].patterns : 0; }
