/*
 * A software RGBA canvas for drawing tool artwork. Pixels are stored row-major with straight
 * alpha; every drawing call is clipped to the canvas and composited by Blend's integer
 * source-over. Most shapes are inside-tests that FillShape samples on a 4x4 grid per pixel,
 * turning the hit count into coverage. FillPolygon gets the same samples from scanline crossings.
 * Strokes go through SmoothPath and StrokeCoverage into a coverage buffer that Paint applies. Text
 * is drawn with the game's anti-aliased font in Shift-JIS. Canvases export as BGR, alpha, PNG or
 * BMP bytes, and Shrink box-filters to a smaller size.
 */
#include "tools/aldata/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"
#include "platform/font.h"

#include "adventure/effect_assets.h"

// Splits a 0xRRGGBB value: 0x336699 gives r 0x33, g 0x66 and b 0x99.
TRgba Rgb(uint32_t colour, uint8_t alpha) {
    return TRgba{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), alpha};
}

namespace {

// Rounds to the nearest value and clamps. From 0 to 255 at t 0.5, 127.5 rounds to 128.
uint8_t Lerp8(uint8_t a, uint8_t b, double t) {
    const double v = a + (double(b) - a) * t;
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// One font handle per size and weight, made on first use.
TNxFont& GameFont(int px, bool bold) {
    static std::mutex lock;
    static std::map<std::pair<int, bool>, std::unique_ptr<TNxFont>> fonts;
    std::lock_guard<std::mutex> hold(lock);
    auto& f = fonts[{px, bold}];
    if (!f) {
        TNxFontDesc desc;  // "Default": the proportional Japanese face
        desc.Height = -px;
        desc.Bold = bold;
        f = GetAntiAliasedFont(desc);
    }
    return *f;
}

}  // namespace

// t is clamped, so values outside 0..1 give the end colours.
TRgba Mix(TRgba a, TRgba b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return TRgba{Lerp8(a.r, b.r, t), Lerp8(a.g, b.g, t), Lerp8(a.b, b.b, t), Lerp8(a.a, b.a, t)};
}

// Negative sizes become 0, which gives an empty canvas: Get returns transparent black and Set does
// nothing.
TCanvas::TCanvas(int width, int height, TRgba fill)
    : w_(std::max(0, width)), h_(std::max(0, height)), px_(size_t(w_) * size_t(h_), fill) {}

TRgba TCanvas::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return {0, 0, 0, 0};
    return px_[size_t(y) * w_ + x];
}

void TCanvas::Set(int x, int y, TRgba c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    px_[size_t(y) * w_ + x] = c;
}

// Coverage scales the source alpha. With source alpha 255 at coverage 128 over an opaque pixel: sa
// = 128, da = 255*127/255 = 127, oa = 255. Each channel is then (s*128 + d*127 + 127)/255. Adding
// oa/2 rounds to the nearest value, and oa is never zero here because sa > 0.
void TCanvas::Blend(int x, int y, TRgba c, int coverage) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || coverage <= 0) return;
    TRgba& d = px_[size_t(y) * w_ + x];
    // Integer source-over on straight (not premultiplied) colours.
    const int sa = c.a * std::min(coverage, 255) / 255;
    if (sa == 0) return;
    const int da = d.a * (255 - sa) / 255;
    const int oa = sa + da;
    auto ch = [&](uint8_t s, uint8_t dc) { return uint8_t((s * sa + dc * da + oa / 2) / oa); };
    d = TRgba{ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), uint8_t(oa)};
}

// The first row is exactly top and the last is bottom; a single row is top. Pixels are
// overwritten, not blended, and the same holds for HGradient across columns.
void TCanvas::VGradient(int x, int y, int w, int h, TRgba top, TRgba bottom) {
    for (int j = 0; j < h; ++j) {
        const TRgba c = Mix(top, bottom, h > 1 ? double(j) / (h - 1) : 0.0);
        for (int i = 0; i < w; ++i) Set(x + i, y + j, c);
    }
}

