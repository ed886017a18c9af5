// Fonts and text output of the game: a font description as the forms hold
// it, font handles made from it, and drawing of Shift-JIS text into plain
// memory buffers (colour pictures and 8-bit coverage planes).
//
// Faces come from fontconfig and are rasterised with FreeType. The Japanese
// faces the game asks for are served by the IPA Gothic faces:
//   "ＭＳ ゴシック" / "MS Gothic"              -> "IPAGothic" (fixed pitch)
//   "MS UI Gothic", "ＭＳ Ｐゴシック", "Default" -> "IPAPGothic" (proportional)
// Any other name is looked up as written; a face without Japanese glyphs is
// replaced by the IPA face of the requested pitch. When no Japanese face is
// installed at all, this is logged once (NxLog) and every font
// handle measures text by cells but draws nothing, so the game keeps running.
//
// Geometry follows the old platform: a negative height is the character (em)
// height in pixels, a positive one the cell height (ascent + descent); text
// is placed with the top of its cell at y and the baseline at y + ascent;
// advances are whole pixels and there is no kerning.
//
// Every operation takes one process-wide lock around FreeType, so the game
// thread and the wait thread may both draw text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// "ＭＳ ゴシック": the fixed-pitch face of the text panels and the word line.
inline constexpr const char kNxFaceMsGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// Character sets of a font description (only stored; text is always Shift-JIS).
enum TNxFontCharset : int { fcsAnsi = 0, fcsDefault = 1, fcsShiftJis = 128 };

enum TNxFontPitch : int { fpDefault = 0, fpFixed = 1, fpVariable = 2 };

enum TNxFontQuality : int { fqDefault = 0, fqNonAntialiased = 3, fqAntialiased = 4 };

// A font description: what a form or a text panel declares.
struct TNxFontDesc {
    std::string Name = "Default";  // face name, Shift-JIS or UTF-8
    int Height = -12;              // < 0 character height, > 0 cell height, 0 default (12)
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Charset = fcsDefault;
    TNxFontPitch Pitch = fpDefault;
};

// The attributes a font handle is made from.
struct TNxLogFont {
    std::string FaceName = "Default";  // Shift-JIS or UTF-8
    int Height = 0;
    int Weight = 400;  // 400 normal, 700 bold; 600 and above is drawn bold
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Charset = fcsDefault;
    TNxFontPitch Pitch = fpDefault;
    TNxFontQuality Quality = fqDefault;  // fqDefault draws anti-aliased
};

// A caller's buffer. BytesPerPixel 3 or 4: pixels stored blue, green, red
// (and one unused byte, left untouched). BytesPerPixel 1: a coverage plane
// (0 = empty, 255 = full). Stride may be negative for bottom-up buffers
// (Bits then points at the top row).
struct TNxTextSurface {
    uint8_t* Bits = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;
    int BytesPerPixel = 4;
};

struct TNxTextExtent {
    int cx = 0;
    int cy = 0;
};

class TNxFont {
public:
    explicit TNxFont(const TNxLogFont& lf);
    ~TNxFont();
    TNxFont(const TNxFont&) = delete;
    TNxFont& operator=(const TNxFont&) = delete;

    // False when no face could be found: the font then draws nothing.
    bool IsUsable() const;
    const TNxLogFont& LogFont() const { return lf_; }
    // The face in use (UTF-8 family name), empty when unusable.
    std::string FaceName() const;

    int EmHeight() const { return em_; }
    int Ascent() const { return ascent_; }
    int Descent() const { return cellHeight_ - ascent_; }
    int CellHeight() const { return cellHeight_; }

    // Width (sum of advances) and cell height of a Shift-JIS string.
    TNxTextExtent TextExtent(std::string_view sjis);

    // Draws the Shift-JIS string with a transparent background, the top of
    // the cell at (x, y), clipped to the surface. In a colour surface the
    // text takes colour 0x00RRGGBB (non-anti-aliased: pixels are set;
    // anti-aliased: blended by coverage); in a coverage plane each pixel
    // becomes the larger of its value and the text's coverage. Returns false
    // for an invalid surface.
    bool TextOut(const TNxTextSurface& dst, int x, int y, std::string_view sjis, uint32_t color = 0xFFFFFF);

private:
    struct Impl;
    TNxLogFont lf_;
    int em_ = 12;
    int ascent_ = 10;
    int cellHeight_ = 12;
    std::unique_ptr<Impl> impl_;
};

// Font handles from a description: same height, weight 700 when bold or
// 400, italic, underline, strike-out, character set and pitch, with
// anti-aliased or non-anti-aliased output; the face "Default" becomes
// "MS UI Gothic". The caller owns the handle.
TNxLogFont NxFontDescToLogFont(const TNxFontDesc& desc, TNxFontQuality quality);
std::unique_ptr<TNxFont> GetAntiAliasedFont(const TNxFontDesc& desc);
std::unique_ptr<TNxFont> GetNonAntiAliasedFont(const TNxFontDesc& desc);

// Reduces a coverage plane drawn at twice the size: each destination value
// is the mean of the 2x2 source values ((a + b + c + d) >> 2). The source
// must hold 2*width x 2*height values.
void NxReduceCoverage2x2(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride,
                         int width, int height);

// How the face lookup went (for diagnostics and tests): the UTF-8 family that
// serves a requested face name and pitch, or empty when none does.
std::string NxResolveFontFamily(std::string_view faceName, TNxFontPitch pitch);
