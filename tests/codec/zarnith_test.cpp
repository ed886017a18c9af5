/*
 * Round-trips each input through three Zarnith encoder types and decodes every result with a
 * single TZarnithDecode. All three encoders are driven through a TZarnithEncode pointer, and
 * BlockLength is shown when a decode fails.
 */
#include <gtest/gtest.h>

#include "engine/archive/zarnith.h"
#include "tests/codec/codec_helpers.h"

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
        // The two derived encoders are cast to the base pointer type so the braced list has one
        // element type and one loop can drive all three.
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
