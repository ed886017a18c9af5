// AVX2 members of the kernel families: 32 bytes per step. Each computes
// exactly the values of its plain member; remainders go to the plain member.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#include "engine/raster/kernels.h"

// Uses the GCC/Clang target attribute so each marked function may use AVX2 without a global
// compiler flag. Every such function must run only on a CPU that has AVX2.
#define AL_AVX2 __attribute__((target("avx2")))

namespace {

// Unaligned loads and stores, so rows and weight arrays need no particular alignment.
AL_AVX2 inline __m256i Ld(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AL_AVX2 inline void St(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
AL_AVX2 inline __m128i Ld128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AL_AVX2 inline void St128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Computes f + (((s - f) * w) >> 7) with an arithmetic shift, so w = 0 gives f and w = 128 gives
// s. For example, f = 100, s = 50, w = 64 gives 100 + (-3200 >> 7) = 75. With byte inputs and w at
// most 128, the product stays within 16 bits (255 * 128 = 32640).
AL_AVX2 inline __m256i Mix16(__m256i f, __m256i s, __m256i w) {
    return _mm256_add_epi16(f, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(s, f), w), 7));
}
// Unpacking and packing both work within 128-bit lanes, so the byte order
// comes out as it went in.
AL_AVX2 inline __m256i MixBytes(__m256i f, __m256i s, __m256i wlo, __m256i whi) {
    // wlo weights bytes 0..7 and whi weights bytes 8..15 of each 128-bit lane. For w in 0..128
    // each result lies between f and s, so the saturating pack never clips.
    const __m256i z = _mm256_setzero_si256();
    __m256i lo = Mix16(_mm256_unpacklo_epi8(f, z), _mm256_unpacklo_epi8(s, z), wlo);
    __m256i hi = Mix16(_mm256_unpackhi_epi8(f, z), _mm256_unpackhi_epi8(s, z), whi);
    return _mm256_packus_epi16(lo, hi);
}
// 16 bytes blended with 16 byte weights, widened to one 256-bit register.
AL_AVX2 inline __m128i MixBytes16(__m128i f, __m128i s, __m128i w) {
    // cvtepu8 widens in order across the whole register, so the low half holds bytes 0..7 and the
    // high half bytes 8..15, and they are packed back in that order.
    __m256i r = Mix16(_mm256_cvtepu8_epi16(f), _mm256_cvtepu8_epi16(s), _mm256_cvtepu8_epi16(w));
    return _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
}

// The colour bytes of r with the fourth byte of every 32-bit pixel of keep.
AL_AVX2 inline __m256i KeepFourth(__m256i r, __m256i keep) {
    // On little-endian x86 the mask covers bytes 0..2 of each pixel, so keep supplies byte 3.
    const __m256i m = _mm256_set1_epi32(0x00FFFFFF);
    return _mm256_or_si256(_mm256_and_si256(r, m), _mm256_andnot_si256(m, keep));
}

AL_AVX2 void AlphaBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
    const __m256i w = _mm256_set1_epi16(static_cast<short>(GetAlphaParam()));
    size_t i = 0;
    // Processes 32 bytes per step and passes fewer than 32 leftover bytes to RGBAlpha8 as a byte
    // count. For example, n = 100 runs three steps and passes 4.
    for (; i + 32 <= n; i += 32) St(d + i, MixBytes(Ld(a + i), Ld(b + i), w, w));
    if (i < n) RGBAlpha8(d + i, a + i, b + i, static_cast<int>(n - i));
}

AL_AVX2 void HalfBytes(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n) {
    const __m256i m = _mm256_set1_epi8(0x7F);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = Ld(a + i), y = Ld(b + i);
        // (x & y) + ((x ^ y) >> 1) equals floor((x + y) / 2) without needing a ninth bit. The
        // 16-bit shift moves a bit from the byte above into bit 7 of each byte, and the 0x7F mask
        // clears it. For x = 255, y = 254: 254 + 0 = 254.
        __m256i h = _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(x, y), 1), m);
        St(d + i, _mm256_add_epi8(_mm256_and_si256(x, y), h));
    }
    if (i < n) RGBHalf8(d + i, a + i, b + i, static_cast<int>(n - i));
}

