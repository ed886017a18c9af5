/*
 * Tests the row kernels that blend, add, subtract, tone and extract whole rows of pixels. Each
 * vector member of TNxVectorKernels, at every SSE2 or AVX2 level the processor offers, must give
 * byte-for-byte the rows of its plain function. That is checked over many widths, random and
 * extreme data, and in-place calls. Further tests pin down how the 32-bit members treat the fourth
 * byte, check the plain members against formulas and edge values, and check the 16-bit formats and
 * the NxMem copy and fill helpers. The blend weight and the double-alpha level are global
 * settings. SetAlphaParam and SetDoubleAlphaParam must be called before the kernels that read
 * them, and both the plain and vector calls see the same setting.
 */
#include "engine/raster/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Low 8 bits of each draw. The fixed seeds in the tests make failures reproducible.
std::vector<uint8_t> Random(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Rows biased toward the extremes, where saturation and rounding go wrong.
std::vector<uint8_t> Extremes(size_t n, std::mt19937& rng) {
    // Values around 0, the 128 midpoint, the 240 threshold that RGBExtractAlpha uses, and 255.
    static const uint8_t vals[] = {0, 1, 2, 127, 128, 129, 239, 240, 241, 254, 255};
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = vals[rng() % std::size(vals)];
    return v;
}

// Lists the vector levels present, lowest first. It stays empty below SSE2.
struct TLevels {
    std::vector<TNxVectorLevel> levels;
    TLevels() {
        if (NxVectorLevel() >= nvSSE2) levels.push_back(nvSSE2);
        if (NxVectorLevel() >= nvAVX2) levels.push_back(nvAVX2);
    }
};

// Weights around 0, 64 and 128. At 128 RGBAlpha returns the second operand exactly.
const int kWeights[] = {0, 1, 2, 63, 64, 65, 100, 127, 128};

// Widths cover every remainder of the 16- and 32-byte steps (and of the 48-byte
// steps of 24-bit rows).
std::vector<int> Widths() {
    std::vector<int> w;
    for (int i = 0; i <= 70; ++i) w.push_back(i);
    w.push_back(255);
    w.push_back(256);
    w.push_back(257);
    w.push_back(640);
    return w;
}

// Pairs a plain function with the matching member of TNxVectorKernels. bpp is bytes per pixel, so
// a row is w*bpp bytes. Blend2 kernels write dst from two operands; in-place kernels change dst
// using src; weight kernels also take one weight byte per pixel; param kernels take a 32-bit
// value.
struct TBlend2Case {
    const char* name;
    TNxBlend2Fn plain;
    TNxBlend2Fn TNxVectorKernels::*member;
    int bpp;
};
struct TInPlaceCase {
    const char* name;
    TNxInPlaceFn plain;
    TNxInPlaceFn TNxVectorKernels::*member;
    int bpp;
};
struct TWeightCase {
    const char* name;
    TNxWeightFn plain;
    TNxWeightFn TNxVectorKernels::*member;
    int bpp;
};
struct TParamCase {
    const char* name;
    TNxParamFn plain;
    TNxParamFn TNxVectorKernels::*member;
    int bpp;
};

}  // namespace

