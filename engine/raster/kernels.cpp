// Plain kernel members, the weight tables, the Nxmem row routines and the
// choice of the vector member set.
#include "engine/raster/kernels.h"

#include <algorithm>
#include <cstring>

namespace {

// Weight table for the two-source blends. a = -1 means the table is not built yet. t is indexed by
// difference + 256, so differences of -255..255 land in 1..511.
struct TAlphaTable {
    int a = -1;
    uint8_t t[512];
};
// Per-pixel weight table: t[v] scales a byte weight v down to 0..a.
struct TDoubleTable {
    int a = -1;
    uint8_t t[256];
};
// Each thread has its own pair of tables, built lazily by the getters.
thread_local TAlphaTable gAlpha;
thread_local TDoubleTable gDouble;

inline uint16_t Ld16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void St16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t Ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void St32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Field layout of a 16-bit format: shift and width of blue, green, red, and
// the bits that are not colour (kept from the first operand).
struct TFmt16 {
    // bs, gs and rs are the blue, green and red shifts; bw, gw and rw are their widths in bits.
    int bs, bw, gs, gw, rs, rw;
    // Bits copied unchanged from the first operand by Alpha16 and AddSub16.
    uint16_t keep;
    // Clears the lowest bit of each field, so the shift in Half16 cannot move a bit from one field
    // into the next.
    uint16_t halfMask;
};
// For 565 the field low bits are 0, 5 and 11, giving halfMask 0xFFFF - 0x0821 = 0xF7DE. 555 also
// clears bit 15 (0x7BDE), so the top bit survives only where both operands have it. 4444 clears
// bits 0, 4, 8 and 12 (0xEEEE), which averages the alpha nibble as a fourth field.
constexpr TFmt16 k565{0, 5, 5, 6, 11, 5, 0x0000, 0xF7DE};
constexpr TFmt16 k555{0, 5, 5, 5, 10, 5, 0x8000, 0x7BDE};
constexpr TFmt16 k4444{0, 4, 4, 4, 8, 4, 0xF000, 0xEEEE};

// Each field is blended through the byte table and then masked to its width, which cancels the
// table's 8-bit wrap. Example with 5-bit fields, a = 64, cx = 20, cy = 10: t[-10] is the low byte
// of -5, which is 251, and (20 + 251) & 31 = 15.
template <const TFmt16& F>
void Alpha16(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    const uint8_t* t = GetAlphaTable() + 256;
    for (int i = 0; i < n; ++i) {
        uint32_t x = Ld16(a + 2 * i), y = Ld16(b + 2 * i);
        uint32_t r = x & F.keep;
        const int sh[3] = {F.bs, F.gs, F.rs};
        const int wd[3] = {F.bw, F.gw, F.rw};
        for (int c = 0; c < 3; ++c) {
            uint32_t m = (1u << wd[c]) - 1;
            int cx = static_cast<int>((x >> sh[c]) & m), cy = static_cast<int>((y >> sh[c]) & m);
            r |= ((static_cast<uint32_t>(cx + t[cy - cx])) & m) << sh[c];
        }
        St16(d + 2 * i, static_cast<uint16_t>(r));
    }
}

// (x & y) + ((x ^ y) >> 1) equals floor((x + y) / 2) per field, as long as halfMask keeps bits
// inside their field. Fields 7 and 4 give 4 + 1 = 5.
template <const TFmt16& F>
void Half16(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t x = Ld16(a + 2 * i), y = Ld16(b + 2 * i);
        St16(d + 2 * i, static_cast<uint16_t>((x & y) + (((x ^ y) & F.halfMask) >> 1)));
    }
}

// Add saturates each field at its maximum: 6-bit green 50 + 30 gives 63. Subtract clamps at 0.
template <const TFmt16& F, bool Add>
void AddSub16(uint8_t* d, const uint8_t* s, int n) {
    const int sh[3] = {F.bs, F.gs, F.rs};
    const int wd[3] = {F.bw, F.gw, F.rw};
    for (int i = 0; i < n; ++i) {
        uint32_t x = Ld16(d + 2 * i), y = Ld16(s + 2 * i);
        uint32_t r = x & F.keep;
        for (int c = 0; c < 3; ++c) {
            int m = (1 << wd[c]) - 1;
            int cx = static_cast<int>((x >> sh[c]) & m), cy = static_cast<int>((y >> sh[c]) & m);
            int v = Add ? std::min(m, cx + cy) : std::max(0, cx - cy);
            r |= static_cast<uint32_t>(v) << sh[c];
        }
        St16(d + 2 * i, static_cast<uint16_t>(r));
    }
}

