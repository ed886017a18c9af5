/*
 * Checks the adaptive range coder through TRangeEncode and TRangeDecode, each of which must be
 * initialized before it will encode or decode. OutSize reports the bytes written by the last call.
 * The probability model persists across calls on the same object until Reset, so an encoder and a
 * decoder stay in step only when they see the same sequence of runs. The tests pin the exact
 * output bytes, the capacity limits, and the behaviour on truncated or random input.
 */
#include <gtest/gtest.h>

#include "engine/archive/range_coder.h"
#include "tests/engine/archive/codec_helpers.h"

namespace {

// Sizes the output at twice the source plus 64 unless a capacity is given, so an 11-byte source
// gets an 86-byte buffer. It returns an empty vector on failure, which is why callers check
// empty(), and otherwise trims the buffer to OutSize.
Bytes RcEncode(TRangeEncode& enc, const Bytes& src, int capacity = -1)
{
    Bytes out(capacity < 0 ? src.size() * 2 + 64 : capacity);
    if (!enc.Encode(src.data(), out.data(), static_cast<int>(out.size()), static_cast<int>(src.size())))
        return {};
    out.resize(enc.OutSize());
    return out;
}

}  // namespace

TEST(RangeCoder, EmptyInputWritesNothing)
{
    TRangeEncode enc;
    ASSERT_TRUE(enc.Initialize());
    uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // buf serves as both input and output; the untouched 0xAA shows that a zero-length run
    // succeeds without writing anything.
    EXPECT_TRUE(enc.Encode(buf, buf, 4, 0));
    EXPECT_EQ(enc.OutSize(), 0);
    EXPECT_EQ(buf[0], 0xAA);
}

TEST(RangeCoder, RefusesUninitialized)
{
    uint8_t in[1] = {1}, out[16];
    TRangeEncode enc;
    // Neither object has been initialized, so both must refuse even though the buffers are large
    // enough.
    EXPECT_FALSE(enc.Encode(in, out, 16, 1));
    TRangeDecode dec;
    EXPECT_FALSE(dec.Decode(in, out, 16, 1));
}

// Exact streams, checked against a separate transcription of the coder: the
// bytes are a file format and must never change.
TEST(RangeCoder, ExactStreams)
{
    struct Case {
        Bytes src;
        Bytes packed;
    };
    const Case cases[] = {
        // first byte is the initial carry 0, last three the byte count
        {Bytes{'A'}, Bytes{0x00, 0xE1, 0xFF, 0xF8, 0x00, 0x00, 0x07}},
        {Bytes{'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a'},
         Bytes{0x00, 0xE9, 0xDB, 0xE2, 0x55, 0x6A, 0xA3, 0x1C, 0xEF, 0xBC, 0x8D, 0x1D, 0x97, 0x68,
               0xEC, 0x92, 0xE2, 0x00, 0x00, 0x14}},
    };
    for (const Case& c : cases) {
        // A fresh encoder per case, because the model carries over between calls and would change
        // the second stream.
        TRangeEncode enc;
        ASSERT_TRUE(enc.Initialize());
        EXPECT_EQ(RcEncode(enc, c.src), c.packed);
    }
}

TEST(RangeCoder, RoundTripsWithExactAndLargerCapacity)
{
    const std::vector<Bytes> inputs = {
        Bytes{0}, Bytes{255}, Bytes(5000, 0), RandomBytes(3000, 1), RandomBytes(20000, 2, 4),
        TextBytes(40000), RunBytes(30000),
    };
    for (const Bytes& src : inputs) {
        TRangeEncode enc;
        ASSERT_TRUE(enc.Initialize());
        Bytes packed = RcEncode(enc, src);
        ASSERT_FALSE(packed.empty());
        // An extra of 0 is an exact fit; 1 and 100 check that the decoder stops at the count
        // stored in the stream rather than filling the capacity.
        for (int extra : {0, 1, 100}) {
            TRangeDecode dec;
            ASSERT_TRUE(dec.Initialize());
            Bytes out(src.size() + extra);
            ASSERT_TRUE(dec.Decode(packed.data(), out.data(), static_cast<int>(out.size()),
                                   static_cast<int>(packed.size())))
                << "size " << src.size() << " extra " << extra;
            ASSERT_EQ(dec.OutSize(), static_cast<int>(src.size()));
            out.resize(src.size());
            EXPECT_EQ(out, src);
        }
    }
}

