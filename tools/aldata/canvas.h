// A small RGBA drawing surface for the data-set builder: gradients, shapes
// with smooth (supersampled) edges, and text in the game font. Everything is
// computed with integer arithmetic or plain double maths in a fixed order, so
// the same call sequence always gives the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TRgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// 0x00RRGGBB with an alpha.
TRgba Rgb(uint32_t colour, uint8_t alpha = 255);
// Linear mix of two colours (and alphas) at t in [0, 1].
TRgba Mix(TRgba a, TRgba b, double t);

class TCanvas {
public:
    TCanvas(int width, int height, TRgba fill = TRgba{0, 0, 0, 0});

    int Width() const { return w_; }
    int Height() const { return h_; }
    TRgba Get(int x, int y) const;
    void Set(int x, int y, TRgba c);

    // Source-over compositing of c, its alpha scaled by coverage (0..255).
    void Blend(int x, int y, TRgba c, int coverage = 255);

    // Gradients over the rectangle [x, x + w) x [y, y + h): top to bottom,
    // left to right, or from the centre (cx, cy) out to radius.
    void VGradient(int x, int y, int w, int h, TRgba top, TRgba bottom);
    void HGradient(int x, int y, int w, int h, TRgba left, TRgba right);
    void RadialGlow(double cx, double cy, double radius, TRgba inner, TRgba outer);

    // Any shape given by an inside test on continuous coordinates (pixel
    // (x, y) covers [x, x + 1) x [y, y + 1)); the edge pixels are covered by
    // the share of 4x4 samples inside. Only pixels in the bounding box are
    // tested.
    using TInside = std::function<bool(double x, double y)>;
    void FillShape(int x0, int y0, int x1, int y1, const TInside& inside, TRgba c);

    void FillRect(int x, int y, int w, int h, TRgba c);
    void FillRoundRect(double x, double y, double w, double h, double radius, TRgba c);
    void FillCircle(double cx, double cy, double radius, TRgba c);
    void Ring(double cx, double cy, double radius, double thickness, TRgba c);
    // Closed polygon, even-odd rule.
    void FillPolygon(const std::vector<std::pair<double, double>>& points, TRgba c);
    // A thick line segment with round ends.
    void Line(double x0, double y0, double x1, double y1, double thickness, TRgba c);

    // Text (Shift-JIS) in the game's proportional face at em height px, top
    // of the cell at (x, y). Returns the text width. With an outline, the
    // glyphs are first drawn grown by that many pixels in the outline colour.
    int Text(int x, int y, std::string_view sjis, int px, TRgba c, int outline = 0, TRgba outlineColour = {},
             bool bold = false);
    static int TextWidth(std::string_view sjis, int px, bool bold = false);
    // Text centred horizontally on cx, vertically on cy.
    void TextCentred(int cx, int cy, std::string_view sjis, int px, TRgba c, int outline = 0,
                     TRgba outlineColour = {}, bool bold = false);

    // Copies another canvas in at (x, y), replacing pixels.
    void Put(int x, int y, const TCanvas& src);

    // Blue, green, red per pixel, top row first; and the alpha plane.
    std::vector<uint8_t> Bgr() const;
    std::vector<uint8_t> Alpha() const;
    // PNG file: 8-bit RGB, or RGBA when withAlpha.
    std::vector<uint8_t> Png(bool withAlpha) const;
    // 24-bit Windows bitmap (alpha dropped).
    std::vector<uint8_t> Bmp() const;

private:
    int w_, h_;
    std::vector<TRgba> px_;
};