// Byte-wise blend through the weight table.
void AlphaBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
    // b[i] - a[i] spans -255..255, which stays inside the table after the +256 offset. Storing
    // into a byte drops the wrap, as in Alpha16.
    const uint8_t* t = GetAlphaTable() + 256;
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(a[i] + t[b[i] - a[i]]);
}

// The fourth byte of a 32-bit pixel is no colour channel: the 32-bit members
// blend the first three bytes and leave the fourth as the first operand (the
// destination of in-place members) has it.
constexpr uint32_t kColourBytes = 0x00FFFFFFu;

void Alpha32(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    const uint8_t* t = GetAlphaTable() + 256;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) d[4 * i + c] = static_cast<uint8_t>(a[4 * i + c] + t[b[4 * i + c] - a[4 * i + c]]);
        d[4 * i + 3] = a[4 * i + 3];
    }
}

void Half32(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t x = Ld32(a + 4 * i), y = Ld32(b + 4 * i);
        // All four bytes are averaged at once, with the 0xFE masks stopping bits from crossing
        // between bytes. The fourth byte is then put back from x.
        uint32_t h = (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1);
        St32(d + 4 * i, (h & kColourBytes) | (x & ~kColourBytes));
    }
}

// Four bytes per 32-bit word, then the remaining bytes one by one.
void HalfBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
    // For a 24-bit row of 5 pixels, n = 15: three words cover bytes 0..11 and the byte loop covers
    // bytes 12..14.
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t x = Ld32(a + i), y = Ld32(b + i);
        St32(d + i, (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1));
    }
    for (; i < n; ++i) d[i] = static_cast<uint8_t>((a[i] & b[i]) + ((a[i] ^ b[i]) >> 1));
}

void AddBytes(uint8_t* d, const uint8_t* s, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t x = Ld32(d + i), y = Ld32(s + i);
        // Adding only the low seven bits of each byte cannot carry into the next byte. The xor
        // with the top bits then gives each byte's sum mod 256. Example, 200 + 100: 0x48 + 0x64 =
        // 0xAC, then xor 0x80 gives 0x2C (44).
        uint32_t sum = ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
        // A byte overflowed when both top bits were set, or one was and the
        // low seven bits carried into it.
        uint32_t carry = ((x & y) | ((x | y) & ~sum)) & 0x80808080u;
        // carry >> 7 puts a 1 at bit 0 of each overflowed byte, and multiplying by 0xFF fills
        // exactly that byte. So 200 + 100 stores 255.
        St32(d + i, sum | ((carry >> 7) * 0xFFu));
    }
    for (; i < n; ++i) d[i] = static_cast<uint8_t>(std::min(255, d[i] + s[i]));
}

// Adding or subtracting a zero fourth byte keeps the destination's.
void AddPix32(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t x = Ld32(d + 4 * i), y = Ld32(s + 4 * i) & kColourBytes;
        uint32_t sum = ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
        uint32_t carry = ((x & y) | ((x | y) & ~sum)) & 0x80808080u;
        St32(d + 4 * i, sum | ((carry >> 7) * 0xFFu));
    }
}

void SubBytes(uint8_t* d, const uint8_t* s, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t x = Ld32(d + i), y = Ld32(s + i);
        // Setting each top bit of x lends 128, so no byte borrows from its neighbour; the xor then
        // corrects the top bit. Example, 16 - 32: 0x90 - 0x20 = 0x70, then xor 0x80 gives 0xF0,
        // with the borrow bit set.
        uint32_t diff = ((x | 0x80808080u) - (y & 0x7F7F7F7Fu)) ^ ((x ^ ~y) & 0x80808080u);
        // Borrow out of a byte: x < y.
        uint32_t borrow = ((~x & y) | ((~x | y) & diff)) & 0x80808080u;
        // Bytes that borrowed are cleared, giving max(0, x - y); so 16 - 32 stores 0.
        St32(d + i, diff & ~((borrow >> 7) * 0xFFu));
    }
    for (; i < n; ++i) d[i] = static_cast<uint8_t>(std::max(0, d[i] - s[i]));
}

