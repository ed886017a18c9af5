/*
 * Fixes the Oskava byte format and checks the coder at its edges: flag words, literals, and match
 * tokens with their length and distance fields. It also covers round trips, stopping at a smaller
 * expected size, the output limit, damaged or truncated streams, failing read and write callbacks,
 * and progress reports that climb to 100. Encoding goes through EncodeAll or straight through
 * Encode with VecReader and AppendTo callbacks, and every packed stream is checked by decoding it
 * again.
 */
#include <gtest/gtest.h>

#include "engine/archive/oskava.h"
#include "tests/engine/archive/codec_helpers.h"

TEST(Oskava, OneByteIsZeroFlagAndLiteral)
{
    TOskavaEncode enc;
    Bytes out;
    ASSERT_TRUE(EncodeAll(enc, Bytes{0x41}, out));
    // A zero flag word says the one item is a literal, followed by that byte: 5 bytes in all.
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0x41}));
    EXPECT_EQ(enc.OutSize(), 5);
}

TEST(Oskava, FiveThousandZerosIsOneLongMatch)
{
    TOskavaEncode enc;
    Bytes out;
    ASSERT_TRUE(EncodeAll(enc, Bytes(5000, 0), out));
    // flag 0x40000000, literal 0, token 0xF0, length 4999 = 0x1387
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0x40, 0x00, 0xF0, 0x87, 0x13}));
}

TEST(Oskava, RoundTrips)
{
    // Sizes 32 and 33 straddle a full flag word, and the long single-value runs force long
    // matches.
    const std::vector<Bytes> inputs = {
        Bytes{1, 2}, Bytes(32, 7), Bytes(33, 7), RandomBytes(100000, 1), RandomBytes(70000, 2, 3),
        TextBytes(120000), RunBytes(90000), Bytes(70000, 0xEE),
    };
    for (const Bytes& src : inputs) {
        TOskavaEncode enc;
        Bytes packed, out;
        ASSERT_TRUE(EncodeAll(enc, src, packed)) << src.size();
        EXPECT_EQ(enc.OutSize(), static_cast<int>(packed.size()));
        TOskavaDecode dec;
        ASSERT_TRUE(DecodeAll(dec, packed, static_cast<int>(src.size()), out)) << src.size();
        EXPECT_EQ(out, src);
    }
}

TEST(Oskava, TokenLengthAndDistanceFields)
{
    struct Case {
        const char* what;
        Bytes src;
        Bytes tail;  // the last bytes of the stream: the final match item
    };
    auto lenCase = [](int len) {
        Bytes b{5};
        b.insert(b.end(), len + 1, 0);  // literal 0, then a match of len at distance 1
        return b;
    };
    // Random bytes followed by a copy of their first len bytes, so the last match reaches back
    // exactly dist bytes.
    auto distCase = [](int dist, int len) {
        Bytes b = RandomBytes(dist, 77);
        b.insert(b.end(), b.begin(), b.begin() + len);  // repeat the start
        return b;
    };
    // The cases come in pairs on either side of a point where the encoded tail gains a byte:
    // length 14 to 15 and 255 to 256, distance 10 to 11.
    const std::vector<Case> cases = {
        {"length 14", lenCase(14), {0xD0}},
        {"length 15", lenCase(15), {0xE0, 15}},
        {"length 255", lenCase(255), {0xE0, 255}},
        {"length 256", lenCase(256), {0xF0, 0x00, 0x01}},
        {"distance 10", distCase(10, 3), {0x29}},
        {"distance 11", distCase(11, 3), {0x2A, 11}},
        {"distance 256", distCase(256, 3), {0x2B, 0}},
        {"distance 1535", distCase(1535, 20), {0xEF, 20, 255}},
    };
    for (const Case& c : cases) {
        TOskavaEncode enc;
        Bytes packed, out;
        ASSERT_TRUE(EncodeAll(enc, c.src, packed)) << c.what;
        ASSERT_GE(packed.size(), c.tail.size());
        // Only the tail is compared, because the literals before the final match differ from case
        // to case.
        EXPECT_EQ(Bytes(packed.end() - c.tail.size(), packed.end()), c.tail) << c.what;
        TOskavaDecode dec;
        ASSERT_TRUE(DecodeAll(dec, packed, static_cast<int>(c.src.size()), out)) << c.what;
        EXPECT_EQ(out, c.src) << c.what;
    }
}