// Every vector member gives the rows of its plain member: random and extreme
// inputs, every width remainder, every interesting weight.
TEST(KernelDiff, VectorMembersEqualPlainMembers) {
    TLevels lv;
    if (lv.levels.empty()) GTEST_SKIP() << "no vector members on this processor";
    std::mt19937 rng(1234);
    const TBlend2Case blend2[] = {
        {"RGBAlpha24_888", RGBAlpha24_888, &TNxVectorKernels::RGBAlpha24_888, 3},
        {"RGBAlpha32_888", RGBAlpha32_888, &TNxVectorKernels::RGBAlpha32_888, 4},
        {"RGBAlpha32_8888", RGBAlpha32_8888, &TNxVectorKernels::RGBAlpha32_8888, 4},
        {"RGBAlpha8", RGBAlpha8, &TNxVectorKernels::RGBAlpha8, 1},
        {"RGBHalf24_888", RGBHalf24_888, &TNxVectorKernels::RGBHalf24_888, 3},
        {"RGBHalf32_888", RGBHalf32_888, &TNxVectorKernels::RGBHalf32_888, 4},
        {"RGBHalf32_8888", RGBHalf32_8888, &TNxVectorKernels::RGBHalf32_8888, 4},
        {"RGBHalf8", RGBHalf8, &TNxVectorKernels::RGBHalf8, 1},
    };
    const TInPlaceCase inplace[] = {
        {"RGBAdd24_888", RGBAdd24_888, &TNxVectorKernels::RGBAdd24_888, 3},
        {"RGBAdd32_888", RGBAdd32_888, &TNxVectorKernels::RGBAdd32_888, 4},
        {"RGBAdd32_8888", RGBAdd32_8888, &TNxVectorKernels::RGBAdd32_8888, 4},
        {"RGBSub24_888", RGBSub24_888, &TNxVectorKernels::RGBSub24_888, 3},
        {"RGBSub32_888", RGBSub32_888, &TNxVectorKernels::RGBSub32_888, 4},
        {"RGBSub32_8888", RGBSub32_8888, &TNxVectorKernels::RGBSub32_8888, 4},
        {"RGBAlphaInChannel32", RGBAlphaInChannel32, &TNxVectorKernels::RGBAlphaInChannel32, 4},
    };
    const TWeightCase weight[] = {
        {"RGBAlphaOutChannel", RGBAlphaOutChannel, &TNxVectorKernels::RGBAlphaOutChannel, 3},
        {"RGBAlphaOutChannel32", RGBAlphaOutChannel32, &TNxVectorKernels::RGBAlphaOutChannel32, 4},
        {"RGBDoubleAlphaOutChannel", RGBDoubleAlphaOutChannel, &TNxVectorKernels::RGBDoubleAlphaOutChannel, 3},
        {"RGBDoubleAlphaOutChannel32", RGBDoubleAlphaOutChannel32, &TNxVectorKernels::RGBDoubleAlphaOutChannel32,
         4},
    };
    const TParamCase param[] = {
        {"RGBTone24", RGBTone24, &TNxVectorKernels::RGBTone24, 3},
        {"RGBTone32", RGBTone32, &TNxVectorKernels::RGBTone32, 4},
        {"RGBExtractAlpha", RGBExtractAlpha, &TNxVectorKernels::RGBExtractAlpha, 1},
        {"RGBSAddAlpha", RGBSAddAlpha, &TNxVectorKernels::RGBSAddAlpha, 1},
        {"RGBSSubAlpha", RGBSSubAlpha, &TNxVectorKernels::RGBSSubAlpha, 1},
    };
    // Small values for the byte kernels, up to 300, past a byte's range. Packed three-byte tones
    // for RGBTone, where 0x80 in a byte leaves that channel unchanged.
    const uint32_t params[] = {0, 1, 15, 16, 128, 200, 255, 300, 0x00FFFFFF, 0x00808080, 0x00FF4001, 0x00017F80};

    for (TNxVectorLevel level : lv.levels) {
        const TNxVectorKernels& k = NxKernelsFor(level);
        for (int w : Widths()) {
            for (int pass = 0; pass < 2; ++pass) {
                // The generator is shared, so every call draws fresh data. Pass 0 is uniform
                // random and pass 1 is biased to the extremes.
                auto gen = [&](size_t n) { return pass ? Extremes(n, rng) : Random(n, rng); };
                SCOPED_TRACE(testing::Message() << "level " << level << " width " << w << " pass " << pass);
                for (const auto& c : blend2) {
                    auto a = gen(size_t(w) * c.bpp), b = gen(size_t(w) * c.bpp);
                    for (int wt : kWeights) {
                        // The weight is global, so both calls below read the same setting.
                        SetAlphaParam(wt);
                        std::vector<uint8_t> p(a.size()), v(a.size());
                        c.plain(p.data(), a.data(), b.data(), w);
                        (k.*c.member)(v.data(), a.data(), b.data(), w);
                        ASSERT_EQ(p, v) << c.name << " weight " << wt;
                        // Destination equal to the first operand.
                        std::vector<uint8_t> in = a;
                        (k.*c.member)(in.data(), in.data(), b.data(), w);
                        ASSERT_EQ(p, in) << c.name << " in place, weight " << wt;
                    }
                }
                for (const auto& c : inplace) {
                    auto d = gen(size_t(w) * c.bpp), s = gen(size_t(w) * c.bpp);
                    // These kernels change the destination, so both runs start from the same copy
                    // of it.
                    auto p = d, v = d;
                    c.plain(p.data(), s.data(), w);
                    (k.*c.member)(v.data(), s.data(), w);
                    ASSERT_EQ(p, v) << c.name;
                }
                for (const auto& c : weight) {
                    auto d = gen(size_t(w) * c.bpp), s = gen(size_t(w) * c.bpp), wt = gen(size_t(w));
                    for (int dbl : {0, 1, 64, 127, 128}) {
                        // The level is global, and values above 128 are clamped to 128.
                        SetDoubleAlphaParam(dbl);
                        auto p = d, v = d;
                        c.plain(p.data(), s.data(), wt.data(), w);
                        (k.*c.member)(v.data(), s.data(), wt.data(), w);
                        ASSERT_EQ(p, v) << c.name << " level " << dbl;
                    }
                }
                for (const auto& c : param) {
                    auto s = gen(size_t(w) * c.bpp);
                    for (uint32_t pv : params) {
                        // Both outputs are prefilled with 0xAA, so any byte one kernel writes and
                        // the other skips shows up as a difference.
                        std::vector<uint8_t> p(s.size(), 0xAA), v(s.size(), 0xAA);
                        c.plain(p.data(), s.data(), pv, w);
                        (k.*c.member)(v.data(), s.data(), pv, w);
                        ASSERT_EQ(p, v) << c.name << " value " << pv;
                    }
                }
            }
        }
    }
}

