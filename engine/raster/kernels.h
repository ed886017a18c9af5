// Row kernels: every pixel operation of the pixel buffers and alpha planes
// ends in one of these functions, which process one row of n pixels of one
// format. Heavy families have vector members (SSE2, AVX2) that compute the
// same values as the plain members; the set used at run time is chosen once
// from the processor's features (NxVectorKernels).
//
// Channels: 16-bit formats use their colour fields; 24-bit pixels their three
// bytes; 32-bit pixels their first three bytes. The fourth byte (alpha in
// 32_8888, unused in 32_888) is no channel: the blend, add, subtract and
// per-pixel weight members leave it as the first operand (the destination of
// in-place members) has it, and RGBTone and RGBMonochrome copy the source's.
// RGBAlphaInChannel32 reads the source's fourth byte as the weight.
// In the 16-bit blend/add/sub kernels the alpha bits of 5551 and 4444 pixels
// are taken from the first operand (the destination for add/sub); RGBHalf on
// 16-bit pixels follows the whole-pixel mask rule, which averages 4444 alpha
// and keeps the common 5551 alpha bit.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Weight tables ---------------------------------------------------------
// Both tables belong to the calling thread, so blends on different threads do
// not disturb each other. A blend call sets its weight just before its rows.

// a is limited to 0..128. Entry i (0..511) holds the low 8 bits of
// floor(a * (i - 256) / 128).
void SetAlphaParam(int a);
int GetAlphaParam();
const uint8_t* GetAlphaTable();  // 512 entries
// a is limited to 0..128. Entry v (0..255) holds floor(a * v / 255).
void SetDoubleAlphaParam(int a);
int GetDoubleAlphaParam();
const uint8_t* GetDoubleAlphaTable();  // 256 entries

// --- Row shapes --------------------------------------------------------------
using TNxBlend2Fn = void (*)(uint8_t* dst, const uint8_t* first, const uint8_t* second, int n);
using TNxInPlaceFn = void (*)(uint8_t* dst, const uint8_t* src, int n);
using TNxWeightFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n);
using TNxParamFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t value, int n);

