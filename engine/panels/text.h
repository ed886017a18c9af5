// TNxRGBText: one line of Shift-JIS text drawn with a platform font into a
// buffer of the panel's own, shown through a colour key (the text colour
// XOR 0xFFFFFF) or, anti-aliased, through an alpha plane: the line is then
// drawn one-bit at twice the size and each 2x2 block is averaged into the
// alpha plane, over a buffer filled with the text colour.
//
// The buffers exist from MakeBuffer / CreateBuffer to ReleaseBuffer; while
// there are none the setters only store. Text goes into 24- and 32-bit
// buffers (the formats of the screen).
#pragma once

#include <memory>

#include "engine/panels/panel.h"
#include "platform/font.h"

class TNxRGBDib;
class TNxAlphaDib;

class TNxRGBText : public TNxRGBPanel {
public:
    explicit TNxRGBText(TNxComponent* owner);
    TNxRGBText(TNxComponent* owner, TNxRGBPanel* parent);
    ~TNxRGBText() override;

    void SetText(const std::string& text) override;
    bool AntiAliase() const { return FAntiAliase; }
    void SetAntiAliase(bool v);
    uint32_t TextColor() const { return FTextColor; }
    void SetTextColor(uint32_t rgb);
    uint32_t KeyColor() const { return FKeyColor; }
    int TextColorRed() const { return (FTextColor >> 16) & 0xFF; }
    int TextColorGreen() const { return (FTextColor >> 8) & 0xFF; }
    int TextColorBlue() const { return FTextColor & 0xFF; }
    void SetTextColorRed(int v);
    void SetTextColorGreen(int v);
    void SetTextColorBlue(int v);
    int FontSize() const { return FFontSize; }
    void SetFontSize(int v);  // even sizes only: the lowest bit is cleared
    const TNxFontDesc& Font() const { return FFont; }
    void SetFont(const TNxFontDesc& font);
    bool Centering() const { return FCentering; }
    void SetCentering(bool v);

    bool BuffersMade() const { return FMadeBuffer; }
    TPixFormat BufferFormat() const { return FPixFormat; }
    // Remembers the format, creates the buffers and draws the text.
    bool MakeBuffer(TPixFormat format);
    bool CreateBuffer();
    void ReleaseBuffer();
    void MakeTextFont();
    void DrawText();
    // Where DrawText puts the line (top-left of the first cell).
    TNxPoint TextOrigin() const;

private:
    void Init();
    void FreeBuffers();

    bool FAntiAliase = false;
    uint32_t FTextColor = 0xFFFFFF;
    uint32_t FKeyColor = 0;
    int FFontSize = 24;
    TNxFontDesc FFont;
    bool FCentering = false;

    bool FMadeBuffer = false;
    TPixFormat FPixFormat = pf24_888;
    std::unique_ptr<TNxRGBDib> FRGB;
    std::unique_ptr<TNxAlpha> FAlphaPlane;
    std::unique_ptr<TNxAlphaDib> FDrawPlane;
    std::unique_ptr<TNxFont> FTextFont;
};