// The fourth byte of a 32-bit pixel is no colour channel (alpha in 32_8888):
// blends, adds and subtracts leave the destination's (first operand's) byte,
// RGBTone carries the source's, and it never changes the colour channels.
TEST(KernelFourthByte, ThirtyTwoBitMembersKeepIt) {
    // The plain table is included too, so the fourth-byte rules hold at every level.
    std::vector<TNxVectorLevel> levels = {nvPlain};
    for (TNxVectorLevel l : TLevels().levels) levels.push_back(l);
    std::mt19937 rng(99);
    const int w = 37;  // whole vector steps and a tail
    // Collects bytes 3, 7, 11, ..., the fourth byte of each pixel.
    auto forth = [](const std::vector<uint8_t>& v) {
        std::vector<uint8_t> r;
        for (size_t i = 3; i < v.size(); i += 4) r.push_back(v[i]);
        return r;
    };
    auto colour = [](std::vector<uint8_t> v) {
        for (size_t i = 3; i < v.size(); i += 4) v[i] = 0;
        return v;
    };
    for (TNxVectorLevel level : levels) {
        const TNxVectorKernels& k = NxKernelsFor(level);
        SCOPED_TRACE(testing::Message() << "level " << level);
        auto a = Random(w * 4, rng), b = Random(w * 4, rng), wt = Random(w, rng);
        auto b2 = b;  // the same colours with other fourth bytes
        for (size_t i = 3; i < b2.size(); i += 4) b2[i] = uint8_t(~b2[i]);
        // Arbitrary nonzero settings, so the blends mix both operands.
        SetAlphaParam(77);
        SetDoubleAlphaParam(90);
        struct Case {
            const char* name;
            std::function<void(uint8_t*, const uint8_t*)> run;  // (destination holding a, other operand)
        } cases[] = {
            {"RGBAlpha32_888", [&](uint8_t* d, const uint8_t* s) { k.RGBAlpha32_888(d, d, s, w); }},
            {"RGBAlpha32_8888", [&](uint8_t* d, const uint8_t* s) { k.RGBAlpha32_8888(d, d, s, w); }},
            {"RGBHalf32_888", [&](uint8_t* d, const uint8_t* s) { k.RGBHalf32_888(d, d, s, w); }},
            {"RGBHalf32_8888", [&](uint8_t* d, const uint8_t* s) { k.RGBHalf32_8888(d, d, s, w); }},
            {"RGBAdd32_888", [&](uint8_t* d, const uint8_t* s) { k.RGBAdd32_888(d, s, w); }},
            {"RGBAdd32_8888", [&](uint8_t* d, const uint8_t* s) { k.RGBAdd32_8888(d, s, w); }},
            {"RGBSub32_888", [&](uint8_t* d, const uint8_t* s) { k.RGBSub32_888(d, s, w); }},
            {"RGBSub32_8888", [&](uint8_t* d, const uint8_t* s) { k.RGBSub32_8888(d, s, w); }},
            {"RGBAlphaOutChannel32", [&](uint8_t* d, const uint8_t* s) { k.RGBAlphaOutChannel32(d, s, wt.data(), w); }},
            {"RGBDoubleAlphaOutChannel32",
             [&](uint8_t* d, const uint8_t* s) { k.RGBDoubleAlphaOutChannel32(d, s, wt.data(), w); }},
        };
        // d and d2 differ only in the other operand's fourth bytes. Their colours must match, and
        // their fourth bytes must stay those of a.
        for (const auto& c : cases) {
            auto d = a, d2 = a;
            c.run(d.data(), b.data());
            c.run(d2.data(), b2.data());
            EXPECT_EQ(forth(d), forth(a)) << c.name;
            EXPECT_EQ(colour(d), colour(d2)) << c.name << ": the other operand's fourth byte leaked into a colour";
        }
        // The weight kernel reads the source's fourth byte but writes only colours.
        auto d = a;
        // This kernel is kept out of the cases above because it reads the source's fourth byte as
        // a weight, so the b2 colour check would fail.
        k.RGBAlphaInChannel32(d.data(), b.data(), w);
        EXPECT_EQ(forth(d), forth(a)) << "RGBAlphaInChannel32";
        std::vector<uint8_t> t(a.size(), 0);
        // With t zeroed first, the fourth byte of each output pixel must equal the source's.
        k.RGBTone32(t.data(), b.data(), 0x00FF4080, w);
        EXPECT_EQ(forth(t), forth(b)) << "RGBTone32";
    }
}