void TCanvas::HGradient(int x, int y, int w, int h, TRgba left, TRgba right) {
    for (int i = 0; i < w; ++i) {
        const TRgba c = Mix(left, right, w > 1 ? double(i) / (w - 1) : 0.0);
        for (int j = 0; j < h; ++j) Set(x + i, y + j, c);
    }
}

// Samples at pixel centres. The fall-off t = 3d² - 2d³ is 0 at the centre, 0.5 at half the radius
// and 1 at the edge. The result is blended at full coverage, so the colours' alpha sets the glow's
// strength.
void TCanvas::RadialGlow(double cx, double cy, double radius, TRgba inner, TRgba outer) {
    const int x0 = int(std::floor(cx - radius)), x1 = int(std::ceil(cx + radius));
    const int y0 = int(std::floor(cy - radius)), y1 = int(std::ceil(cy + radius));
    for (int y = std::max(0, y0); y <= std::min(h_ - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(w_ - 1, x1); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
            if (d >= 1.0) continue;
            // Smooth fall-off: full at the centre, nothing at the radius.
            const double t = d * d * (3 - 2 * d);
            const TRgba c = Mix(inner, outer, t);
            Blend(x, y, c);
        }
}

// The box is clipped to the canvas. Each pixel is tested at sixteen points, at quarter offsets
// .125 to .875. The hit count n becomes coverage n*255/16; for example, 8 hits give 127.
void TCanvas::FillShape(int x0, int y0, int x1, int y1, const TInside& inside, TRgba c) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(w_ - 1, x1);
    y1 = std::min(h_ - 1, y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++n;
            if (n) Blend(x, y, c, n == 16 ? 255 : n * 255 / 16);
        }
}

// Blends rather than overwrites, so a translucent colour shows what lies beneath.
void TCanvas::FillRect(int x, int y, int w, int h, TRgba c) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) Blend(x + i, y + j, c);
}

// The radius is capped at half the smaller side. A point is inside when it lies within radius of
// its nearest point in the rectangle shrunk by radius. Edges are half-open, and the pixel box is
// widened by one to cover truncation of the double bounds.
void TCanvas::FillRoundRect(double x, double y, double w, double h, double radius, TRgba c) {
    radius = std::min({radius, w / 2, h / 2});
    auto inside = [=](double px, double py) {
        if (px < x || py < y || px >= x + w || py >= y + h) return false;
        const double cx = std::clamp(px, x + radius, x + w - radius);
        const double cy = std::clamp(py, y + radius, y + h - radius);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius;
    };
    FillShape(int(x) - 1, int(y) - 1, int(x + w) + 1, int(y + h) + 1, inside, c);
}

void TCanvas::FillCircle(double cx, double cy, double radius, TRgba c) {
    auto inside = [=](double px, double py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius; };
    FillShape(int(cx - radius) - 1, int(cy - radius) - 1, int(cx + radius) + 1, int(cy + radius) + 1, inside, c);
}

// Covers the band between radius - thickness/2 and radius + thickness/2, centred on radius.
void TCanvas::Ring(double cx, double cy, double radius, double thickness, TRgba c) {
    const double ro = radius + thickness / 2, ri = radius - thickness / 2;
    auto inside = [=](double px, double py) {
        const double d2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
        return d2 <= ro * ro && d2 >= ri * ri;
    };
    FillShape(int(cx - ro) - 1, int(cy - ro) - 1, int(cx + ro) + 1, int(cy + ro) + 1, inside, c);
}