void SubPix32(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t x = Ld32(d + 4 * i), y = Ld32(s + 4 * i) & kColourBytes;
        uint32_t diff = ((x | 0x80808080u) - (y & 0x7F7F7F7Fu)) ^ ((x ^ ~y) & 0x80808080u);
        uint32_t borrow = ((~x & y) | ((~x | y) & diff)) & 0x80808080u;
        St32(d + 4 * i, diff & ~((borrow >> 7) * 0xFFu));
    }
}

// w runs 0..128: w = 128 returns sv exactly and w = 0 returns dv. The arithmetic shift floors, so
// negative steps round down.
inline uint8_t BlendW(int dv, int sv, int w) { return static_cast<uint8_t>(dv + ((w * (sv - dv)) >> 7)); }

// Three colour bytes per pixel whatever its size; a fourth byte is kept.
template <int Bpp>
void OutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    for (int i = 0; i < n; ++i) {
        // (w + 1) >> 1 maps 0..255 onto 0..128: 255 gives 128 (full source), 1 gives 1 and 0 gives
        // 0.
        int wt = (w[i] + 1) >> 1;
        for (int c = 0; c < 3; ++c) d[i * Bpp + c] = BlendW(d[i * Bpp + c], s[i * Bpp + c], wt);
    }
}

template <int Bpp>
void DoubleOutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    const uint8_t* t = GetDoubleAlphaTable();
    for (int i = 0; i < n; ++i) {
        // The table maps w to floor(a * w / 255), so w = 255 applies the SetDoubleAlphaParam
        // weight itself.
        int wt = t[w[i]];
        for (int c = 0; c < 3; ++c) d[i * Bpp + c] = BlendW(d[i * Bpp + c], s[i * Bpp + c], wt);
    }
}

// t = 128 leaves s unchanged. Products of 32768 or more would exceed 255 after the shift, so they
// saturate: 220 * 160 = 35200 gives 255, while 200 * 160 = 32000 gives 250.
inline uint8_t ToneByte(int s, int t) {
    int p = s * t;
    return static_cast<uint8_t>(p >= 32768 ? 255 : p >> 7);
}

template <int Bpp>
void Tone(uint8_t* d, const uint8_t* s, uint32_t tone, int n) {
    // The tone's low byte scales pixel byte 0, its second byte scales byte 1, and its third byte
    // scales byte 2.
    const int tb = tone & 0xFF, tg = (tone >> 8) & 0xFF, tr = (tone >> 16) & 0xFF;
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = s + i * Bpp;
        uint8_t* q = d + i * Bpp;
        q[0] = ToneByte(p[0], tb);
        q[1] = ToneByte(p[1], tg);
        q[2] = ToneByte(p[2], tr);
        if (Bpp == 4) q[3] = p[3];
    }
}

template <int Bpp>
void Monochrome(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = s + i * Bpp;
        uint8_t* q = d + i * Bpp;
        // m is computed before any write, so d may equal s.
        uint8_t m = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
        if (Bpp == 4) q[3] = p[3];
        q[0] = q[1] = q[2] = m;
    }
}

inline uint32_t ClampByte(uint32_t v) { return v > 255 ? 255 : v; }

}  // namespace

// --- Weight tables -------------------------------------------------------------

void SetAlphaParam(int a) {
    // The table is rebuilt only when the clamped weight changes. Entry i is (a * (i - 256)) >> 7.
    // With a = 128 it equals i - 256, so blends return the second operand; with a = 0 it is zero,
    // so blends return the first.
    a = std::clamp(a, 0, 128);
    if (gAlpha.a == a) return;
    gAlpha.a = a;
    for (int i = 0; i < 512; ++i) gAlpha.t[i] = static_cast<uint8_t>((a * (i - 256)) >> 7);
}
int GetAlphaParam() {
    // A thread that never set a weight gets a = 0.
    if (gAlpha.a < 0) SetAlphaParam(0);
    return gAlpha.a;
}
const uint8_t* GetAlphaTable() {
    if (gAlpha.a < 0) SetAlphaParam(0);
    return gAlpha.t;
}

void SetDoubleAlphaParam(int a) {
    a = std::clamp(a, 0, 128);
    if (gDouble.a == a) return;
    gDouble.a = a;
    // For example, a = 128 with v = 255 gives 128, and with v = 128 gives 64.
    for (int v = 0; v < 256; ++v) gDouble.t[v] = static_cast<uint8_t>(a * v / 255);
}
int GetDoubleAlphaParam() {
    if (gDouble.a < 0) SetDoubleAlphaParam(0);
    return gDouble.a;
}
const uint8_t* GetDoubleAlphaTable() {
    if (gDouble.a < 0) SetDoubleAlphaParam(0);
    return gDouble.t;
}