// The plain byte members against the formulas, over every pair of byte values.
TEST(KernelPlain, ByteFamiliesMatchTheirFormulasForAllPairs) {
    // Pixel i holds the high byte of i in a and the low byte in b, so the 65536 pixels cover every
    // (f, s) pair once, in three channels each.
    std::vector<uint8_t> a(65536 * 3), b(65536 * 3);
    for (int i = 0; i < 65536; ++i)
        for (int c = 0; c < 3; ++c) {
            a[3 * i + c] = static_cast<uint8_t>(i >> 8);
            b[3 * i + c] = static_cast<uint8_t>(i);
        }
    std::vector<uint8_t> r(a.size());
    for (int wt : kWeights) {
        SetAlphaParam(wt);
        RGBAlpha24_888(r.data(), a.data(), b.data(), 65536);
        for (size_t i = 0; i < r.size(); ++i) {
            int f = a[i], s = b[i];
            // floor rounds negative steps down. For example, f 10, s 0, weight 1 gives 10 +
            // floor(-10/128) = 9.
            int want = f + static_cast<int>(std::floor(wt * (s - f) / 128.0));
            ASSERT_EQ(r[i], want) << "f " << f << " s " << s << " a " << wt;
        }
    }
    RGBHalf24_888(r.data(), a.data(), b.data(), 65536);
    // Halving truncates: 255 and 0 give 127.
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], (a[i] + b[i]) / 2);
    r = a;
    RGBAdd24_888(r.data(), b.data(), 65536);
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], std::min(255, a[i] + b[i]));
    r = a;
    // 49152 four-byte pixels span the same 196608 bytes, so each fourth byte falls on a varying
    // channel of the 3-byte pattern.
    RGBSub32_888(r.data(), b.data(), 65536 * 3 / 4);  // the fourth byte of each pixel is kept
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], i % 4 == 3 ? a[i] : std::max(0, a[i] - b[i]));
    r.assign(a.size(), 0);
    RGBTone32(r.data(), a.data(), 0x00FF7F80, 65536 * 3 / 4);
    const int tones[4] = {0x80, 0x7F, 0xFF, 128};
    // Each byte becomes src*tone/128, capped at 255. Tone 0xFF on 200 gives 398, which is capped
    // to 255. The fourth byte's factor is 128, which copies the source.
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], std::min(255, a[i] * tones[i % 4] / 128));
}