void TCanvas::FillPolygon(const std::vector<std::pair<double, double>>& pts, TRgba c) {
    // Fewer than three points draws nothing.
    if (pts.size() < 3) return;
    double minX = pts[0].first, maxX = minX, minY = pts[0].second, maxY = minY;
    for (auto& p : pts) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    // The same 4x4 samples as FillShape, found a sample row at a time: a
    // sample is inside (even-odd) when it lies in [c0, c1), [c2, c3), ... of
    // the sorted crossings of its row with the edges.
    const int x0 = std::max(0, int(minX) - 1), x1 = std::min(w_ - 1, int(maxX) + 1);
    const int y0 = std::max(0, int(minY) - 1), y1 = std::min(h_ - 1, int(maxY) + 1);
    // No columns remain when the polygon lies wholly beside the canvas.
    if (x0 > x1) return;
    std::vector<int> count(size_t(x1 - x0 + 1));
    std::vector<double> cross;
    for (int y = y0; y <= y1; ++y) {
        std::fill(count.begin(), count.end(), 0);
        for (int sy = 0; sy < 4; ++sy) {
            const double py = y + (sy + 0.5) / 4.0;
            cross.clear();
            for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                const auto [xi, yi] = pts[i];
                const auto [xj, yj] = pts[j];
                // The half-open test counts a vertex lying exactly on a sample row once, not
                // twice. The crossing's x is found by linear interpolation along the edge.
                if ((yi > py) != (yj > py)) cross.push_back((xj - xi) * (py - yi) / (yj - yi) + xi);
            }
            std::sort(cross.begin(), cross.end());
            for (size_t k = 0; k + 1 < cross.size(); k += 2) {
                // Samples px = x + (sx + 0.5) / 4 with cross[k] <= px < cross[k + 1].
                const long s0 = std::max(long(4 * x0), long(std::ceil(4 * cross[k] - 0.5)));
                const long s1 = std::min(long(4 * x1 + 3), long(std::ceil(4 * cross[k + 1] - 0.5)) - 1);
                for (long sIdx = s0; sIdx <= s1; ++sIdx) ++count[size_t(sIdx / 4 - x0)];
            }
        }
        for (int x = x0; x <= x1; ++x) {
            const int n = count[size_t(x - x0)];
            if (n) Blend(x, y, c, n == 16 ? 255 : n * 255 / 16);
        }
    }
}

// A capsule: the segment with round ends of radius thickness/2. A zero-length line draws a disc at
// its start.
void TCanvas::Line(double x0, double y0, double x1, double y1, double thickness, TRgba c) {
    const double r = thickness / 2, dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    auto inside = [=](double px, double py) {
        double t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double qx = x0 + t * dx - px, qy = y0 + t * dy - py;
        return qx * qx + qy * qy <= r * r;
    };
    FillShape(int(std::min(x0, x1) - r) - 1, int(std::min(y0, y1) - r) - 1, int(std::max(x0, x1) + r) + 1,
              int(std::max(y0, y1) + r) + 1, inside, c);
}

int TCanvas::TextWidth(std::string_view sjis, int px, bool bold) {
    return GameFont(px, bold).TextExtent(sjis).cx;
}

// The coverage buffer is padded by outline + 2 on every side so the grown outline fits. Text is
// drawn at the pad, so x and y remain the text origin on the canvas. The outline is blended before
// the text, so the text covers it. The return value is the text's width without the padding.
int TCanvas::Text(int x, int y, std::string_view sjis, int px, TRgba c, int outline, TRgba outlineColour,
                  bool bold) {
    TNxFont& font = GameFont(px, bold);
    const TNxTextExtent ext = font.TextExtent(sjis);
    const int pad = outline + 2;
    const int cw = ext.cx + 2 * pad, chh = ext.cy + 2 * pad;
    std::vector<uint8_t> cov(size_t(cw) * chh, 0);
    TNxTextSurface s;
    s.Bits = cov.data();
    s.Width = cw;
    s.Height = chh;
    s.Stride = cw;
    s.BytesPerPixel = 1;
    font.TextOut(s, pad, pad, sjis);
    if (outline > 0) {
        // The outline: coverage grown by a disc of the outline's radius.
        std::vector<uint8_t> grown(cov.size(), 0);
        for (int j = 0; j < chh; ++j)
            for (int i = 0; i < cw; ++i) {
                int m = 0;
                for (int dy = -outline; dy <= outline; ++dy)
                    for (int dx = -outline; dx <= outline; ++dx) {
                        // The limit r² + r makes the disc slightly wider than r². With outline 1,
                        // the diagonal (1,1) has 2 <= 2, giving a full 3x3 square. With outline 2,
                        // (2,1) is in at 5 <= 6, but (2,2) is out at 8.
                        if (dx * dx + dy * dy > outline * outline + outline) continue;
                        const int u = i + dx, v = j + dy;
                        if (u < 0 || v < 0 || u >= cw || v >= chh) continue;
                        m = std::max(m, int(cov[size_t(v) * cw + u]));
                    }
                grown[size_t(j) * cw + i] = uint8_t(m);
            }
        for (int j = 0; j < chh; ++j)
            for (int i = 0; i < cw; ++i) Blend(x - pad + i, y - pad + j, outlineColour, grown[size_t(j) * cw + i]);
    }
    for (int j = 0; j < chh; ++j)
        for (int i = 0; i < cw; ++i) Blend(x - pad + i, y - pad + j, c, cov[size_t(j) * cw + i]);
    return ext.cx;
}

