/*
 * Builds the effect pictures and lookup tables in memory and returns them as named files.
 * MakeEffectAssets collects them in a fixed order: each fade mask as an 8-bit greyscale bitmap,
 * then the halation background and its five flare sprites as 24-bit bitmaps, then the three water
 * tables as raw bytes. Each mask comes from MaskOrder, which gives every pixel a time from 0 to 1
 * for one wipe; MakeFadeMaskPixels then stretches those times to the range 255..0. EncodeBmp
 * writes the standard bitmap headers, pads each row to four bytes and stores the rows bottom-up.
 */
#include "adventure/effect_assets.h"

#include <algorithm>
#include <cmath>

#include "adventure/effect_man.h"
#include "adventure/transitions.h"

namespace {

constexpr int W = kEffectWidth;
constexpr int H = kEffectHeight;
constexpr double kPi = 3.14159265358979323846;

// Little-endian writes into bytes that already exist; the vector must already hold at + 2 (or at +
// 4) bytes.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// A bottom-up bitmap with the given bits per pixel and palette.
std::vector<uint8_t> EncodeBmp(const uint8_t* pixels, int width, int height, int bytesPerPixel, int paletteCount) {
    // Rows are padded to a multiple of 4 bytes, e.g. a grey width of 641 gives rowIn 641 and
    // rowOut 644.
    const size_t rowIn = size_t(width) * size_t(bytesPerPixel);
    const size_t rowOut = (rowIn + 3) & ~size_t(3);
    // 14-byte file header, 40-byte info header, then 4 bytes per palette entry: 1078 for the
    // 256-grey case and 54 for 24-bit.
    const size_t offBits = 14 + 40 + size_t(paletteCount) * 4;
    std::vector<uint8_t> f(offBits + rowOut * size_t(height), 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(f.size()));
    Put32(f, 10, uint32_t(offBits));
    Put32(f, 14, 40);
    Put32(f, 18, uint32_t(width));
    Put32(f, 22, uint32_t(height));
    Put16(f, 26, 1);
    Put16(f, 28, uint32_t(bytesPerPixel * 8));
    Put32(f, 34, uint32_t(rowOut * size_t(height)));
    // 2835 pixels per metre on both axes. The compression field at offset 30 stays zero, which
    // means uncompressed.
    Put32(f, 38, 2835);
    Put32(f, 42, 2835);
    // A palette count of 0 for 24-bit pictures means no palette follows the header.
    Put32(f, 46, uint32_t(paletteCount));
    for (int i = 0; i < paletteCount; ++i) {
        const size_t at = 54 + size_t(i) * 4;
        // Palette entry i is (i, i, i), so a pixel's byte is its own grey level; the fourth byte
        // stays 0.
        f[at] = f[at + 1] = f[at + 2] = uint8_t(i);
    }
    // A positive height means bottom-up, so input row y goes to file row height-1-y. The padding
    // bytes keep the vector's zeros.
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + size_t(y) * rowIn, rowIn, f.begin() + ptrdiff_t(offBits + size_t(height - 1 - y) * rowOut));
    return f;
}


// Angle of (dx, dy) clockwise from straight up, 0..1 of a turn.
double Turn(double dx, double dy) {
    // Because y grows downward, straight up (dx 0, dy < 0) gives 0 and straight right gives 0.25;
    // negative angles are moved into 0..1.
    double a = std::atan2(dx, -dy) / (2 * kPi);
    return a < 0 ? a + 1.0 : a;
}

// Always in [0, 1), e.g. Frac(-0.25) is 0.75.
double Frac(double v) { return v - std::floor(v); }