template <bool Add>
AL_AVX2 void SatBytes(uint8_t* d, const uint8_t* s, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = Ld(d + i), y = Ld(s + i);
        St(d + i, Add ? _mm256_adds_epu8(x, y) : _mm256_subs_epu8(x, y));
    }
    // Clamps the remainder here instead of calling a plain member, giving the same values as the
    // saturating vector ops.
    for (; i < n; ++i) {
        int v = Add ? d[i] + s[i] : d[i] - s[i];
        d[i] = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
    }
}

// 32-bit pixels: the fourth byte stays the first operand's (the
// destination's for add and subtract); the tail goes to the plain member.
AL_AVX2 void Alpha32(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    const __m256i w = _mm256_set1_epi16(static_cast<short>(GetAlphaParam()));
    // bytes is a multiple of 4 and i of 32, so the tail is whole pixels. For example, n = 10 gives
    // 40 bytes: one step of eight pixels, then two pixels for RGBAlpha32_888.
    const size_t bytes = size_t(n) * 4;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i x = Ld(a + i);
        St(d + i, KeepFourth(MixBytes(x, Ld(b + i), w, w), x));
    }
    if (i < bytes) RGBAlpha32_888(d + i, a + i, b + i, static_cast<int>((bytes - i) / 4));
}

AL_AVX2 void Half32(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
    const __m256i m = _mm256_set1_epi8(0x7F);
    const size_t bytes = size_t(n) * 4;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i x = Ld(a + i), y = Ld(b + i);
        __m256i h = _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(x, y), 1), m);
        St(d + i, KeepFourth(_mm256_add_epi8(_mm256_and_si256(x, y), h), x));
    }
    if (i < bytes) RGBHalf32_888(d + i, a + i, b + i, static_cast<int>((bytes - i) / 4));
}

// Adding or subtracting a zero fourth byte keeps the destination's.
template <bool Add>
AL_AVX2 void Sat32(uint8_t* d, const uint8_t* s, int n) {
    const __m256i m = _mm256_set1_epi32(0x00FFFFFF);
    const size_t bytes = size_t(n) * 4;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i x = Ld(d + i), y = _mm256_and_si256(Ld(s + i), m);
        St(d + i, Add ? _mm256_adds_epu8(x, y) : _mm256_subs_epu8(x, y));
    }
    // The template flag picks the plain add or subtract member for the remaining pixels.
    if (i < bytes) (Add ? RGBAdd32_888 : RGBSub32_888)(d + i, s + i, static_cast<int>((bytes - i) / 4));
}

// Three colour bytes per pixel; a fourth byte is kept.
inline void BlendTail(uint8_t* d, const uint8_t* s, const uint8_t* wt, int n, int bpp) {
    // Scalar form of Mix16 for the pixels left after the vector steps; bpp is the stride between
    // pixels.
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            int dv = d[bpp * i + c];
            d[bpp * i + c] = static_cast<uint8_t>(dv + ((wt[i] * (s[bpp * i + c] - dv)) >> 7));
        }
}

// 32-bit pixels, one weight (0..128) per pixel: eight pixels per step.
AL_AVX2 void BlendPix32(uint8_t* d, const uint8_t* s, const uint8_t* wt, int n) {
    const __m256i z = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // Reads exactly eight weight bytes, one per pixel of this step.
        __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wt + i));
        w = _mm_unpacklo_epi8(w, w);                 // w0 w0 .. w7 w7
        __m128i a = _mm_unpacklo_epi16(w, w);        // w0 x4 .. w3 x4
        __m128i b = _mm_unpackhi_epi16(w, w);        // w4 x4 .. w7 x4
        __m256i wb = _mm256_set_m128i(b, a);         // one weight byte per pixel byte
        const __m256i dv = Ld(d + 4 * i);
        // Within each lane, the low eight bytes of wb carry the first two pixels' weights and the
        // high eight the last two, matching the in-lane unpacking in MixBytes. The low lane covers
        // pixels 0..3 and the high lane pixels 4..7.
        St(d + 4 * i, KeepFourth(MixBytes(dv, Ld(s + 4 * i), _mm256_unpacklo_epi8(wb, z), _mm256_unpackhi_epi8(wb, z)),
                                 dv));
    }
    BlendTail(d + 4 * i, s + 4 * i, wt + i, n - i, 4);
}

