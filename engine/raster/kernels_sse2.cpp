// SSE2 members of the kernel families. Each computes exactly the values of
// its plain member; rows are processed 16 bytes at a time and the remainder
// is handed to the plain member.
#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>

#include "engine/raster/kernels.h"

// Uses the GCC/Clang target attribute so each marked function may use SSE2 without a global
// compiler flag.
#define AL_SSE2 __attribute__((target("sse2")))

namespace {

// Unaligned loads and stores, so rows need no 16-byte alignment.
AL_SSE2 inline __m128i Ld(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AL_SSE2 inline void St(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// f + ((w * (s - f)) >> 7) on eight 16-bit lanes.
AL_SSE2 inline __m128i Mix16(__m128i f, __m128i s, __m128i w) {
    // The arithmetic shift rounds negative differences toward minus infinity. With byte inputs and
    // w up to 128, the product fits in 16 bits (255 * 128 = 32640).
    return _mm_add_epi16(f, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, f), w), 7));
}
// The same on 16 bytes with per-lane weights wlo (bytes 0..7) and whi (8..15).
AL_SSE2 inline __m128i MixBytes(__m128i f, __m128i s, __m128i wlo, __m128i whi) {
    const __m128i z = _mm_setzero_si128();
    __m128i lo = Mix16(_mm_unpacklo_epi8(f, z), _mm_unpacklo_epi8(s, z), wlo);
    __m128i hi = Mix16(_mm_unpackhi_epi8(f, z), _mm_unpackhi_epi8(s, z), whi);
    // For w in 0..128 each result lies between f and s, so the unsigned saturating pack never
    // clips.
    return _mm_packus_epi16(lo, hi);
}

// The colour bytes of r with the fourth byte of every 32-bit pixel of keep.
AL_SSE2 inline __m128i KeepFourth(__m128i r, __m128i keep) {
    // Pixels are little-endian: the mask selects bytes 0..2, and keep provides byte 3.
    const __m128i m = _mm_set1_epi32(0x00FFFFFF);
    return _mm_or_si128(_mm_and_si128(r, m), _mm_andnot_si128(m, keep));
}

AL_SSE2 void AlphaBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
    const __m128i w = _mm_set1_epi16(static_cast<short>(GetAlphaParam()));
    size_t i = 0;
    // GetAlphaParam is read once per call and applies to every byte. A remainder under 16 bytes
    // goes to RGBAlpha8 as a byte count; for example, n = 40 runs two steps and passes 8.
    for (; i + 16 <= n; i += 16) St(d + i, MixBytes(Ld(a + i), Ld(b + i), w, w));
    if (i < n) RGBAlpha8(d + i, a + i, b + i, static_cast<int>(n - i));
}

AL_SSE2 void HalfBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
    const __m128i m = _mm_set1_epi8(0x7F);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = Ld(a + i), y = Ld(b + i);
        // (x & y) + ((x ^ y) >> 1) is floor((x + y) / 2) and cannot overflow a byte. The 0x7F mask
        // drops the bit the 16-bit shift moves in from the neighbouring byte. For x = 3, y = 8: 0
        // + (11 >> 1) = 5.
        __m128i h = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(x, y), 1), m);
        St(d + i, _mm_add_epi8(_mm_and_si128(x, y), h));
    }
    if (i < n) RGBHalf8(d + i, a + i, b + i, static_cast<int>(n - i));
}

template <bool Add>
AL_SSE2 void SatBytes(uint8_t* d, const uint8_t* s, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = Ld(d + i), y = Ld(s + i);
        St(d + i, Add ? _mm_adds_epu8(x, y) : _mm_subs_epu8(x, y));
    }
    // Clamps leftover bytes here, giving the same values as the saturating vector ops.
    for (; i < n; ++i) {
        int v = Add ? d[i] + s[i] : d[i] - s[i];
        d[i] = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
    }
}

// 32-bit pixels: the fourth byte stays the first operand's (the
// destination's for add and subtract); the tail goes to the plain member.
AL_SSE2 void Alpha32(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    const __m128i w = _mm_set1_epi16(static_cast<short>(GetAlphaParam()));
    const size_t bytes = size_t(n) * 4;
    // bytes is a multiple of 4 and i of 16, so the remainder is whole pixels. For example, n = 7
    // gives 28 bytes: one step of four pixels, then three for RGBAlpha32_888.
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i x = Ld(a + i);
        St(d + i, KeepFourth(MixBytes(x, Ld(b + i), w, w), x));
    }
    if (i < bytes) RGBAlpha32_888(d + i, a + i, b + i, static_cast<int>((bytes - i) / 4));
}