// Small deterministic hash for the noise and crystal patterns.
uint32_t Hash(uint32_t x) {
    // A xor-shift and multiply mixer, so the same tile or block always gets the same value and
    // each mask is reproducible.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// When the pixel (x, y) changes during wipe n, 0 first .. 1 last.
double MaskOrder(int n, int x, int y) {
    const double cx = x - (W - 1) / 2.0, cy = y - (H - 1) / 2.0;
    const double r = std::sqrt(cx * cx + cy * cy);
    // Fixed at 400, so the radial cases need not reach exactly 0..1; the stretch in
    // MakeFadeMaskPixels fills the range anyway.
    const double rmax = std::sqrt(320.0 * 320.0 + 240.0 * 240.0);
    switch (n) {
        // x % 40 makes slats 40 pixels wide; x = 39 gives 1, so every slat opens in step.
        case 0: return (x % 40) / 39.0;                             // blinds opening to the right
        case 1: return (39 - x % 40) / 39.0;                        // blinds opening to the left
        // The divisor is the numerator's largest value, at the bottom-right pixel, so the result
        // stays in 0..1.
        case 2: return (x + 0.25 * y) / (W - 1 + 0.25 * (H - 1));   // slanted sweep to the right
        case 3: return (W - 1 - x + 0.25 * y) / (W - 1 + 0.25 * (H - 1));
        case 4: return r / rmax;                                    // circle growing from the centre
        case 5: return 1.0 - r / rmax;                              // circle closing in
        case 6: return Turn(cx, cy);                                // clock hand
        case 7: return Frac(Turn(cx, cy) + 0.75 * r / rmax);        // swirl
        case 8: {                                                   // crystal tiles
            const int tx = x / 80, ty = y / 80;
            // d is the diamond distance from the centre of the 80-pixel tile; each tile starts at
            // a hashed time in 0..0.5, so no value goes above 1.
            const double ox = x - (tx * 80 + 39.5), oy = y - (ty * 80 + 39.5);
            const double d = (std::fabs(ox) + std::fabs(oy)) / 79.0;
            const double start = (Hash(uint32_t(ty * 8 + tx) + 17u) % 1000) / 1000.0 * 0.5;
            return start + 0.5 * d;
        }
        case 9: {                                                   // soft stripes, alternate directions
            const bool even = (y / 30) % 2 == 0;
            return even ? x / double(W - 1) : 1.0 - x / double(W - 1);
        }
        case 10: {                                                  // narrow stripes, alternate directions
            const bool even = (x / 20) % 2 == 0;
            return even ? y / double(H - 1) : 1.0 - y / double(H - 1);
        }
        case 11: {                                                  // five-pointed star from the centre
            // f is 1 at the edges of each fifth of a turn and 0.5 at its middle. Dividing by a
            // smaller f makes a pixel change later, so the star's points lie along the sector
            // edges.
            const double f = 0.5 + 0.5 * std::fabs(Frac(Turn(cx, cy) * 5.0) * 2.0 - 1.0);
            return r / (f * 2.0 * rmax);
        }
        case 12: return Frac(Turn(cx, cy) * 16.0);                  // sixteen rays, clockwise
        case 13: return 1.0 - Frac(Turn(cx, cy) * 16.0);            // the same, anticlockwise
        case 14: return Frac(Turn(cx, cy) * 4.0);                   // four windmill blades
        case 15: return 0.5 * r / rmax + 0.5 * Frac(Turn(cx, cy) + 2.0 * r / rmax);  // spiral
        // x / 4 and y / 4 pick the 4x4 block; 160 blocks to a row; the low 16 bits give 0..1.
        case 16: return (Hash(uint32_t((y / 4) * 160 + x / 4)) & 0xFFFF) / 65535.0;  // noise in 4x4 blocks
        // A constant order gives a zero span, and the 1e-9 floor below then turns every pixel to
        // 255.
        default: return 0.0;
    }
}

struct TFlare {
    int Size;
    double B, G, R;   // colour at full strength
    double Ring;      // strength of the bright rim
};

// Sprites in drawing order: big blue, big yellow, small yellow, small blue, green.
const TFlare kFlares[5] = {
    {144, 1.0, 0.55, 0.25, 0.5}, {128, 0.3, 0.85, 1.0, 0.3}, {56, 0.4, 0.9, 1.0, 0.6},
    {48, 1.0, 0.6, 0.3, 0.7},    {96, 0.4, 1.0, 0.45, 0.4},
};

// Rounds and clamps to a byte, e.g. 300.4 becomes 255 and -3 becomes 0.
uint8_t Channel(double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 255)); }

}  // namespace

std::vector<uint8_t> EncodeGreyBmp(const uint8_t* grey, int width, int height) {
    return EncodeBmp(grey, width, height, 1, 256);
}

std::vector<uint8_t> Encode24Bmp(const uint8_t* bgr, int width, int height) {
    return EncodeBmp(bgr, width, height, 3, 0);
}

std::vector<uint8_t> MakeFadeMaskPixels(int n) {
    // An out-of-range index gives an empty vector.
    if (n < 0 || n >= kFadeMaskCount) return {};
    // Stretch the order over the full range so that every wipe uses its whole
    // length: the first pixels get 255, the last 0.
    std::vector<double> order(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) order[size_t(y) * W + size_t(x)] = MaskOrder(n, x, y);
    const auto [lo, hi] = std::minmax_element(order.begin(), order.end());
    // Example: if the orders run 0.2..0.8, a pixel at 0.5 maps to 127.5, which rounds to 128 and
    // is stored as 127.
    const double base = *lo, span = std::max(*hi - *lo, 1e-9);
    std::vector<uint8_t> px(order.size());
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(255 - std::lround((order[i] - base) / span * 255.0));
    return px;
}