TEST(KernelPlain, EdgeValues) {
    auto px = [](uint8_t v) { return std::vector<uint8_t>{v, v, v}; };
    std::vector<uint8_t> r(3);
    struct Case {
        int f, s, a, want;
    } cases[] = {{10, 250, 128, 250}, {10, 250, 0, 10}, {200, 0, 64, 100}, {0, 255, 1, 1}, {255, 0, 1, 253}};
    for (auto c : cases) {
        SetAlphaParam(c.a);
        auto f = px(c.f), s = px(c.s);
        RGBAlpha24_888(r.data(), f.data(), s.data(), 1);
        EXPECT_EQ(r[0], c.want) << c.f << " " << c.s << " " << c.a;
    }
    // 255 -> 0 at weight 1: 255 + floor(-255/128) = 255 - 2.
    EXPECT_EQ(GetAlphaTable()[0], static_cast<uint8_t>(-2));

    uint8_t x[2] = {0xFF, 0xFF}, y[2] = {0, 0}, h[2];
    RGBHalf16_565(h, x, y, 1);
    // Each field is halved: red 31 to 15, green 63 to 31, blue 31 to 15, so (15<<11)|(31<<5)|15 =
    // 0x7BEF.
    EXPECT_EQ(h[0] | (h[1] << 8), 0x7BEF);

    auto d = px(200), s = px(100);
    RGBAdd24_888(d.data(), s.data(), 1);
    EXPECT_EQ(d, px(255));
    d = px(100), s = px(200);
    RGBSub24_888(d.data(), s.data(), 1);
    EXPECT_EQ(d, px(0));

    // Weight byte 255 gives the source and 0 keeps the destination. Weight 128 acts as 64/128 with
    // an arithmetic shift: 250 + (-15360>>7) = 130.
    for (auto [w, want] : {std::pair{255, 10}, {0, 250}, {128, 250 + ((64 * (10 - 250)) >> 7)}}) {
        d = px(250), s = px(10);
        uint8_t wt = static_cast<uint8_t>(w);
        RGBAlphaOutChannel(d.data(), s.data(), &wt, 1);
        EXPECT_EQ(d, px(static_cast<uint8_t>(want))) << "weight " << w;
    }

    SetDoubleAlphaParam(128);
    // At level 128 the table maps 255 to 128 and 254 to 127.
    EXPECT_EQ(GetDoubleAlphaTable()[255], 128);
    EXPECT_EQ(GetDoubleAlphaTable()[254], 127);
    SetDoubleAlphaParam(300);
    EXPECT_EQ(GetDoubleAlphaParam(), 128);

    s = {200, 128, 5};
    d.assign(3, 0);
    RGBTone24(d.data(), s.data(), 0x00FFFFFF, 1);
    // 200 and 128 both exceed 255 after scaling by 255/128 and are capped. 5*255/128 = 9.96
    // truncates to 9.
    EXPECT_EQ(d, (std::vector<uint8_t>{255, 255, 9}));
    RGBTone24(d.data(), s.data(), 0x00808080, 1);
    EXPECT_EQ(d, s);

    // The result is (v + param - 240) * 17 clamped to 0..255. 241 gives 17, 255 gives 255, and 240
    // with param 15 gives 255.
    uint8_t ex[4] = {239, 240, 241, 255}, eo[4];
    RGBExtractAlpha(eo, ex, 0, 4);
    EXPECT_EQ(std::vector<uint8_t>(eo, eo + 4), (std::vector<uint8_t>{0, 0, 17, 255}));
    RGBExtractAlpha(eo, ex + 1, 15, 1);  // 240 + 15
    EXPECT_EQ(eo[0], 255);
}

TEST(KernelSixteenBit, SaturationAndAlphaBits) {
    auto ld = [](const uint8_t* p) { return p[0] | (p[1] << 8); };
    // 565: red 20 + 20 saturates at 31, green 40 + 10 = 50, blue 3 - 5 -> 0 in Sub.
    uint16_t x = (20 << 11) | (40 << 5) | 3, y = (20 << 11) | (10 << 5) | 5;
    uint8_t d[2], s[2];
    std::memcpy(d, &x, 2);
    std::memcpy(s, &y, 2);
    RGBAdd16_565(d, s, 1);
    EXPECT_EQ(ld(d), (31 << 11) | (50 << 5) | 8);
    std::memcpy(d, &x, 2);
    RGBSub16_565(d, s, 1);
    EXPECT_EQ(ld(d), (0 << 11) | (30 << 5) | 0);
    // 5551: the alpha bit comes from the first operand.
    uint16_t p = 0x8000 | 0x001F, q = 0x7C00;
    uint8_t a[2], b[2], r[2];
    std::memcpy(a, &p, 2);
    std::memcpy(b, &q, 2);
    SetAlphaParam(128);
    RGBAlpha16_5551(r, a, b, 1);
    EXPECT_EQ(ld(r), 0xFC00);
    SetAlphaParam(64);
    // The nibble results follow the floor rule: 15 + floor(-7.5) = 7 and 1 + floor(-0.5) = 0.
    RGBAlpha16_4444(r, a, b, 1);  // 4444: blue 15 -> 7, green 0, red 12 -> 6, alpha nibble 8 kept
    EXPECT_EQ(ld(r), 0x8607);
}