AL_SSE2 void Half32(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    const __m128i m = _mm_set1_epi8(0x7F);
    const size_t bytes = size_t(n) * 4;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i x = Ld(a + i), y = Ld(b + i);
        __m128i h = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(x, y), 1), m);
        St(d + i, KeepFourth(_mm_add_epi8(_mm_and_si128(x, y), h), x));
    }
    if (i < bytes) RGBHalf32_888(d + i, a + i, b + i, static_cast<int>((bytes - i) / 4));
}

// Adding or subtracting a zero fourth byte keeps the destination's.
template <bool Add>
AL_SSE2 void Sat32(uint8_t* d, const uint8_t* s, int n) {
    const __m128i m = _mm_set1_epi32(0x00FFFFFF);
    const size_t bytes = size_t(n) * 4;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i x = Ld(d + i), y = _mm_and_si128(Ld(s + i), m);
        St(d + i, Add ? _mm_adds_epu8(x, y) : _mm_subs_epu8(x, y));
    }
    // The template flag selects which plain member finishes the row.
    if (i < bytes) (Add ? RGBAdd32_888 : RGBSub32_888)(d + i, s + i, static_cast<int>((bytes - i) / 4));
}

// Blends 32-bit pixels with one weight (0..128) per pixel taken from wt.
AL_SSE2 void BlendPix32(uint8_t* d, const uint8_t* s, const uint8_t* wt, int n) {
    const __m128i z = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        int32_t w4;
        // memcpy reads the four weight bytes without an aligned or type-punned load.
        std::memcpy(&w4, wt + i, 4);
        __m128i w = _mm_cvtsi32_si128(w4);
        w = _mm_unpacklo_epi8(w, z);         // w0..w3 as 16-bit lanes
        w = _mm_unpacklo_epi16(w, w);        // w0 w0 w1 w1 w2 w2 w3 w3
        __m128i wlo = _mm_unpacklo_epi32(w, w);  // w0 x4, w1 x4
        __m128i whi = _mm_unpackhi_epi32(w, w);  // w2 x4, w3 x4
        const __m128i dv = Ld(d + 4 * i);
        // wlo matches the low eight bytes (pixels 0 and 1) that MixBytes unpacks, and whi the high
        // eight (pixels 2 and 3). KeepFourth then restores the destination's fourth byte.
        St(d + 4 * i, KeepFourth(MixBytes(dv, Ld(s + 4 * i), wlo, whi), dv));
    }
    // The remaining pixels use the same formula on bytes 0..2 and leave byte 3 untouched.
    for (; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            int dv = d[4 * i + c];
            d[4 * i + c] = static_cast<uint8_t>(dv + ((wt[i] * (s[4 * i + c] - dv)) >> 7));
        }
}

// Blends 24-bit pixels with one weight per pixel: the weights are spread to
// one per byte in a small buffer, then blended 16 bytes at a time.
AL_SSE2 void BlendPix24(uint8_t* d, const uint8_t* s, const uint8_t* wt, int n) {
    const __m128i z = _mm_setzero_si128();
    // Holds one weight per byte for up to 256 pixels; chunking keeps every pass within it.
    alignas(16) uint8_t wb[3 * 256 + 16];
    while (n > 0) {
        int m = n < 256 ? n : 256;
        for (int i = 0; i < m; ++i) wb[3 * i] = wb[3 * i + 1] = wb[3 * i + 2] = wt[i];
        int bytes = 3 * m, i = 0;
        for (; i + 16 <= bytes; i += 16) {
            // i steps by 16 from an aligned buffer, so the aligned load is valid, and i + 16 <=
            // bytes keeps it inside the 3 * m bytes just filled.
            __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(wb + i));
            St(d + i, MixBytes(Ld(d + i), Ld(s + i), _mm_unpacklo_epi8(w, z), _mm_unpackhi_epi8(w, z)));
        }
        // Bytes past the last full vector are blended one at a time with the same formula.
        for (; i < bytes; ++i) d[i] = static_cast<uint8_t>(d[i] + ((wb[i] * (s[i] - d[i])) >> 7));
        d += bytes;
        s += bytes;
        wt += m;
        n -= m;
    }
}