// --- Plain members -------------------------------------------------------------

void RGBAlpha16_565(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Alpha16<k565>(d, a, b, n); }
void RGBAlpha16_555(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Alpha16<k555>(d, a, b, n); }
void RGBAlpha16_5551(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Alpha16<k555>(d, a, b, n); }
void RGBAlpha16_4444(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Alpha16<k4444>(d, a, b, n); }
void RGBAlpha24_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { AlphaBytes(d, a, b, size_t(n) * 3); }
void RGBAlpha32_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Alpha32(d, a, b, n); }
void RGBAlpha32_8888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Alpha32(d, a, b, n); }
void RGBAlpha8(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { AlphaBytes(d, a, b, size_t(n)); }

void RGBHalf16_565(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Half16<k565>(d, a, b, n); }
void RGBHalf16_555(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Half16<k555>(d, a, b, n); }
void RGBHalf16_5551(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Half16<k555>(d, a, b, n); }
void RGBHalf16_4444(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Half16<k4444>(d, a, b, n); }
void RGBHalf24_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { HalfBytes(d, a, b, size_t(n) * 3); }
void RGBHalf32_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Half32(d, a, b, n); }
void RGBHalf32_8888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { Half32(d, a, b, n); }
void RGBHalf8(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { HalfBytes(d, a, b, size_t(n)); }

void RGBAdd16_565(uint8_t* d, const uint8_t* s, int n) { AddSub16<k565, true>(d, s, n); }
void RGBAdd16_555(uint8_t* d, const uint8_t* s, int n) { AddSub16<k555, true>(d, s, n); }
void RGBAdd16_5551(uint8_t* d, const uint8_t* s, int n) { AddSub16<k555, true>(d, s, n); }
void RGBAdd16_4444(uint8_t* d, const uint8_t* s, int n) { AddSub16<k4444, true>(d, s, n); }
void RGBAdd24_888(uint8_t* d, const uint8_t* s, int n) { AddBytes(d, s, size_t(n) * 3); }
void RGBAdd32_888(uint8_t* d, const uint8_t* s, int n) { AddPix32(d, s, n); }
void RGBAdd32_8888(uint8_t* d, const uint8_t* s, int n) { AddPix32(d, s, n); }
void RGBSub16_565(uint8_t* d, const uint8_t* s, int n) { AddSub16<k565, false>(d, s, n); }
void RGBSub16_555(uint8_t* d, const uint8_t* s, int n) { AddSub16<k555, false>(d, s, n); }
void RGBSub16_5551(uint8_t* d, const uint8_t* s, int n) { AddSub16<k555, false>(d, s, n); }
void RGBSub16_4444(uint8_t* d, const uint8_t* s, int n) { AddSub16<k4444, false>(d, s, n); }
void RGBSub24_888(uint8_t* d, const uint8_t* s, int n) { SubBytes(d, s, size_t(n) * 3); }
void RGBSub32_888(uint8_t* d, const uint8_t* s, int n) { SubPix32(d, s, n); }
void RGBSub32_8888(uint8_t* d, const uint8_t* s, int n) { SubPix32(d, s, n); }

void RGBAlphaOutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) { OutChannel<3>(d, s, w, n); }
void RGBAlphaOutChannel32(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) { OutChannel<4>(d, s, w, n); }
void RGBAlphaInChannel32(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        int wt = (s[i * 4 + 3] + 1) >> 1;
        for (int c = 0; c < 3; ++c) d[i * 4 + c] = BlendW(d[i * 4 + c], s[i * 4 + c], wt);
    }
}
void RGBDoubleAlphaOutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    DoubleOutChannel<3>(d, s, w, n);
}
void RGBDoubleAlphaOutChannel32(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    DoubleOutChannel<4>(d, s, w, n);
}
void RGBTone24(uint8_t* d, const uint8_t* s, uint32_t tone, int n) { Tone<3>(d, s, tone, n); }
void RGBTone32(uint8_t* d, const uint8_t* s, uint32_t tone, int n) { Tone<4>(d, s, tone, n); }
void RGBMonochrome24(uint8_t* d, const uint8_t* s, int n) { Monochrome<3>(d, s, n); }
void RGBMonochrome32(uint8_t* d, const uint8_t* s, int n) { Monochrome<4>(d, s, n); }

void RGBExtractAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n) {
    value = ClampByte(value);
    for (int i = 0; i < n; ++i) {
        uint32_t v = std::min<uint32_t>(255, s[i] + value);
        d[i] = static_cast<uint8_t>(v < 240 ? 0 : 17 * (v - 240));
    }
}
void RGBSAddAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n) {
    value = ClampByte(value);
    for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, s[i] + value));
}
void RGBSSubAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n) {
    value = ClampByte(value);
    for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(s[i] > value ? s[i] - value : 0);
}

// --- Member sets ---------------------------------------------------------------

namespace nx_detail {
// The X-macro lists the members in the order of the struct fields, so each field receives the
// plain function of the same name.
const TNxVectorKernels kPlainKernels = {
#define AL_NX_PLAIN(name, type) &::name,
    AL_NX_VECTOR_KERNELS(AL_NX_PLAIN)
#undef AL_NX_PLAIN
};
}  // namespace nx_detail

TNxVectorLevel NxVectorLevel() {
#if defined(__x86_64__) || defined(__i386__)
    // A function-local static, so the feature test runs only on the first call. AVX2 is preferred
    // over SSE2.
    static const TNxVectorLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return nvAVX2;
        if (__builtin_cpu_supports("sse2")) return nvSSE2;
        return nvPlain;
    }();
    return level;
#else
    return nvPlain;
#endif
}

const TNxVectorKernels& NxKernelsFor(TNxVectorLevel level) {
    // Asking for nvAVX2 on a processor with only SSE2 returns the SSE2 set.
    level = std::min(level, NxVectorLevel());
#if defined(__x86_64__) || defined(__i386__)
    if (level == nvAVX2) return nx_detail::kAvx2Kernels;
    if (level == nvSSE2) return nx_detail::kSse2Kernels;
#endif
    return nx_detail::kPlainKernels;
}

const TNxVectorKernels& NxVectorKernels() {
    // Bound on the first call and never changed afterwards.
    static const TNxVectorKernels& chosen = NxKernelsFor(NxVectorLevel());
    return chosen;
}

// --- Nxmem ---------------------------------------------------------------------

void NxMemcpy(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    size_t i = 0;
    // Copies 32-byte blocks, then makes one copy of the remaining 0..31 bytes.
    for (; i + 32 <= n; i += 32) std::memcpy(d + i, s + i, 32);
    if (i < n) std::memcpy(d + i, s + i, n - i);
}

void NxMemcpyB(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

namespace {

template <int B>
inline uint32_t LdPix(const uint8_t* p) {
    // 1-, 2- and 4-byte pixels load in native byte order via memcpy. 3-byte pixels are assembled
    // with byte 0 lowest, matching StPix.
    if constexpr (B == 1) return p[0];
    else if constexpr (B == 2) return Ld16(p);
    else if constexpr (B == 3) return p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16);
    else return Ld32(p);
}
template <int B>
inline void StPix(uint8_t* p, uint32_t v) {
    if constexpr (B == 1) p[0] = static_cast<uint8_t>(v);
    else if constexpr (B == 2) St16(p, static_cast<uint16_t>(v));
    else if constexpr (B == 3) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    } else St32(p, v);
}
template <int B>
inline void CpPix(uint8_t* d, const uint8_t* s) {
    std::memcpy(d, s, B);
}
template <int B>
constexpr uint32_t KeyMask() {
    // Shifting 1u by 32 is undefined, so 4-byte pixels take the full mask directly. B = 3 gives
    // 0xFFFFFF.
    return B == 4 ? 0xFFFFFFFFu : ((1u << (8 * B)) - 1);
}

template <int B>
void MemcpyR(uint8_t* d, const uint8_t* s, int n) {
    for (int k = 0; k < n; ++k) CpPix<B>(d + k * B, s + (n - 1 - k) * B);
}
template <int B>
void MemcpyK(uint8_t* d, const uint8_t* s, int n, uint32_t key) {
    // Bits above the pixel size are dropped from the key: with B = 2, key 0x12345 compares as
    // 0x2345. Source pixels equal to the key are skipped, leaving the destination pixel as it was.
    key &= KeyMask<B>();
    for (int k = 0; k < n; ++k)
        if (LdPix<B>(s + k * B) != key) CpPix<B>(d + k * B, s + k * B);
}
template <int B>
void MemcpyRK(uint8_t* d, const uint8_t* s, int n, uint32_t key) {
    key &= KeyMask<B>();
    for (int k = 0; k < n; ++k) {
        const uint8_t* p = s + (n - 1 - k) * B;
        if (LdPix<B>(p) != key) CpPix<B>(d + k * B, p);
    }
}
// Bit 0 is 0x80 of mask[0]; bit 9 is 0x40 of mask[1].
inline bool MaskBit(const uint8_t* mask, int bit) { return (mask[bit >> 3] >> (7 - (bit & 7))) & 1; }