void TCanvas::TextCentred(int cx, int cy, std::string_view sjis, int px, TRgba c, int outline,
                          TRgba outlineColour, bool bold) {
    TNxFont& font = GameFont(px, bold);
    const TNxTextExtent ext = font.TextExtent(sjis);
    // The centre is found by halving the extent in integers.
    Text(cx - ext.cx / 2, cy - ext.cy / 2, sjis, px, c, outline, outlineColour, bold);
}

// Put copies pixels, alpha included, replacing what is there; Over composites them with Blend
// instead. Both are clipped by Set and Blend.
void TCanvas::Put(int x, int y, const TCanvas& src) {
    for (int j = 0; j < src.h_; ++j)
        for (int i = 0; i < src.w_; ++i) Set(x + i, y + j, src.Get(i, j));
}

void TCanvas::Over(int x, int y, const TCanvas& src) {
    for (int j = 0; j < src.h_; ++j)
        for (int i = 0; i < src.w_; ++i) Blend(x + i, y + j, src.Get(i, j));
}

// Parts of the area outside this canvas come out transparent black.
TCanvas TCanvas::Crop(int x, int y, int w, int h) const {
    TCanvas out(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.Set(i, j, Get(x + i, y + j));
    return out;
}

void TCanvas::Paint(const std::vector<uint8_t>& coverage, const std::function<TRgba(int x, int y)>& colour) {
    // The coverage must hold exactly one byte per pixel, or nothing is drawn. colour is called
    // only for covered pixels.
    if (coverage.size() != px_.size()) return;
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            const uint8_t c = coverage[size_t(y) * w_ + x];
            if (c) Blend(x, y, colour(x, y), c);
        }
}

// Catmull-Rom through the control points, with the end points repeated so the curve starts and
// ends on them. At t = 0 the formula gives p1 exactly, and radius is interpolated linearly. The
// output has (n-1)*steps + 1 points: three points at 4 steps give 9. Fewer than two points, or
// steps below 1, return the control points unchanged.
std::vector<TStrokePoint> SmoothPath(const std::vector<TStrokePoint>& control, int steps) {
    std::vector<TStrokePoint> out;
    const size_t n = control.size();
    if (n < 2 || steps < 1) return control;
    auto at = [&](long i) { return control[size_t(std::clamp(i, 0L, long(n) - 1))]; };
    for (size_t k = 0; k + 1 < n; ++k) {
        const TStrokePoint p0 = at(long(k) - 1), p1 = at(long(k)), p2 = at(long(k) + 1), p3 = at(long(k) + 2);
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / steps, t2 = t * t, t3 = t2 * t;
            auto cr = [&](double a, double b, double c, double d) {
                return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (3 * b - a - 3 * c + d) * t3);
            };
            out.push_back({cr(p0.x, p1.x, p2.x, p3.x), cr(p0.y, p1.y, p2.y, p3.y), p1.r + (p2.r - p1.r) * t});
        }
    }
    out.push_back(control.back());
    return out;
}