// 24-bit pixels, one weight per pixel: 16 pixels (48 bytes) per step, the
// weights spread to the bytes by three shuffles.
AL_AVX2 void BlendPix24(uint8_t* d, const uint8_t* s, const uint8_t* wt, int n) {
    // Byte k of a 48-byte block belongs to pixel k / 3. sh0, sh1 and sh2 give those pixel indices
    // for bytes 0..15, 16..31 and 32..47; for example, byte 16 maps to pixel 5 and byte 47 to
    // pixel 15.
    const __m128i sh0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i sh1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i sh2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i w = Ld128(wt + i);
        uint8_t* q = d + 3 * i;
        const uint8_t* p = s + 3 * i;
        // Uses three 16-byte blends because 48 bytes split evenly only into 16-byte pieces.
        St128(q, MixBytes16(Ld128(q), Ld128(p), _mm_shuffle_epi8(w, sh0)));
        St128(q + 16, MixBytes16(Ld128(q + 16), Ld128(p + 16), _mm_shuffle_epi8(w, sh1)));
        St128(q + 32, MixBytes16(Ld128(q + 32), Ld128(p + 32), _mm_shuffle_epi8(w, sh2)));
    }
    BlendTail(d + 3 * i, s + 3 * i, wt + i, n - i, 3);
}

template <int Bpp>
AL_AVX2 void OutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    alignas(32) uint8_t wt[256];
    const __m256i z = _mm256_setzero_si256();
    while (n > 0) {
        // The 256-byte weight buffer limits each chunk, so rows of any length are blended 256
        // pixels at a time.
        int m = n < 256 ? n : 256, i = 0;
        // Averaging with zero rounds up and maps 0..255 to 0..128: 255 gives 128, 1 gives 1, 0
        // gives 0.
        for (; i + 32 <= m; i += 32) St(wt + i, _mm256_avg_epu8(Ld(w + i), z));  // (w + 1) >> 1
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
AL_AVX2 void DoubleOutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n) {
    alignas(32) uint8_t wt[256];
    // Each weight byte indexes this table, so the table needs 256 entries. Its values become blend
    // weights, and Mix16's products stay within 16 bits only for weights up to 128.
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

AL_AVX2 void AlphaInChannel32(uint8_t* d, const uint8_t* s, int n) {
    const __m256i z = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sv = Ld(s + 4 * i), dv = Ld(d + 4 * i);
        __m256i slo = _mm256_unpacklo_epi8(sv, z), shi = _mm256_unpackhi_epi8(sv, z);
        // 0xFF copies 16-bit lane 3 of each four-lane group, which is the source pixel's fourth
        // byte, to all of that pixel's lanes.
        __m256i wlo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xFF), 0xFF);
        __m256i whi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xFF), 0xFF);
        // (a + 1) >> 1 maps the fourth byte 0..255 to a weight 0..128. So 255 copies the source
        // colour exactly, and 0 keeps the destination's.
        wlo = _mm256_srli_epi16(_mm256_add_epi16(wlo, one), 1);
        whi = _mm256_srli_epi16(_mm256_add_epi16(whi, one), 1);
        __m256i lo = Mix16(_mm256_unpacklo_epi8(dv, z), slo, wlo);
        __m256i hi = Mix16(_mm256_unpackhi_epi8(dv, z), shi, whi);
        St(d + 4 * i, KeepFourth(_mm256_packus_epi16(lo, hi), dv));
    }
    if (i < n) RGBAlphaInChannel32(d + 4 * i, s + 4 * i, n - i);
}

