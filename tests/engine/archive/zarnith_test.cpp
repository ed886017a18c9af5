/*
 * Checks the Zarnith block compressor and its stages: BWT, move-to-front and range coding. Output
 * is a sequence of blocks, each starting with a 4-byte header of two little-endian 16-bit fields:
 * S, the whole block size, and L, the source length. A stored block is exactly L + 6 bytes, made
 * of the header, a 2-byte primary index and L bytes. The normal, LE and mini encoders split input
 * into blocks of 32768, 8192 and 1024 bytes, and one decoder reads all three. NaiveBwt and Blocks
 * independently rebuild the transform and walk the headers, so the format is checked from outside
 * the codec.
 */
#include <gtest/gtest.h>

#include "engine/archive/zarnith.h"
#include "tests/engine/archive/codec_helpers.h"

TEST(Zarnith, RoundTripsAllVariants)
{
    const std::vector<Bytes> inputs = {
        Bytes{9}, Bytes(32769, 0), RandomBytes(70000, 1), RandomBytes(50000, 2, 3),
        TextBytes(100000), RunBytes(80000),
    };
    for (const Bytes& src : inputs) {
        TZarnithEncode e1;
        TZarnithLEEncode e2;
        TZarnithMiniEncode e3;
        // The casts give the braced list a single pointer type, so every variant is driven through
        // the TZarnithEncode interface; Bytes(32769, 0) overflows the largest block by one byte.
        for (TZarnithEncode* enc : {&e1, static_cast<TZarnithEncode*>(&e2), static_cast<TZarnithEncode*>(&e3)}) {
            Bytes packed, out;
            ASSERT_TRUE(EncodeAll(*enc, src, packed)) << src.size();
            EXPECT_EQ(enc->OutSize(), static_cast<int>(packed.size()));
            TZarnithDecode dec;
            ASSERT_TRUE(DecodeAll(dec, packed, static_cast<int>(src.size()), out))
                << src.size() << " block " << enc->BlockLength();
            EXPECT_EQ(out, src);
        }
    }
}

namespace {

// Straightforward rotation sort: stable, so equal rotations keep ascending
// start positions.
Bytes NaiveBwt(const Bytes& b)
{
    const int L = static_cast<int>(b.size());
    std::vector<int> idx(L);
    for (int i = 0; i < L; ++i) idx[i] = i;
    // Compares the rotations starting at x and y over all L positions and returns false when they
    // are identical, as in periodic blocks, so stable_sort keeps tied rotations in ascending start
    // order, the order the encoder is expected to pick.
    std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) {
        for (int k = 0; k < L; ++k) {
            uint8_t a = b[(x + k) % L], c = b[(y + k) % L];
            if (a != c) return a < c;
        }
        return false;
    });
    // Layout is a 2-byte little-endian primary index, the sorted position of the rotation starting
    // at 0, then the last column. For {1, 0} the sorted starts are [1, 0], giving {1, 0, 1, 0}.
    Bytes out(L + 2);
    for (int k = 0; k < L; ++k) {
        if (idx[k] == 0) {
            out[0] = static_cast<uint8_t>(k);
            out[1] = static_cast<uint8_t>(k >> 8);
        }
        // (start + L - 1) % L is the byte before each rotation's start, wrapping to the block's
        // end for start 0.
        out[2 + k] = b[(idx[k] + L - 1) % L];
    }
    return out;
}

// Concatenates copies of unit to build periodic blocks whose rotations tie.
Bytes Repeat(const Bytes& unit, int times)
{
    Bytes b;
    for (int i = 0; i < times; ++i) b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

struct Block {
    int S, L;
};

// Walks the stream by reading S and L and jumping S bytes ahead. It stops when fewer than 4 bytes
// remain or S is below 4, since S of 0 would never advance and S from 1 to 3 would land inside the
// header.
std::vector<Block> Blocks(const Bytes& stream)
{
    std::vector<Block> v;
    for (size_t p = 0; p + 4 <= stream.size();) {
        Block b{stream[p] | (stream[p + 1] << 8), stream[p + 2] | (stream[p + 3] << 8)};
        v.push_back(b);
        if (b.S < 4) break;
        p += b.S;
    }
    return v;
}

}  // namespace

