/*
 * Checks the Oskava encoder's exact bytes for a one-byte input and for a long zero run. It then
 * round-trips varied inputs through TOskavaEncode and TOskavaDecode, and checks that OutSize
 * equals the number of bytes written. EncodeAll and DecodeAll feed each coder from one vector and
 * append its output to another.
 */
#include <gtest/gtest.h>

#include "engine/archive/oskava.h"
#include "tests/codec/codec_helpers.h"

TEST(Oskava, OneByteIsZeroFlagAndLiteral)
{
    TOskavaEncode enc;
    Bytes out;
    ASSERT_TRUE(EncodeAll(enc, Bytes{0x41}, out));
    // A four-byte flag word, all zero because the only item is a literal, comes before the raw
    // byte: 4 + 1 = 5 bytes.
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
    // Sizes 32 and 33 sit on either side of the point where one flag word is full and a second
    // must be started.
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
