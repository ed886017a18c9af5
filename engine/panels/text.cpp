/*
 * Keeps one line of text in buffers that belong to the panel and redraws them whenever a setting
 * changes. When no buffers exist, the setters only store the new value. Without anti-aliasing, the
 * glyphs are drawn in the text colour over the key colour. With anti-aliasing, the RGB buffer is a
 * solid fill of the text colour and the glyph shape comes from the alpha plane. CreateBuffer
 * rebuilds everything, and MakeTextFont must run after any change to size, font or anti-aliasing.
 */
#include "engine/panels/text.h"

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

TNxRGBText::TNxRGBText(TNxComponent* owner) : TNxRGBPanel(owner) { Init(); }

TNxRGBText::TNxRGBText(TNxComponent* owner, TNxRGBPanel* parent) : TNxRGBPanel(owner, parent) { Init(); }

void TNxRGBText::Init() {
    SetAutoSize(false);
    // AutoSize is off, so this default size of 160×24 stays in place.
    SetBounds(OffsetX(), OffsetY(), 160, 24);
    FFont.Name = kNxFaceMsGothic;
    FFont.Pitch = fpFixed;
    FFont.Charset = fcsShiftJis;
    FFont.Height = -FFontSize;
}

TNxRGBText::~TNxRGBText() {
    // The panel's image and alpha point into our buffers: detach them first.
    SetImage(nullptr);
    SetAlpha(nullptr);
}

void TNxRGBText::SetText(const std::string& text) {
    TNxRGBPanel::SetText(text);
    if (FMadeBuffer) DrawText();
}

void TNxRGBText::SetAntiAliase(bool v) {
    if (v == FAntiAliase) return;
    FAntiAliase = v;
    // Anti-aliasing changes which buffers exist and the font scale, so everything is rebuilt.
    // CreateBuffer redraws because buffers existed before the call.
    if (FMadeBuffer) CreateBuffer();
}

void TNxRGBText::SetTextColor(uint32_t rgb) {
    rgb &= 0xFFFFFF;
    if (rgb == FTextColor) return;
    FTextColor = rgb;
    // The key is the complement of the text colour, so the two never match. For example, text
    // 0xFF0000 gets key 0x00FFFF.
    FKeyColor = rgb ^ 0xFFFFFF;
    SetColorKey(TNxRGB(FKeyColor));
    if (!FMadeBuffer) return;
    // In key mode the colour sits in the glyph pixels, so the line is redrawn. With anti-aliasing
    // the shape lives in the alpha plane, so refilling the buffer is enough.
    if (!FAntiAliase) {
        DrawText();
    } else {
        FRGB->BoxFill(0, 0, FRGB->Width() - 1, FRGB->Height() - 1, FRGB->TNxRGBtoPixel(FTextColor));
        SetModify();
    }
}

// Only the low 8 bits of v are used, so 0x180 sets red to 0x80.
void TNxRGBText::SetTextColorRed(int v) { SetTextColor((FTextColor & 0x00FFFF) | (uint32_t(v & 0xFF) << 16)); }
void TNxRGBText::SetTextColorGreen(int v) { SetTextColor((FTextColor & 0xFF00FF) | (uint32_t(v & 0xFF) << 8)); }
void TNxRGBText::SetTextColorBlue(int v) { SetTextColor((FTextColor & 0xFFFF00) | uint32_t(v & 0xFF)); }

void TNxRGBText::SetFontSize(int v) {
    // For example, 25 becomes 24. This keeps the half-width cell of FFontSize/2 exact for
    // centering.
    v &= ~1;
    if (v == FFontSize) return;
    FFontSize = v;
    FFont.Height = -v;
    if (FMadeBuffer) {
        MakeTextFont();
        DrawText();
    }
}

void TNxRGBText::SetFont(const TNxFontDesc& font) {
    FFont = font;
    // The font's own height is replaced, so FFontSize stays the only size.
    FFont.Height = -FFontSize;
    if (FMadeBuffer) {
        MakeTextFont();
        DrawText();
    }
}

void TNxRGBText::SetCentering(bool v) {
    if (v == FCentering) return;
    FCentering = v;
    if (FMadeBuffer) DrawText();
}

bool TNxRGBText::MakeBuffer(TPixFormat format) {
    FPixFormat = format;
    // If CreateBuffer failed, FMadeBuffer is false and DrawText returns at once.
    bool ok = CreateBuffer();
    DrawText();
    return ok;
}

void TNxRGBText::FreeBuffers() {
    SetImage(nullptr);
    SetAlpha(nullptr);
    FRGB.reset();
    FAlphaPlane.reset();
    FDrawPlane.reset();
    FTextFont.reset();
    FMadeBuffer = false;
}