AL_AVX2 inline __m256i ToneBytes(__m256i s, __m256i tlo, __m256i thi) {
    const __m256i z = _mm256_setzero_si256();
    // The logical shift treats the product as unsigned: 255 * 255 = 65025 fits in 16 bits and
    // shifts to at most 508, which the signed pack saturates to 255. For example, s = 200, t = 192
    // gives 300, stored as 255; t = 128 returns s.
    __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), tlo), 7);
    __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), thi), 7);
    return _mm256_packus_epi16(lo, hi);
}

AL_AVX2 void Tone32(uint8_t* d, const uint8_t* s, uint32_t tone, int n) {
    const short tb = tone & 0xFF, tg = (tone >> 8) & 0xFF, tr = (tone >> 16) & 0xFF;
    // Unpacking stays within each 128-bit lane, so every half holds whole pixels and one repeating
    // vector serves both halves. The 128 in the fourth lane returns the fourth byte unchanged.
    const __m256i t = _mm256_setr_epi16(tb, tg, tr, 128, tb, tg, tr, 128, tb, tg, tr, 128, tb, tg, tr, 128);
    int i = 0;
    for (; i + 8 <= n; i += 8) St(d + 4 * i, ToneBytes(Ld(s + 4 * i), t, t));
    if (i < n) RGBTone32(d + 4 * i, s + 4 * i, tone, n - i);
}

AL_AVX2 void Tone24(uint8_t* d, const uint8_t* s, uint32_t tone, int n) {
    const short tc[3] = {short(tone & 0xFF), short((tone >> 8) & 0xFF), short((tone >> 16) & 0xFF)};
    alignas(32) short pat[48];
    // 16 is not a multiple of 3, so each 16-byte piece of a 48-byte block starts on a different
    // colour. 48 shorts cycling through the three tone bytes give one 16-lane pattern per piece.
    for (int k = 0; k < 48; ++k) pat[k] = tc[k % 3];
    __m256i t[3];
    // These aligned loads are valid because pat is 32-byte aligned and each pattern is 16 shorts,
    // or 32 bytes.
    for (int k = 0; k < 3; ++k) t[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pat + 16 * k));
    int i = 0;
    for (; i + 16 <= n; i += 16) {  // 48 bytes: three 16-byte pieces widened to 16 lanes
        const uint8_t* p = s + 3 * i;
        uint8_t* q = d + 3 * i;
        for (int k = 0; k < 3; ++k) {
            __m256i r = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(Ld128(p + 16 * k)), t[k]), 7);
            St128(q + 16 * k, _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
        }
    }
    if (i < n) RGBTone24(d + 3 * i, s + 3 * i, tone, n - i);
}

AL_AVX2 void ExtractAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n) {
    // value is clamped to 255 so the byte broadcast cannot wrap.
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value > 255 ? 255 : value));
    const __m256i k240 = _mm256_set1_epi8(static_cast<char>(240));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        // Computes x = max(0, min(255, s + v) - 240), at most 15; OR with x shifted left four bits
        // gives x * 17. Because x < 16, the 16-bit shift never reaches the next byte. For example,
        // s = 250, v = 0 gives 10, stored as 170.
        __m256i x = _mm256_subs_epu8(_mm256_adds_epu8(Ld(s + i), v), k240);
        St(d + i, _mm256_or_si256(x, _mm256_slli_epi16(x, 4)));
    }
    if (i < n) RGBExtractAlpha(d + i, s + i, value, n - i);
}

template <bool Add>
AL_AVX2 void SatAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n) {
    // Adds or subtracts the clamped value to each source byte with saturation and writes the
    // result to d.
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value > 255 ? 255 : value));
    int i = 0;
    for (; i + 32 <= n; i += 32)
        St(d + i, Add ? _mm256_adds_epu8(Ld(s + i), v) : _mm256_subs_epu8(Ld(s + i), v));
    if (i < n) (Add ? RGBSAddAlpha : RGBSSubAlpha)(d + i, s + i, value, n - i);
}

// These operations treat every byte alike, so the 24-bit and 8-bit forms run the byte loops on n *
// 3 or n bytes.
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
// The initialiser is positional, so its order must follow the field order of TNxVectorKernels.
// Alpha32, Half32, Add32 and Sub32 each fill two adjacent slots.
const TNxVectorKernels kAvx2Kernels = {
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
