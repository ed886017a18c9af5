// TNxRGBParts: a set of pictures cut out of one sheet. Each part is a
// rectangle of the sheet holding `patterns` pictures stacked downwards; the
// parts' buffers (and alpha planes, when the sheet has one) belong to the
// set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/panels/component.h"
#include "engine/raster/pixel_format.h"

class TNxRGBBits;
class TNxAlpha;

// One part's place on the sheet: width and height of one pattern. A list of
// them ends with an entry whose x is negative.
struct TNxPartsData {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t patterns;
};

class TNxRGBParts : public TNxComponent {
public:
    explicit TNxRGBParts(TNxComponent* owner = nullptr);
    ~TNxRGBParts() override;

    TBitDepth BitDepth() const { return FBitDepth; }
    TPixFormat PixFormat() const { return FPixFormat; }
    // Both change only while no parts are held.
    void SetBitDepth(TBitDepth d);
    void SetPixFormat(TPixFormat f);

    // Replaces the set by the count entries of data cut from sheet (and from
    // alpha when it is given and created). Unusable entries leave an empty
    // part. False when count <= 0 or the sheet is missing or not created.
    bool SetParts(const TNxRGBBits* sheet, const TNxAlpha* alpha, int count, const TNxPartsData* data);
    // Counts the entries up to the terminator (x < 0).
    bool SetParts(const TNxRGBBits* sheet, const TNxAlpha* alpha, const TNxPartsData* data);
    bool SetParts(const TNxRGBBits* sheet, const TNxPartsData* data) { return SetParts(sheet, nullptr, data); }
    void FreeParts();

    bool Held() const { return FHeld; }
    int GetSize() const { return static_cast<int>(FParts.size()); }
    TNxRGBBits* GetImage(int i) const;
    TNxAlpha* GetAlpha(int i) const;
    int GetPattern(int i) const;

private:
    struct TPart {
        std::unique_ptr<TNxRGBBits> image;
        std::unique_ptr<TNxAlpha> alpha;
        int patterns = 0;
    };

    TBitDepth FBitDepth = bd24;
    TPixFormat FPixFormat = pf24_888;
    bool FHeld = false;
    std::vector<TPart> FParts;
};