std::vector<uint8_t> StrokeCoverage(int width, int height, const std::vector<TStrokePoint>& path, double grow) {
    // Each pixel keeps a 16-bit mask of its 4x4 samples. Overlapping segments set the same bits,
    // so a joint is never counted twice.
    std::vector<uint16_t> hit(size_t(std::max(0, width)) * std::max(0, height), 0);
    // The radius runs from a.r + grow to b.r + grow along the segment. A pixel with all sixteen
    // bits set is skipped, and so is a sample already hit.
    auto capsule = [&](const TStrokePoint& a, const TStrokePoint& b) {
        const double ra = a.r + grow, rb = b.r + grow, rmax = std::max(ra, rb);
        const int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - rmax)));
        const int x1 = std::min(width - 1, int(std::ceil(std::max(a.x, b.x) + rmax)));
        const int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - rmax)));
        const int y1 = std::min(height - 1, int(std::ceil(std::max(a.y, b.y) + rmax)));
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                uint16_t& bits = hit[size_t(y) * width + x];
                if (bits == 0xFFFF) continue;
                for (int s = 0; s < 16; ++s) {
                    if (bits & (1u << s)) continue;
                    const double px = x + ((s & 3) + 0.5) / 4.0, py = y + ((s >> 2) + 0.5) / 4.0;
                    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
                    t = std::clamp(t, 0.0, 1.0);
                    const double qx = a.x + t * dx - px, qy = a.y + t * dy - py, r = ra + (rb - ra) * t;
                    if (qx * qx + qy * qy <= r * r) bits = uint16_t(bits | (1u << s));
                }
            }
    };
    // A one-point path is a disc, and an empty path leaves every pixel uncovered.
    if (path.size() == 1) capsule(path[0], path[0]);
    for (size_t k = 0; k + 1 < path.size(); ++k) capsule(path[k], path[k + 1]);
    std::vector<uint8_t> out(hit.size());
    // Coverage is set bits * 255 / 16: 8 bits give 127 and 16 give 255.
    for (size_t k = 0; k < hit.size(); ++k) out[k] = uint8_t(std::popcount(hit[k]) * 255 / 16);
    return out;
}

// Bytes run blue, green, red per pixel, row-major from the top row, with alpha dropped.
std::vector<uint8_t> TCanvas::Bgr() const {
    std::vector<uint8_t> out(px_.size() * 3);
    for (size_t k = 0; k < px_.size(); ++k) {
        out[3 * k] = px_[k].b;
        out[3 * k + 1] = px_[k].g;
        out[3 * k + 2] = px_[k].r;
    }
    return out;
}

std::vector<uint8_t> TCanvas::Alpha() const {
    std::vector<uint8_t> out(px_.size());
    for (size_t k = 0; k < px_.size(); ++k) out[k] = px_[k].a;
    return out;
}

std::vector<uint8_t> TCanvas::Png(bool withAlpha) const {
    const std::vector<uint8_t> bgr = Bgr();
    TMemoryStream s;
    bool ok;
    if (withAlpha) {
        const std::vector<uint8_t> a = Alpha();
        ok = SavePng(s, bgr.data(), a.data(), w_, h_, pf24_888);
    } else {
        ok = SavePng(s, bgr.data(), w_, h_, pf24_888);
    }
    // An encoder failure yields an empty vector.
    if (!ok) return {};
    return s.Bytes();
}

std::vector<uint8_t> TCanvas::Bmp() const {
    const std::vector<uint8_t> bgr = Bgr();
    return Encode24Bmp(bgr.data(), w_, h_);
}

// Each output pixel averages the source box from x*w_/w up to (x+1)*w_/w, at least one pixel wide.
// With w_ 10 and w 4, the columns are 0-1, 2-4, 5-6 and 7-9. Alpha is set to 255 whatever the
// source's alpha.
TCanvas TCanvas::Shrink(int w, int h) const {
    TCanvas out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int x0 = x * w_ / w, x1 = std::max(x0 + 1, (x + 1) * w_ / w);
            const int y0 = y * h_ / h, y1 = std::max(y0 + 1, (y + 1) * h_ / h);
            int r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const TRgba p = Get(sx, sy);
                    r += p.r, g += p.g, b += p.b, ++n;
                }
            out.Set(x, y, TRgba{uint8_t(r / n), uint8_t(g / n), uint8_t(b / n), 255});
        }
    return out;
}