// Per-pixel weights (w + 1) >> 1, computed 16 at a time, in chunks.
template <int Bpp>
AL_SSE2 void OutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    alignas(16) uint8_t wt[256];
    const __m128i z = _mm_setzero_si128();
    while (n > 0) {
        int m = n < 256 ? n : 256, i = 0;
        // The aligned store into wt is valid because i is a multiple of 16.
        for (; i + 16 <= m; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(wt + i), _mm_avg_epu8(Ld(w + i), z));
        for (; i < m; ++i) wt[i] = static_cast<uint8_t>((w[i] + 1) >> 1);
        if (Bpp == 4) BlendPix32(d, s, wt, m);
        else BlendPix24(d, s, wt, m);
        d += Bpp * m;
        s += Bpp * m;
        w += m;
        n -= m;
    }
}

template <int Bpp>
AL_SSE2 void DoubleOutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    alignas(16) uint8_t wt[256];
    // Each weight byte indexes this table directly, so the table needs 256 entries. Its values
    // reach Mix16 as weights, whose 16-bit products stay in range only up to 128.
    const uint8_t* t = GetDoubleAlphaTable();
    while (n > 0) {
        int m = n < 256 ? n : 256;
        for (int i = 0; i < m; ++i) wt[i] = t[w[i]];
        if (Bpp == 4) BlendPix32(d, s, wt, m);
        else BlendPix24(d, s, wt, m);
        d += Bpp * m;
        s += Bpp * m;
        w += m;
        n -= m;
    }
}

AL_SSE2 void AlphaInChannel32(uint8_t* d, const uint8_t* s, int n) {
    const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i sv = Ld(s + 4 * i), dv = Ld(d + 4 * i);
        __m128i slo = _mm_unpacklo_epi8(sv, z), shi = _mm_unpackhi_epi8(sv, z);
        // 0xFF copies 16-bit lane 3 of each four-lane half, which is that pixel's fourth byte, to
        // all four lanes. This gives pixels 0 and 1 (pixels 2 and 3 in whi) their own alpha.
        __m128i wlo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF);
        __m128i whi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF);
        // (a + 1) >> 1 turns alpha 0..255 into a weight 0..128. For example, 255 becomes 128,
        // which copies the source colour exactly.
        wlo = _mm_srli_epi16(_mm_add_epi16(wlo, one), 1);
        whi = _mm_srli_epi16(_mm_add_epi16(whi, one), 1);
        __m128i lo = Mix16(_mm_unpacklo_epi8(dv, z), slo, wlo);
        __m128i hi = Mix16(_mm_unpackhi_epi8(dv, z), shi, whi);
        // Keeps the destination's fourth byte.
        St(d + 4 * i, KeepFourth(_mm_packus_epi16(lo, hi), dv));
    }
    if (i < n) RGBAlphaInChannel32(d + 4 * i, s + 4 * i, n - i);
}

// min(255, (s * t) >> 7) on 16 bytes with tone lanes tlo / thi.
AL_SSE2 inline __m128i ToneBytes(__m128i s, __m128i tlo, __m128i thi) {
    const __m128i z = _mm_setzero_si128();
    // The logical shift treats the product of two bytes as an unsigned 16-bit value. Results up to
    // 508 are then saturated to 255 by the signed pack; for example, s = 200, t = 192 gives 300,
    // written as 255.
    __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, z), tlo), 7);
    __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, z), thi), 7);
    return _mm_packus_epi16(lo, hi);
}

AL_SSE2 void Tone32(uint8_t* d, const uint8_t* s, uint32_t tone, int n) {
    const short tb = tone & 0xFF, tg = (tone >> 8) & 0xFF, tr = (tone >> 16) & 0xFF;
    // The fourth byte is scaled by 128/128, which keeps it.
    const __m128i t = _mm_setr_epi16(tb, tg, tr, 128, tb, tg, tr, 128);
    int i = 0;
    for (; i + 4 <= n; i += 4) St(d + 4 * i, ToneBytes(Ld(s + 4 * i), t, t));
    if (i < n) RGBTone32(d + 4 * i, s + 4 * i, tone, n - i);
}