TEST(Oskava, NewFlagWordOnlyWhenInputRemains)
{
    Bytes src;
    // With all-distinct bytes nothing repeats, so every byte is a literal.
    for (int i = 0; i < 33; ++i) src.push_back(static_cast<uint8_t>(i));  // all literals
    TOskavaEncode enc;
    Bytes packed;
    ASSERT_TRUE(EncodeAll(enc, Bytes(src.begin(), src.begin() + 32), packed));
    // 32 literals fill exactly one flag word: 4 + 32 = 36 bytes, with no empty flag word after
    // them.
    EXPECT_EQ(packed.size(), 36u);
    ASSERT_TRUE(EncodeAll(enc, src, packed));
    // The 33rd literal needs a second flag word, all zero, and then the byte: 36 + 4 + 1 = 41.
    ASSERT_EQ(packed.size(), 41u);
    EXPECT_EQ(Bytes(packed.begin() + 36, packed.begin() + 40), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(packed[40], 32);
}

TEST(Oskava, ShorterExpectedSizeStopsExactly)
{
    Bytes src = TextBytes(60000);
    TOskavaEncode enc;
    Bytes packed, out;
    ASSERT_TRUE(EncodeAll(enc, src, packed));
    // The decoder stops after want bytes although the stream holds more, and its output is the
    // matching prefix of the source.
    for (int want : {1, 1000, 17000, 59999}) {
        TOskavaDecode dec;
        ASSERT_TRUE(DecodeAll(dec, packed, want, out)) << want;
        EXPECT_EQ(out, Bytes(src.begin(), src.begin() + want));
    }
}

TEST(Oskava, OutputLimitFailsTheRun)
{
    TOskavaEncode enc;
    Bytes packed;
    // A 1-byte input needs 5 bytes: over the pack's limit of twice the size.
    EXPECT_FALSE(EncodeAll(enc, Bytes{1}, packed, 2));
    // 50000 random bytes do not shrink, so a limit equal to the input size is exceeded; the failed
    // run leaves OutSize at 0.
    EXPECT_FALSE(EncodeAll(enc, RandomBytes(50000, 4), packed, 50000));
    EXPECT_EQ(enc.OutSize(), 0);
    // With the limit at twice the size, the same input passes.
    EXPECT_TRUE(EncodeAll(enc, RandomBytes(50000, 4), packed, 100000));
}

TEST(Oskava, RejectsDamagedStreams)
{
    Bytes text = TextBytes(50000);
    TOskavaEncode enc;
    Bytes good;
    ASSERT_TRUE(EncodeAll(enc, text, good));
    struct Case {
        const char* what;
        Bytes stream;
        int size;
    };
    const std::vector<Case> cases = {
        {"match before any output", {0, 0, 0, 0x80, 0x00}, 4},
        {"distance beyond output", {0, 0, 0, 0x40, 'x', 0x11}, 4},       // distance 2 after 1 byte
        {"distance 0", {0, 0, 0, 0x40, 'x', 0x1A, 0x00}, 4},
        {"long distance beyond output", {0, 0, 0, 0x40, 'x', 0x1F, 0xFF}, 4},
        {"input ends inside a group", {0, 0, 0, 0, 'a', 'b'}, 5},
        {"input ends inside a token", {0, 0, 0, 0x40, 'x', 0xF0, 0x10}, 5000},
        {"truncated real stream", Bytes(good.begin(), good.begin() + good.size() / 2),
         static_cast<int>(text.size())},
    };
    for (const Case& c : cases) {
        TOskavaDecode dec;
        Bytes out;
        EXPECT_FALSE(DecodeAll(dec, c.stream, c.size, out)) << c.what;
        // Even when decoding fails, no more than the expected size is ever written.
        EXPECT_LE(out.size(), static_cast<size_t>(c.size)) << c.what;
    }
    TOskavaDecode dec;
    Bytes none;
    // An empty stream with an expected size of 0 succeeds and writes nothing.
    EXPECT_TRUE(DecodeAll(dec, Bytes{}, 0, none));
    EXPECT_FALSE(DecodeAll(dec, Bytes{}, 10, none));  // nothing stored, bytes expected
    // A stored size short of the real one ends the run even though more bytes
    // could be read.
    VecReader r{good};
    Bytes out;
    EXPECT_FALSE(dec.Decode(static_cast<int>(good.size()) - 3, static_cast<int>(text.size()), r.Fn(),
                            AppendTo(out)));
}

TEST(Oskava, CallbackFailuresEndTheRun)
{
    Bytes src = TextBytes(40000);
    TOskavaEncode enc;
    int calls = 0;
    // The first write returns true and every later one false, so the run fails on its second
    // write.
    auto failingWrite = [&calls](const uint8_t*, int) { return ++calls < 2; };
    VecReader r{src};
    EXPECT_FALSE(enc.Encode(static_cast<int>(src.size()), 1 << 30, r.Fn(), failingWrite));
    auto failingRead = [](uint8_t*, int) { return false; };
    Bytes out;
    // A read that always fails makes Encode fail, and Decode fails the same way below.
    EXPECT_FALSE(enc.Encode(100, 1 << 30, failingRead, AppendTo(out)));
    TOskavaDecode dec;
    EXPECT_FALSE(dec.Decode(100, 100, failingRead, AppendTo(out)));
}

TEST(Oskava, ProgressEndsAtHundred)
{
    Bytes src = TextBytes(100000);
    TOskavaEncode enc;
    std::vector<int> seen;
    VecReader r{src};
    Bytes packed;
    ASSERT_TRUE(enc.Encode(100000, 1 << 30, r.Fn(), AppendTo(packed), [&](int p) { seen.push_back(p); }));
    // Progress values never go down and the last one is 100, for the encoder and for the decoder.
    ASSERT_GE(seen.size(), 2u);  // at least one refill, then the end
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    seen.clear();
    TOskavaDecode dec;
    VecReader r2{packed};
    Bytes out;
    ASSERT_TRUE(dec.Decode(static_cast<int>(packed.size()), 100000, r2.Fn(), AppendTo(out),
                           [&](int p) { seen.push_back(p); }));
    EXPECT_EQ(out, src);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
}