std::vector<uint8_t> MakeHaloPixels(int i, int& width, int& height) {
    // Zeroed first so that a caller with an invalid index sees a 0x0 picture.
    width = height = 0;
    if (i < 0 || i > 5) return {};
    if (i == 0) {
        // A warm glow from the top-left corner with a faint streak along the
        // diagonal the sprites follow.
        width = W;
        height = H;
        std::vector<uint8_t> px(size_t(W) * H * 3);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const double r2 = double(x) * x + double(y) * y;
                // A Gaussian with a 200-pixel spread around the top-left corner. The channels are
                // stored B, G, R at 0.55, 0.85 and 1 of it, which gives the warm tint.
                const double glow = 220.0 * std::exp(-r2 / (2.0 * 200.0 * 200.0));
                // |3x - 4y| / 5 is the exact distance from the line through the origin along (4,
                // 3).
                const double off = std::fabs(3.0 * x - 4.0 * y) / 5.0;  // distance from the diagonal
                const double streak = 60.0 * std::exp(-off * off / (2.0 * 12.0 * 12.0)) *
                                      std::exp(-std::sqrt(r2) / 600.0);
                uint8_t* p = &px[(size_t(y) * W + size_t(x)) * 3];
                p[0] = Channel(0.55 * glow + streak);
                p[1] = Channel(0.85 * glow + streak);
                p[2] = Channel(glow + streak);
            }
        }
        return px;
    }
    // Sprite i uses flare i - 1 and is square, Size pixels on each side.
    const TFlare& f = kFlares[i - 1];
    width = height = f.Size;
    std::vector<uint8_t> px(size_t(f.Size) * f.Size * 3);
    const double c = (f.Size - 1) / 2.0, rad = f.Size / 2.0;
    for (int y = 0; y < f.Size; ++y) {
        for (int x = 0; x < f.Size; ++x) {
            const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / rad;  // 0 centre, 1 edge
            double v = 0.0;
            if (d < 1.0) {
                const double disc = 0.45 * (1.0 - d * d);
                const double rim = f.Ring * std::exp(-(d - 0.85) * (d - 0.85) / (2.0 * 0.06 * 0.06));
                // The disc dims toward the edge and the rim peaks at d = 0.85. The last factor
                // fades to black over the outer eighth of the radius, e.g. d = 0.95 gives 0.4.
                // Pixels outside the circle stay black.
                v = 255.0 * std::min(1.0, disc + rim) * std::min(1.0, (1.0 - d) * 8.0);
            }
            uint8_t* p = &px[(size_t(y) * f.Size + size_t(x)) * 3];
            p[0] = Channel(v * f.B);
            p[1] = Channel(v * f.G);
            p[2] = Channel(v * f.R);
        }
    }
    return px;
}

std::vector<uint8_t> MakeWaterDistTable() {
    std::vector<uint8_t> t(TNXWaterTable::kDistBytes);
    for (int row = 0; row < TNXWaterTable::kDistRows; ++row) {
        for (int col = 0; col < TNXWaterTable::kDistCols; ++col) {
            // Cells are measured at their centres, e.g. row 0, col 0 gives sqrt(0.5), which rounds
            // to 1. Each value is stored as 16 bits.
            const double r = std::sqrt((row + 0.5) * (row + 0.5) + (col + 0.5) * (col + 0.5));
            const size_t at = (size_t(row) * TNXWaterTable::kDistCols + size_t(col)) * 2;
            Put16(t, at, uint32_t(std::lround(r)));
        }
    }
    return t;
}

std::vector<uint8_t> MakeWaterSinTable() {
    std::vector<uint8_t> t(TNXWaterTable::kSinBytes);
    // One full period over 256 entries: i = 0 gives 127, i = 64 gives 254 and i = 192 gives 0.
    for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(std::lround(127.0 + 127.0 * std::sin(2 * kPi * i / 256.0)));
    return t;
}

std::vector<uint8_t> MakeWaterMultiTable() {
    // Displacement up to 10 pixels at the largest amplitude.
    std::vector<uint8_t> t(TNXWaterTable::kMultiBytes);
    for (int m = 0; m < TNXWaterTable::kAmplitudes; ++m)
        for (int v = 0; v < TNXWaterTable::kWaveValues; ++v)
            t[size_t(m) * TNXWaterTable::kWaveValues + size_t(v)] =
                uint8_t(127 + std::lround((v - 127) * m * 10.0 / (127.0 * 31.0)));
    return t;
}

std::vector<TEffectAsset> MakeEffectAssets() {
    std::vector<TEffectAsset> out;
    for (int n = 0; n < kFadeMaskCount; ++n) {
        const std::vector<uint8_t> px = MakeFadeMaskPixels(n);
        out.push_back({kFadeMaskNames[n], EncodeGreyBmp(px.data(), W, H)});
    }
    // Index 0 is the background and 1..5 are the sprites, the same range MakeHaloPixels accepts. w
    // and h take the picture's size.
    for (int i = 0; i <= 5; ++i) {
        int w = 0, h = 0;
        const std::vector<uint8_t> px = MakeHaloPixels(i, w, h);
        out.push_back({i == 0 ? TNXHalationImage::kBackName : TNXHalationImage::kSpriteNames[i - 1],
                       Encode24Bmp(px.data(), w, h)});
    }
    out.push_back({"WaterDistTbl.bin", MakeWaterDistTable()});
    out.push_back({"WaterSinTbl.bin", MakeWaterSinTable()});
    out.push_back({"WaterMultiTbl.bin", MakeWaterMultiTable()});
    return out;
}
