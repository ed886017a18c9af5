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

// A point of a stroke's centre line with the stroke's half-width there.
struct TStrokePoint {
    double x, y, r;
};
// A smooth path through the control points (Catmull-Rom, the half-width
// interpolated alike), steps points per span.
std::vector<TStrokePoint> SmoothPath(const std::vector<TStrokePoint>& control, int steps);
// Coverage (0..255, 4x4 samples per pixel) of a width x height plane by a
// stroke along the path: the union of the tapered capsules between
// consecutive points, each half-width grown by grow.
std::vector<uint8_t> StrokeCoverage(int width, int height, const std::vector<TStrokePoint>& path, double grow = 0);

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
    // Composites another canvas over this one at (x, y), through its alpha.
    void Over(int x, int y, const TCanvas& src);
    // A copy of the rectangle [x, x + w) x [y, y + h).
    TCanvas Crop(int x, int y, int w, int h) const;
    // A w x h copy of the whole canvas, each pixel the average of its
    // source area (for thumbnails; alpha is dropped).
    TCanvas Shrink(int w, int h) const;
    // Blends a colour chosen per pixel through a coverage plane of the
    // canvas's size (0..255 per pixel, as StrokeCoverage makes).
    void Paint(const std::vector<uint8_t>& coverage, const std::function<TRgba(int x, int y)>& colour);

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