TEST(NxMem, MirroredKeyedMaskedAndFill) {
    const uint8_t abc[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t out[9];
    // Pixel order is reversed; the bytes within each 3-byte pixel keep their order.
    NxMemcpy3R(out, abc, 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));

    // Keyed: 3-byte pixels compare 24 bits, the key's top byte is ignored.
    std::fill(out, out + 9, 0);
    // The source pixel {4,5,6} reads as 0x060504 and matches the key, so it is skipped and its
    // slot keeps 0.
    NxMemcpy3K(out, abc, 3, 0xFF060504);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 7, 8, 9}));
    std::fill(out, out + 9, 0);
    // Reversed and keyed: pixel {1,2,3} matches the key and would land last, so the last slot
    // stays 0.
    NxMemcpy3RK(out, abc, 3, 0x030201);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 0, 0, 0}));

    // Mask of 3 bits 1,0,1 repeating: pixels 0, 2, 3, 5, 6, 8 are copied.
    uint16_t src[10], dst[10] = {};
    for (int i = 0; i < 10; ++i) src[i] = static_cast<uint16_t>(100 + i);
    const uint8_t mask = 0b10100000;
    NxMemcpy2M(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), 10, &mask, 3);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 10),
              (std::vector<uint16_t>{100, 0, 102, 103, 0, 105, 106, 0, 108, 109}));
    // Starting one bit into the mask shifts the pattern.
    std::fill(dst, dst + 10, 0);
    // From bit 1 the pattern reads 0,1,1,0, so only pixels 1 and 2 are copied.
    NxMemcpy2M(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), 4, &mask, 3, 1);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 4), (std::vector<uint16_t>{0, 101, 102, 0}));
    // Mirrored masked: the mask follows the source pixels.
    std::fill(dst, dst + 10, 0);
    // The output is src[3], src[2], src[1], src[0]. Source indices 3, 2, 1 and 0 take mask bits 1,
    // 1, 0 and 1, so src[1] is dropped.
    NxMemcpy2RM(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), 4, &mask, 3);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 4), (std::vector<uint16_t>{103, 102, 0, 100}));
    // A mask longer than a byte.
    const uint8_t m12[2] = {0xF0, 0x0F};
    uint8_t b1[16] = {}, s1[16];
    for (int i = 0; i < 16; ++i) s1[i] = static_cast<uint8_t>(i + 1);
    // Sixteen mask bits, four ones, eight zeros and four ones, select bytes 0-3 and 12-15.
    NxMemcpyM(b1, s1, 16, m12, 16);
    EXPECT_EQ(std::vector<uint8_t>(b1, b1 + 16),
              (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 13, 14, 15, 16}));

    uint8_t f[13] = {};
    // The colour is written low byte first, four times. The 13th byte shows that nothing past 12
    // bytes is written.
    NxMemset3(f, 0xAABBCC, 4);
    EXPECT_EQ(std::vector<uint8_t>(f, f + 13),
              (std::vector<uint8_t>{0xCC, 0xBB, 0xAA, 0xCC, 0xBB, 0xAA, 0xCC, 0xBB, 0xAA, 0xCC, 0xBB, 0xAA, 0}));

    std::vector<uint8_t> big(100), copy(100);
    for (int i = 0; i < 100; ++i) big[i] = static_cast<uint8_t>(i * 7);
    // Sizes around a 32-byte boundary, plus 0. Bytes past n must stay untouched.
    for (size_t n : {0u, 1u, 31u, 32u, 33u, 100u}) {
        std::fill(copy.begin(), copy.end(), 0);
        NxMemcpy(copy.data(), big.data(), n);
        EXPECT_TRUE(std::equal(big.begin(), big.begin() + n, copy.begin()));
        EXPECT_TRUE(std::all_of(copy.begin() + n, copy.end(), [](uint8_t v) { return v == 0; }));
    }
}