TEST(Bwt, MatchesRotationSortIncludingPeriodicBlocks)
{
    std::vector<Bytes> blocks = {
        Bytes{7}, Bytes{1, 0}, Bytes(40, 3), Repeat({1, 2}, 20), Repeat({2, 1, 1}, 7),
        Repeat({0, 0, 1}, 11), Repeat({5, 4, 5, 5}, 9), TextBytes(3000), RunBytes(4000),
    };
    // Seed picks an alphabet of 2, 3 or 256 and a length of 1 to 97. For example, seed 5 gives
    // alphabet 256 and 6 bytes, and because 5 % 5 == 0 it is repeated 2 times into 12.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        int alphabet = seed % 3 == 0 ? 2 : (seed % 3 == 1 ? 3 : 256);
        Bytes b = RandomBytes(1 + seed % 97, seed, alphabet);
        if (seed % 5 == 0) b = Repeat(b, 1 + seed % 4);
        blocks.push_back(b);
    }
    TBWTEncode bwt;
    TBWTDecode ibwt;
    ASSERT_TRUE(bwt.Alloc());
    ASSERT_TRUE(ibwt.Alloc());
    for (const Bytes& b : blocks) {
        const int L = static_cast<int>(b.size());
        Bytes out(L + 2);
        // The encoder writes L + 2 bytes, index then last column, and the inverse takes that same
        // L + 2 as its input size.
        ASSERT_TRUE(bwt.Encode(b.data(), out.data(), L));
        ASSERT_EQ(out, NaiveBwt(b)) << "length " << L;
        Bytes back(L);
        ASSERT_TRUE(ibwt.Decode(out.data(), back.data(), L + 2));
        EXPECT_EQ(back, b);
    }
}

TEST(Bwt, FullSizeBlocksMatchRotationSort)
{
    TBWTEncode bwt;
    for (const Bytes& b : {TextBytes(32768, 5), RunBytes(65536, 6), RandomBytes(65536, 8, 2)}) {
        const int L = static_cast<int>(b.size());
        Bytes out(L + 2);
        ASSERT_TRUE(bwt.Encode(b.data(), out.data(), L));
        EXPECT_EQ(out, NaiveBwt(b));
    }
    // 65536 is the largest accepted block, so 65537 and an empty block must both be refused.
    Bytes too(65537, 1), out(65539);
    EXPECT_FALSE(bwt.Encode(too.data(), out.data(), 65537));
    EXPECT_FALSE(bwt.Encode(too.data(), out.data(), 0));
}

TEST(Bwt, InverseAcceptsAnyIndexAmongEqualRotations)
{
    Bytes block = Repeat({'a', 'b'}, 10);
    TBWTEncode bwt;
    TBWTDecode ibwt;
    Bytes out(22), back(20);
    ASSERT_TRUE(bwt.Encode(block.data(), out.data(), 20));
    // Stable ordering makes the encoder report the first of the ten equal rotations.
    EXPECT_EQ(out[0], 0);
    for (int idx = 0; idx < 10; ++idx) {  // the ten rotations starting with 'a'
        out[0] = static_cast<uint8_t>(idx);
        ASSERT_TRUE(ibwt.Decode(out.data(), back.data(), 22));
        EXPECT_EQ(back, block) << idx;
    }
    out[0] = 20;  // past the block
    EXPECT_FALSE(ibwt.Decode(out.data(), back.data(), 22));
    // An input size of 2 holds only the index and no data, so it is rejected.
    EXPECT_FALSE(ibwt.Decode(out.data(), back.data(), 2));
}