void TNxRGBText::ReleaseBuffer() { FreeBuffers(); }

bool TNxRGBText::CreateBuffer() {
    // On a rebuild, had makes CreateBuffer redraw the line itself. On a first build, MakeBuffer
    // does the drawing.
    const bool had = FMadeBuffer;
    FreeBuffers();
    // A zero-sized panel ends with no buffers and FMadeBuffer false.
    if (SizeX() <= 0 || SizeY() <= 0) return false;
    auto rgb = std::make_unique<TNxRGBDib>();
    rgb->SetDirection(ddTopDown);
    rgb->SetPixFormat(FPixFormat);
    if (!rgb->Resize(SizeX(), SizeY()) || !rgb->Create()) return false;
    FRGB = std::move(rgb);
    SetImage(FRGB.get());
    SetMaskMode(mmKey);
    SetColorKey(TNxRGB(FKeyColor));
    if (FAntiAliase) {
        auto alpha = std::make_unique<TNxAlpha>();
        auto plane = std::make_unique<TNxAlphaDib>();
        plane->SetDirection(ddTopDown);
        if (!alpha->Resize(SizeX(), SizeY()) || !alpha->Create() || !plane->Resize(2 * SizeX(), 2 * SizeY()) ||
            !plane->Create()) {
            // Any failure here drops the RGB buffer as well, so no half-built set is left.
            FreeBuffers();
            return false;
        }
        FAlphaPlane = std::move(alpha);
        FDrawPlane = std::move(plane);
        SetAlpha(FAlphaPlane.get());
        SetMaskMode(mmAlpha);
        FRGB->BoxFill(0, 0, FRGB->Width() - 1, FRGB->Height() - 1, FRGB->TNxRGBtoPixel(FTextColor));
    }
    MakeTextFont();
    FMadeBuffer = true;
    if (had) DrawText();
    return true;
}

void TNxRGBText::MakeTextFont() {
    FTextFont.reset();
    TNxFontDesc d = FFont;
    // The anti-aliased font is twice the size to match the draw plane, so size 24 gives a height
    // of -48.
    d.Height = FAntiAliase ? -2 * FFontSize : -FFontSize;
    d.Pitch = fpFixed;
    FTextFont = GetNonAntiAliasedFont(d);
}

TNxPoint TNxRGBText::TextOrigin() const {
    if (!FCentering || !FRGB) return {};
    const int n = static_cast<int>(Text().size());
    // Each byte of Text counts as one half-width cell. For example, "ABCD" at size 24 in a 160×24
    // buffer gives x = (160-48)/2 = 56 and y = 0.
    return {(FRGB->Width() - n * (FFontSize / 2)) / 2, (FRGB->Height() - FFontSize) / 2};
}

void TNxRGBText::DrawText() {
    if (!FMadeBuffer || !FRGB) return;
    const TNxPoint at = TextOrigin();
    if (!FAntiAliase) {
        // Everything except the glyphs is filled with the key colour and so shows as transparent.
        FRGB->BoxFill(0, 0, FRGB->Width() - 1, FRGB->Height() - 1, FRGB->TNxRGBtoPixel(FKeyColor));
        TNxDC* dc = FRGB->GetDC();
        // Other depths leave the buffer filled with the key colour only, so nothing is shown.
        if (dc && FTextFont && (dc->BitDepth == bd24 || dc->BitDepth == bd32)) {
            TNxTextSurface s{dc->Bits, dc->Width, dc->Height, dc->Pitch, static_cast<int>(dc->BitDepth)};
            FTextFont->TextOut(s, at.x, at.y, Text(), FTextColor);
        }
        if (dc) FRGB->ReleaseDC(dc);
    } else if (FDrawPlane && FAlphaPlane) {
        // The one-bit plane is cleared, then the glyphs are drawn white at the doubled origin.
        FDrawPlane->Cls();
        TNxDC* dc = FDrawPlane->GetDC();
        if (dc && FTextFont) {
            TNxTextSurface s{dc->Bits, dc->Width, dc->Height, dc->Pitch, 1};
            FTextFont->TextOut(s, 2 * at.x, 2 * at.y, Text(), 0xFFFFFF);
        }
        if (dc) FDrawPlane->ReleaseDC(dc);
        // Each 2×2 block of the draw plane becomes one pixel of the alpha plane.
        NxReduceCoverage2x2(FDrawPlane->Bits(), FDrawPlane->Pitch(), FAlphaPlane->Bits(), FAlphaPlane->Pitch(),
                            FAlphaPlane->Width(), FAlphaPlane->Height());
    }
    SetModify();
}