TEST(RangeCoder, OneByteTooSmallFails)
{
    Bytes src = TextBytes(2000);
    TRangeEncode enc;
    ASSERT_TRUE(enc.Initialize());
    Bytes packed = RcEncode(enc, src);
    ASSERT_FALSE(packed.empty());
    // Reset is needed before re-encoding; otherwise the learnt model would produce different,
    // shorter bytes and the comparison with packed would fail.
    enc.Reset();
    Bytes exact = RcEncode(enc, src, static_cast<int>(packed.size()));
    EXPECT_EQ(exact, packed);
    enc.Reset();
    Bytes small(packed.size() - 1);
    EXPECT_FALSE(enc.Encode(src.data(), small.data(), static_cast<int>(small.size()),
                            static_cast<int>(src.size())));
    // A failed encode leaves OutSize at 0 rather than the partial length it reached.
    EXPECT_EQ(enc.OutSize(), 0);
}

TEST(RangeCoder, ModelCarriesOverUntilReset)
{
    Bytes src = TextBytes(5000);
    TRangeEncode enc;
    ASSERT_TRUE(enc.Initialize());
    Bytes first = RcEncode(enc, src);
    Bytes carried = RcEncode(enc, src);
    EXPECT_NE(first, carried);
    EXPECT_LT(carried.size(), first.size());  // the model has learnt the text
    enc.Reset();
    // After Reset the encoder reproduces its first output exactly, so Reset restores the initial
    // model.
    EXPECT_EQ(RcEncode(enc, src), first);

    // A decoder that follows the same sequence of runs reads both.
    TRangeDecode dec;
    ASSERT_TRUE(dec.Initialize());
    Bytes out(src.size());
    // The decoder is not reset between the two streams, mirroring the encoder, so its model
    // matches when it reads the carried stream.
    for (const Bytes* p : {&first, &carried}) {
        ASSERT_TRUE(dec.Decode(p->data(), out.data(), static_cast<int>(out.size()),
                               static_cast<int>(p->size())));
        EXPECT_EQ(out, src);
    }
}

TEST(RangeCoder, ShortOrDamagedInputNeverOverruns)
{
    Bytes src = RandomBytes(4000, 9, 16);
    TRangeEncode enc;
    ASSERT_TRUE(enc.Initialize());
    Bytes packed = RcEncode(enc, src);
    TRangeDecode dec;
    ASSERT_TRUE(dec.Initialize());
    Bytes out(src.size());
    // Cut in half: the input runs out long before the capacity is reached.
    dec.Reset();
    EXPECT_FALSE(dec.Decode(packed.data(), out.data(), static_cast<int>(out.size()),
                            static_cast<int>(packed.size() / 2)));
    EXPECT_EQ(dec.OutSize(), 0);
    // One byte of input cannot even start the decoder.
    dec.Reset();
    EXPECT_FALSE(dec.Decode(packed.data(), out.data(), 10, 1));
    // Garbage decodes to something within the capacity or fails; never more.
    Bytes junk = RandomBytes(300, 11);
    for (int cap : {0, 1, 50, 100000}) {
        dec.Reset();
        // The byte at index cap is a sentinel outside the capacity given to Decode; if it still
        // holds 0x5A, nothing was written past the limit, even with cap 0.
        Bytes o(cap + 1, 0x5A);
        bool ok = dec.Decode(junk.data(), o.data(), cap, static_cast<int>(junk.size()));
        EXPECT_LE(dec.OutSize(), cap);
        EXPECT_EQ(o[cap], 0x5A);
        if (!ok) {
            EXPECT_EQ(dec.OutSize(), 0);
        }
    }
}