TEST(Mtf, KeepsItsListBetweenCalls)
{
    TMTFEncode enc;
    Bytes a{3, 3, 1, 3};
    enc.Encode(a.data(), 4);
    // The list starts in byte order. Coding 3 gives 3, then 3 is at the front and gives 0; 1 sits
    // behind 3 and 0, so it gives 2, and the final 3 gives 1.
    EXPECT_EQ(a, (Bytes{3, 0, 2, 1}));
    Bytes b{1};
    enc.Encode(b.data(), 1);
    EXPECT_EQ(b[0], 1);  // list is now 3, 1, ... -> 1, 3, ...
    TMTFDecode dec;
    Bytes c{3, 0, 2, 1, 1};
    // A fresh decoder fed both calls' output in one run reproduces both inputs, confirming the
    // encoder kept its list between calls.
    dec.Decode(c.data(), 5);
    EXPECT_EQ(c, (Bytes{3, 3, 1, 3, 1}));
}

TEST(Zarnith, OneByteIsAStoredBlockOfSeven)
{
    TZarnithEncode enc;
    Bytes packed;
    ASSERT_TRUE(EncodeAll(enc, Bytes{9}, packed));
    // S 7, L 1, then move-to-front of [index 0, 0][9]
    EXPECT_EQ(packed, (Bytes{7, 0, 1, 0, 0, 0, 9}));
    // Inside a pack the limit of twice the size makes it fail.
    EXPECT_FALSE(EncodeAll(enc, Bytes{9}, packed, 2));
}

// One range-coded block, checked against a separate transcription of the
// three stages: the bytes are a file format and must never change.
TEST(Zarnith, ExactCodedBlock)
{
    const std::string text = "abracadabra abracadabra abracadabra ";
    const Bytes src(text.begin(), text.end());
    const Bytes expected = {0x19, 0x00, 0x24, 0x00, 0x00, 0xC1, 0x36, 0x0A, 0xC6, 0xE6, 0xE7, 0xC1, 0x6D,
                            0x39, 0xBA, 0x40, 0xF1, 0x4A, 0xB0, 0x4D, 0x7B, 0xAD, 0x00, 0x00, 0x15};
    TZarnithEncode enc;
    Bytes packed, out;
    ASSERT_TRUE(EncodeAll(enc, src, packed));
    EXPECT_EQ(packed, expected);
    TZarnithDecode dec;
    // Decodes the fixed constant rather than packed, so the decoder is held to the format even if
    // the encoder changes.
    ASSERT_TRUE(DecodeAll(dec, expected, static_cast<int>(src.size()), out));
    EXPECT_EQ(out, src);
}

TEST(Zarnith, BlockSplits)
{
    struct Case {
        const char* what;
        Bytes src;
        int variant;  // 0 normal, 1 LE, 2 mini
        std::vector<int> lengths;
        bool stored;  // every block stored plain
    };
    // 32 mini blocks of 1024 plus 1 make 32769, and 8 LE blocks of 8192 plus 1 make 65537. The
    // random case is 2 × 32768 + 4464 = 70000, and every block is expected to be stored.
    std::vector<int> mini(32, 1024);
    mini.push_back(1);
    std::vector<int> le(8, 8192);
    le.push_back(1);
    const std::vector<Case> cases = {
        {"32769 text", TextBytes(32769), 0, {32768, 1}, false},
        {"32769 text mini", TextBytes(32769), 2, mini, false},
        {"65537 text LE", TextBytes(65537), 1, le, false},
        {"random", RandomBytes(70000, 3), 0, {32768, 32768, 4464}, true},
    };
    for (const Case& c : cases) {
        TZarnithEncode e0;
        TZarnithLEEncode e1;
        TZarnithMiniEncode e2;
        TZarnithEncode* encs[] = {&e0, &e1, &e2};
        Bytes packed, out;
        ASSERT_TRUE(EncodeAll(*encs[c.variant], c.src, packed)) << c.what;
        std::vector<Block> blocks = Blocks(packed);
        std::vector<int> lengths;
        size_t sum = 0;
        for (const Block& b : blocks) {
            lengths.push_back(b.L);
            sum += b.S;
            if (c.stored) {
                EXPECT_EQ(b.S, b.L + 6) << c.what;
            }
        }
        EXPECT_EQ(lengths, c.lengths) << c.what;
        // The S values must add up to the stream length, so the blocks tile the stream with no
        // gaps or trailing bytes.
        EXPECT_EQ(sum, packed.size()) << c.what;
        TZarnithDecode dec;
        ASSERT_TRUE(DecodeAll(dec, packed, static_cast<int>(c.src.size()), out)) << c.what;
        EXPECT_EQ(out, c.src) << c.what;
    }
}

