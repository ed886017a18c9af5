/*
 * Draws ranking names from a vertical strip of 17 x 34 glyph cells and cuts the digit column out
 * of that strip for number panels. Load or SetStrip installs the strip, keeping a picture only
 * together with an alpha plane, and CutDigits and Draw then read both planes by glyph index.
 */
#include "menus/ranking_name.h"

#include <algorithm>

#include "adventure/support_picture.h"
#include "engine/panels/panel.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/sjis.h"

// The glyph index is the position in kRankingAlphabet: 'A' gives 0, and '0' gives 33 because it
// follows 26 letters and seven signs, which matches kDigitGlyph0.
int RankingGlyph(char c) {
    const size_t i = kRankingAlphabet.find(c);
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

TRankingName::TRankingName() = default;
TRankingName::~TRankingName() = default;

namespace {

// Returns a w x h plane filled with 255, or null when any step fails.
std::unique_ptr<TNxAlpha> OpaquePlane(int w, int h) {
    auto a = std::make_unique<TNxAlpha>();
    if (!a->Resize(w, h) || !a->Create() || !a->Fill(255)) return nullptr;
    return a;
}

}  // namespace

bool TRankingName::Load(const std::string& file, TFileMan& fm, std::string* cause) {
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    if (!LoadNewPicture(file, fm, true, bits, alpha, cause)) return false;
    SetStrip(std::move(bits), std::move(alpha));
    return true;
}

void TRankingName::SetStrip(std::unique_ptr<TNxRGBBits> bits, std::unique_ptr<TNxAlpha> alpha) {
    FBits = std::move(bits);
    FAlpha = std::move(alpha);
    // A picture without alpha gets a fully opaque plane. If there is still no plane after that,
    // the picture is dropped too, so a set FBits always comes with a set FAlpha, and CutDigits and
    // Draw rely on this.
    if (FBits && !FAlpha) FAlpha = OpaquePlane(FBits->Width(), FBits->Height());
    if (!FAlpha) FBits.reset();
}

void TRankingName::Clear() {
    FBits.reset();
    FAlpha.reset();
}

bool TRankingName::CutDigits(std::unique_ptr<TNxRGBBits>& bits, std::unique_ptr<TNxAlpha>& alpha) const {
    if (!FBits) return false;
    constexpr int kH = 10 * kGlyphH;
    auto b = std::make_unique<TNxRGBBits>();
    b->SetPixFormat(FBits->PixFormat());
    auto a = std::make_unique<TNxAlpha>();
    // When an allocation fails, the caller's bits and alpha are left untouched.
    if (!b->Resize(kGlyphW, kH) || !b->Create() || !a->Resize(kGlyphW, kH) || !a->Create() || !b->Cls() || !a->Cls())
        return false;
    // A strip too short for the digits leaves them blank.
    b->ClipDraw(0, 0, *FBits, 0, kDigitGlyph0 * kGlyphH, kGlyphW, kH);
    // The digits start at y = 33 * 34 = 1122. An alpha plane shorter than that gives rows <= 0,
    // and the copied alpha then stays cleared.
    const int rows = std::min(kH, FAlpha->Height() - kDigitGlyph0 * kGlyphH);
    if (rows > 0) a->Draw(0, 0, *FAlpha, 0, kDigitGlyph0 * kGlyphH, std::min(kGlyphW, FAlpha->Width()), rows);
    bits = std::move(b);
    alpha = std::move(a);
    return true;
}

bool TRankingName::Draw(TNxRGBPanel& panel, std::string_view text) const {
    TNxRGBBits* image = panel.Image();
    TNxAlpha* alpha = panel.Alpha();
    if (!FBits || !image || !alpha || panel.SizeY() > kGlyphH) return false;
    // For example, "AB1" makes the panel 51 pixels wide, capped at the picture's width.
    panel.SetSizeX(std::min<int>(kGlyphW * static_cast<int>(text.size()), image->Width()));
    image->Cls();
    alpha->Cls();
    for (size_t i = 0; i < text.size(); ++i) {
        const int x = kGlyphW * static_cast<int>(i);
        if (NxIsLeadByte(static_cast<unsigned char>(text[i])) || x + kGlyphW > image->Width()) break;
        const int g = RankingGlyph(text[i]);
        // A character without a glyph, or one whose cell lies past the end of either strip plane,
        // leaves its 17 pixels blank but keeps its place.
        if (g < 0 || (g + 1) * kGlyphH > FBits->Height() || (g + 1) * kGlyphH > FAlpha->Height()) continue;
        image->ClipDraw(x, 0, *FBits, 0, g * kGlyphH, kGlyphW, kGlyphH);
        alpha->Draw(x, 0, *FAlpha, 0, g * kGlyphH, kGlyphW, std::min(kGlyphH, alpha->Height()));
    }
    panel.SetModify();
    return true;
}