template <int B>
void MemcpyM(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart) {
    // If maskBits is zero or negative, or mask is null, nothing is copied.
    if (maskBits <= 0 || !mask) return;
    // The % operator keeps the sign of maskStart, so a negative start is moved into range: start
    // -3 with 8 bits gives bit 5.
    int bit = maskStart % maskBits;
    if (bit < 0) bit += maskBits;
    for (int k = 0; k < n; ++k) {
        if (MaskBit(mask, bit)) CpPix<B>(d + k * B, s + k * B);
        // Wrapping to bit 0 makes a mask shorter than the row repeat along it.
        if (++bit == maskBits) bit = 0;
    }
}
template <int B>
void MemcpyRM(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart) {
    if (maskBits <= 0 || !mask) return;
    int bit = maskStart % maskBits;
    if (bit < 0) bit += maskBits;
    for (int k = 0; k < n; ++k) {  // k walks the source
        if (MaskBit(mask, bit)) CpPix<B>(d + (n - 1 - k) * B, s + k * B);
        if (++bit == maskBits) bit = 0;
    }
}
template <int B>
void Memset(uint8_t* d, uint32_t v, int n) {
    // StPix writes the low B bytes of v into each pixel. If n is zero or negative, nothing is
    // written.
    for (int k = 0; k < n; ++k) StPix<B>(d + k * B, v);
}

}  // namespace

void NxMemcpyR(uint8_t* d, const uint8_t* s, int n) { MemcpyR<1>(d, s, n); }
void NxMemcpy2R(uint8_t* d, const uint8_t* s, int n) { MemcpyR<2>(d, s, n); }
void NxMemcpy3R(uint8_t* d, const uint8_t* s, int n) { MemcpyR<3>(d, s, n); }
void NxMemcpy4R(uint8_t* d, const uint8_t* s, int n) { MemcpyR<4>(d, s, n); }
void NxMemcpyK(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyK<1>(d, s, n, key); }
void NxMemcpy2K(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyK<2>(d, s, n, key); }
void NxMemcpy3K(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyK<3>(d, s, n, key); }
void NxMemcpy4K(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyK<4>(d, s, n, key); }
void NxMemcpyRK(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyRK<1>(d, s, n, key); }
void NxMemcpy2RK(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyRK<2>(d, s, n, key); }
void NxMemcpy3RK(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyRK<3>(d, s, n, key); }
void NxMemcpy4RK(uint8_t* d, const uint8_t* s, int n, uint32_t key) { MemcpyRK<4>(d, s, n, key); }
void NxMemcpyM(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyM<1>(d, s, n, m, bits, start);
}
void NxMemcpy2M(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyM<2>(d, s, n, m, bits, start);
}
void NxMemcpy3M(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyM<3>(d, s, n, m, bits, start);
}
void NxMemcpy4M(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyM<4>(d, s, n, m, bits, start);
}
void NxMemcpyRM(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyRM<1>(d, s, n, m, bits, start);
}
void NxMemcpy2RM(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyRM<2>(d, s, n, m, bits, start);
}
void NxMemcpy3RM(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyRM<3>(d, s, n, m, bits, start);
}
void NxMemcpy4RM(uint8_t* d, const uint8_t* s, int n, const uint8_t* m, int bits, int start) {
    MemcpyRM<4>(d, s, n, m, bits, start);
}
void NxMemset(uint8_t* d, uint32_t v, int n) {
    // Only the low byte of v is used.
    if (n > 0) std::memset(d, static_cast<uint8_t>(v), static_cast<size_t>(n));
}
void NxMemset2(uint8_t* d, uint32_t v, int n) { Memset<2>(d, v, n); }
void NxMemset3(uint8_t* d, uint32_t v, int n) { Memset<3>(d, v, n); }
void NxMemset4(uint8_t* d, uint32_t v, int n) { Memset<4>(d, v, n); }