TEST(Zarnith, EqualBytesGiveAShortCodedBlock)
{
    TZarnithEncode enc;
    Bytes packed;
    ASSERT_TRUE(EncodeAll(enc, Bytes(32768, 0x61), packed));
    std::vector<Block> blocks = Blocks(packed);
    // A single header covering all 32768 bytes shows that equal bytes stay in one coded block.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].L, 32768);
    // About 0.1 bit per byte once the model has adapted, against 32774 stored.
    EXPECT_LT(blocks[0].S, 600);
}

TEST(Zarnith, StoredBlockInTheMiddleResetsBothModels)
{
    Bytes src = TextBytes(32768, 1);
    Bytes noise = RandomBytes(32768, 2);
    Bytes more = TextBytes(50000, 3);
    src.insert(src.end(), noise.begin(), noise.end());
    src.insert(src.end(), more.begin(), more.end());
    TZarnithEncode enc;
    Bytes packed, out;
    ASSERT_TRUE(EncodeAll(enc, src, packed));
    // The first text part fills block 0 and the noise exactly fills block 1, so index 1 is the
    // only block allowed to be stored.
    std::vector<Block> blocks = Blocks(packed);
    int stored = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        bool isStored = blocks[i].S == blocks[i].L + 6;
        stored += isStored;
        if (isStored) {
            EXPECT_EQ(i, 1u);
        }
    }
    EXPECT_GE(stored, 1);
    TZarnithDecode dec;
    // Decoding the text after the stored block shows the decoder stays in step with the encoder
    // across it.
    ASSERT_TRUE(DecodeAll(dec, packed, static_cast<int>(src.size()), out));
    EXPECT_EQ(out, src);

}

TEST(Zarnith, ShorterExpectedSizeStopsExactly)
{
    Bytes src = TextBytes(100000);
    TZarnithLEEncode enc;
    Bytes packed, out;
    ASSERT_TRUE(EncodeAll(enc, src, packed));
    // 8192 ends exactly on an LE block boundary, 8193 stops one byte into the second block, and
    // 99999 stops one byte short of the end.
    for (int want : {1, 8192, 8193, 99999}) {
        TZarnithDecode dec;
        ASSERT_TRUE(DecodeAll(dec, packed, want, out)) << want;
        EXPECT_EQ(out, Bytes(src.begin(), src.begin() + want));
    }
}