// --- Plain members -----------------------------------------------------------
// Two-source blend: dst = first + floor(a * (second - first) / 128), a from
// SetAlphaParam. dst may equal first.
void RGBAlpha16_565(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBAlpha16_555(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBAlpha16_5551(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBAlpha16_4444(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBAlpha24_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBAlpha32_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBAlpha32_8888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBAlpha8(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
// Two-source floor average.
void RGBHalf16_565(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBHalf16_555(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBHalf16_5551(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBHalf16_4444(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBHalf24_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBHalf32_888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBHalf32_8888(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
void RGBHalf8(uint8_t* d, const uint8_t* a, const uint8_t* b, int n);
// In place: dst = min(max, dst + src) / max(0, dst - src) per channel.
void RGBAdd16_565(uint8_t* d, const uint8_t* s, int n);
void RGBAdd16_555(uint8_t* d, const uint8_t* s, int n);
void RGBAdd16_5551(uint8_t* d, const uint8_t* s, int n);
void RGBAdd16_4444(uint8_t* d, const uint8_t* s, int n);
void RGBAdd24_888(uint8_t* d, const uint8_t* s, int n);
void RGBAdd32_888(uint8_t* d, const uint8_t* s, int n);
void RGBAdd32_8888(uint8_t* d, const uint8_t* s, int n);
void RGBSub16_565(uint8_t* d, const uint8_t* s, int n);
void RGBSub16_555(uint8_t* d, const uint8_t* s, int n);
void RGBSub16_5551(uint8_t* d, const uint8_t* s, int n);
void RGBSub16_4444(uint8_t* d, const uint8_t* s, int n);
void RGBSub24_888(uint8_t* d, const uint8_t* s, int n);
void RGBSub32_888(uint8_t* d, const uint8_t* s, int n);
void RGBSub32_8888(uint8_t* d, const uint8_t* s, int n);
// Per-pixel weight w (one byte per pixel): dst += floor(w' * (src - dst) / 128)
// with w' = (w + 1) >> 1.
void RGBAlphaOutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n);    // 24-bit
void RGBAlphaOutChannel32(uint8_t* d, const uint8_t* s, const uint8_t* w, int n);  // 32-bit
// As above, the weight being the fourth byte of each 32-bit source pixel.
void RGBAlphaInChannel32(uint8_t* d, const uint8_t* s, int n);
// Per-pixel weight through the SetDoubleAlphaParam table.
void RGBDoubleAlphaOutChannel(uint8_t* d, const uint8_t* s, const uint8_t* w, int n);
void RGBDoubleAlphaOutChannel32(uint8_t* d, const uint8_t* s, const uint8_t* w, int n);
// dst = min(255, floor(src * t / 128)) with t the tone byte of the channel
// (tone is 0x00RRGGBB).
void RGBTone24(uint8_t* d, const uint8_t* s, uint32_t tone, int n);
void RGBTone32(uint8_t* d, const uint8_t* s, uint32_t tone, int n);
// dst channels = floor((b + g + r) / 3).
void RGBMonochrome24(uint8_t* d, const uint8_t* s, int n);
void RGBMonochrome32(uint8_t* d, const uint8_t* s, int n);
// Alpha bytes; value is limited to 0..255.
void RGBExtractAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n);
void RGBSAddAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n);
void RGBSSubAlpha(uint8_t* d, const uint8_t* s, uint32_t value, int n);

// --- Vector members ----------------------------------------------------------
// X(name, shape) for every member that has a vector form.
#define AL_NX_VECTOR_KERNELS(X)                 \
    X(RGBAlpha24_888, TNxBlend2Fn)              \
    X(RGBAlpha32_888, TNxBlend2Fn)              \
    X(RGBAlpha32_8888, TNxBlend2Fn)             \
    X(RGBAlpha8, TNxBlend2Fn)                   \
    X(RGBHalf24_888, TNxBlend2Fn)               \
    X(RGBHalf32_888, TNxBlend2Fn)               \
    X(RGBHalf32_8888, TNxBlend2Fn)              \
    X(RGBHalf8, TNxBlend2Fn)                    \
    X(RGBAdd24_888, TNxInPlaceFn)               \
    X(RGBAdd32_888, TNxInPlaceFn)               \
    X(RGBAdd32_8888, TNxInPlaceFn)              \
    X(RGBSub24_888, TNxInPlaceFn)               \
    X(RGBSub32_888, TNxInPlaceFn)               \
    X(RGBSub32_8888, TNxInPlaceFn)              \
    X(RGBAlphaOutChannel, TNxWeightFn)          \
    X(RGBAlphaOutChannel32, TNxWeightFn)        \
    X(RGBAlphaInChannel32, TNxInPlaceFn)        \
    X(RGBDoubleAlphaOutChannel, TNxWeightFn)    \
    X(RGBDoubleAlphaOutChannel32, TNxWeightFn)  \
    X(RGBTone24, TNxParamFn)                    \
    X(RGBTone32, TNxParamFn)                    \
    X(RGBExtractAlpha, TNxParamFn)              \
    X(RGBSAddAlpha, TNxParamFn)                 \
    X(RGBSSubAlpha, TNxParamFn)

enum TNxVectorLevel { nvPlain = 0, nvSSE2 = 1, nvAVX2 = 2 };

struct TNxVectorKernels {
#define AL_NX_FIELD(name, type) type name;
    AL_NX_VECTOR_KERNELS(AL_NX_FIELD)
#undef AL_NX_FIELD
};

// The best level this processor and build offer (asked once).
TNxVectorLevel NxVectorLevel();
// The member set of a level; a level above NxVectorLevel() gives the best
// available one instead. nvPlain gives the plain members.
const TNxVectorKernels& NxKernelsFor(TNxVectorLevel level);
// The set chosen at start-up: NxKernelsFor(NxVectorLevel()).
const TNxVectorKernels& NxVectorKernels();

// --- Nxmem row routines ------------------------------------------------------
// Counts are bytes for NxMemcpy/NxMemcpyB, pixels for the others; the digit
// is the pixel size (none = 1 byte). Keys are raw pixel values (3-byte pixels
// compare their 24 bits). Masks are read most significant bit first; bit
// (maskStart + k) mod maskBits belongs to source pixel k, so a short mask
// repeats along the row.
void NxMemcpy(void* dst, const void* src, size_t n);
void NxMemcpyB(void* dst, const void* src, size_t n);

void NxMemcpyR(uint8_t* d, const uint8_t* s, int n);
void NxMemcpy2R(uint8_t* d, const uint8_t* s, int n);
void NxMemcpy3R(uint8_t* d, const uint8_t* s, int n);
void NxMemcpy4R(uint8_t* d, const uint8_t* s, int n);

void NxMemcpyK(uint8_t* d, const uint8_t* s, int n, uint32_t key);
void NxMemcpy2K(uint8_t* d, const uint8_t* s, int n, uint32_t key);
void NxMemcpy3K(uint8_t* d, const uint8_t* s, int n, uint32_t key);
void NxMemcpy4K(uint8_t* d, const uint8_t* s, int n, uint32_t key);

void NxMemcpyRK(uint8_t* d, const uint8_t* s, int n, uint32_t key);
void NxMemcpy2RK(uint8_t* d, const uint8_t* s, int n, uint32_t key);
void NxMemcpy3RK(uint8_t* d, const uint8_t* s, int n, uint32_t key);
void NxMemcpy4RK(uint8_t* d, const uint8_t* s, int n, uint32_t key);

void NxMemcpyM(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);
void NxMemcpy2M(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);
void NxMemcpy3M(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);
void NxMemcpy4M(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);

// Mirrored: destination pixel k = source pixel n - 1 - k (the mask follows
// the source pixels).
void NxMemcpyRM(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);
void NxMemcpy2RM(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);
void NxMemcpy3RM(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);
void NxMemcpy4RM(uint8_t* d, const uint8_t* s, int n, const uint8_t* mask, int maskBits, int maskStart = 0);

void NxMemset(uint8_t* d, uint32_t value, int n);
void NxMemset2(uint8_t* d, uint32_t value, int n);
void NxMemset3(uint8_t* d, uint32_t value, int n);
void NxMemset4(uint8_t* d, uint32_t value, int n);

using TNxMemcpyRFn = void (*)(uint8_t*, const uint8_t*, int);
using TNxMemcpyKFn = void (*)(uint8_t*, const uint8_t*, int, uint32_t);
using TNxMemcpyMFn = void (*)(uint8_t*, const uint8_t*, int, const uint8_t*, int, int);
using TNxMemsetFn = void (*)(uint8_t*, uint32_t, int);

// Internal entry points of the vector translation units.
namespace nx_detail {
extern const TNxVectorKernels kPlainKernels;
#if defined(__x86_64__) || defined(__i386__)
extern const TNxVectorKernels kSse2Kernels;
extern const TNxVectorKernels kAvx2Kernels;
#endif
}  // namespace nx_detail