AL_SSE2 void Tone24(uint8_t* d, const uint8_t* s, uint32_t tone, int n) {
    const short tc[3] = {short(tone & 0xFF), short((tone >> 8) & 0xFF), short((tone >> 16) & 0xFF)};
    alignas(16) short pat[48];
    // 16 is not a multiple of 3, so each vector of a 48-byte block starts on a different colour.
    // The tone bytes are therefore laid out as 48 cycling shorts and read back as six eight-lane
    // vectors, two per 16 bytes.
    for (int k = 0; k < 48; ++k) pat[k] = tc[k % 3];
    __m128i t[6];
    // These aligned loads are valid because pat is 16-byte aligned and each vector is 8 shorts.
    for (int k = 0; k < 6; ++k) t[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(pat + 8 * k));
    int i = 0;
    for (; i + 16 <= n; i += 16) {  // 16 pixels = 48 bytes = three vectors
        const uint8_t* p = s + 3 * i;
        uint8_t* q = d + 3 * i;
        St(q, ToneBytes(Ld(p), t[0], t[1]));
        St(q + 16, ToneBytes(Ld(p + 16), t[2], t[3]));
        St(q + 32, ToneBytes(Ld(p + 32), t[4], t[5]));
    }
    if (i < n) RGBTone24(d + 3 * i, s + 3 * i, tone, n - i);
}

AL_SSE2 void ExtractAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n) {
    // value is clamped to 255 before the byte broadcast.
    const __m128i v = _mm_set1_epi8(static_cast<char>(value > 255 ? 255 : value));
    const __m128i k240 = _mm_set1_epi8(static_cast<char>(240));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        // For example, s = 250, v = 0 gives x = 10, written as 170. Because x < 16, the 16-bit
        // shift carries nothing into the next byte.
        __m128i x = _mm_subs_epu8(_mm_adds_epu8(Ld(s + i), v), k240);  // 0..15
        St(d + i, _mm_or_si128(x, _mm_slli_epi16(x, 4)));               // x * 17
    }
    if (i < n) RGBExtractAlpha(d + i, s + i, value, n - i);
}

template <bool Add>
AL_SSE2 void SatAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n) {
    // Adds or subtracts the clamped value to each source byte with saturation and writes the
    // result to d.
    const __m128i v = _mm_set1_epi8(static_cast<char>(value > 255 ? 255 : value));
    int i = 0;
    for (; i + 16 <= n; i += 16) St(d + i, Add ? _mm_adds_epu8(Ld(s + i), v) : _mm_subs_epu8(Ld(s + i), v));
    if (i < n) (Add ? RGBSAddAlpha : RGBSSubAlpha)(d + i, s + i, value, n - i);
}

// These operations treat every byte alike, so the 24-bit and 8-bit forms pass n * 3 or n bytes to
// the byte loops.
void Alpha24(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { AlphaBytes(d, a, b, size_t(n) * 3); }
void Alpha8(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { AlphaBytes(d, a, b, size_t(n)); }
void Half24(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { HalfBytes(d, a, b, size_t(n) * 3); }
void Half8(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) { HalfBytes(d, a, b, size_t(n)); }
void Add24(uint8_t* d, const uint8_t* s, int n) { SatBytes<true>(d, s, size_t(n) * 3); }
void Add32(uint8_t* d, const uint8_t* s, int n) { Sat32<true>(d, s, n); }
void Sub24(uint8_t* d, const uint8_t* s, int n) { SatBytes<false>(d, s, size_t(n) * 3); }
void Sub32(uint8_t* d, const uint8_t* s, int n) { Sat32<false>(d, s, n); }

}  // namespace

namespace nx_detail {
// The initialiser is positional, so its order must follow the fields of TNxVectorKernels; each
// 32-bit function fills two adjacent slots.
const TNxVectorKernels kSse2Kernels = {
    Alpha24, Alpha32, Alpha32, Alpha8,
    Half24, Half32, Half32, Half8,
    Add24, Add32, Add32,
    Sub24, Sub32, Sub32,
    OutChannel<3>, OutChannel<4>, AlphaInChannel32,
    DoubleOutChannel<3>, DoubleOutChannel<4>,
    Tone24, Tone32,
    ExtractAlpha, SatAlpha<true>, SatAlpha<false>,
};
}  // namespace nx_detail

#endif