TEST(Zarnith, RejectsDamagedStreams)
{
    // A stored block of L bytes with a chosen primary index.
    auto storedBlock = [](int L, int index, uint8_t fill) {
        // Builds a block of L identical bytes. Every rotation of such a block is equal, so the
        // block is its own transform and any index from 0 to L - 1 is valid. The index and data
        // are move-to-front coded and preceded by a header with S = L + 6.
        Bytes t(L + 2, fill);
        t[0] = static_cast<uint8_t>(index);
        t[1] = static_cast<uint8_t>(index >> 8);
        TMTFEncode mtf;
        mtf.Encode(t.data(), L + 2);
        Bytes b{static_cast<uint8_t>(L + 6), static_cast<uint8_t>((L + 6) >> 8), static_cast<uint8_t>(L),
                static_cast<uint8_t>(L >> 8)};
        b.insert(b.end(), t.begin(), t.end());
        return b;
    };
    Bytes text = TextBytes(50000);
    TZarnithEncode enc;
    Bytes good;
    ASSERT_TRUE(EncodeAll(enc, text, good));
    Bytes flipped = good;
    flipped[10] ^= 0x55;

    struct Case {
        const char* what;
        Bytes stream;
        int size;
    };
    Bytes bigL{10, 0, 0x01, 0x80, 0, 0, 0, 0, 0, 0};  // L = 32769
    const std::vector<Case> cases = {
        {"block size below 4", {3, 0, 1, 0, 0, 0, 9}, 1},
        {"block size 0", {0, 0, 1, 0, 0, 0, 9}, 1},
        {"zero length", {6, 0, 0, 0, 0, 0}, 1},
        {"length beyond the block buffer", bigL, 1},
        {"block size beyond the stream", {9, 0, 1, 0, 0, 0, 9}, 1},
        {"index past the block", storedBlock(4, 4, 'q'), 4},
        {"index far past the block", storedBlock(4, 0xFFFF, 'q'), 4},
        {"partial header at the end", {7, 0, 1, 0, 0, 0, 9, 7, 0}, 2},
        {"stream ends early", {7, 0, 1, 0, 0, 0, 9}, 2},
        {"truncated real stream", Bytes(good.begin(), good.begin() + good.size() / 2),
         static_cast<int>(text.size())},
        {"flipped payload byte", flipped, static_cast<int>(text.size())},
    };
    for (const Case& c : cases) {
        TZarnithDecode dec;
        Bytes out;
        bool ok = DecodeAll(dec, c.stream, c.size, out);
        // Whether or not decoding fails, no more than the requested size may be produced.
        EXPECT_LE(out.size(), static_cast<size_t>(c.size)) << c.what;
        if (std::string(c.what) == "flipped payload byte") {
            // The coder cannot always notice; it must not produce the text.
            EXPECT_TRUE(!ok || out != text) << c.what;
        } else {
            EXPECT_FALSE(ok) << c.what;
        }
    }
    TZarnithDecode dec;
    Bytes out;
    // An empty stream is valid only when no bytes are expected.
    EXPECT_TRUE(DecodeAll(dec, Bytes{}, 0, out));
    EXPECT_FALSE(DecodeAll(dec, Bytes{}, 10, out));  // nothing stored, bytes expected
    // Index 3 is within 0 to 3, so this well-formed stored block decodes to its fill bytes.
    EXPECT_TRUE(DecodeAll(dec, storedBlock(4, 3, 'q'), 4, out));
    EXPECT_EQ(out, Bytes(4, 'q'));
}

TEST(Zarnith, ReportsProgressAfterEachBlock)
{
    Bytes src = TextBytes(4096);
    TZarnithMiniEncode enc;
    std::vector<int> seen;
    VecReader r{src};
    Bytes packed;
    ASSERT_TRUE(enc.Encode(4096, 1 << 30, r.Fn(), AppendTo(packed), [&](int p) { seen.push_back(p); }));
    // The mini encoder splits 4096 bytes into four 1024-byte blocks, so progress is reported as
    // the percentage done after each one.
    EXPECT_EQ(seen, (std::vector<int>{25, 50, 75, 100}));
    seen.clear();
    TZarnithDecode dec;
    VecReader r2{packed};
    Bytes out;
    ASSERT_TRUE(dec.Decode(static_cast<int>(packed.size()), 4096, r2.Fn(), AppendTo(out),
                           [&](int p) { seen.push_back(p); }));
    // On the decode side only the count, the order and the final 100 are checked.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
}
