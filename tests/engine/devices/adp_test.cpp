// The ".adp" decoder, encoder and TNxAcm's ADP mode.
#include <gtest/gtest.h>

#include "engine/devices/acm.h"
#include "engine/devices/adp.h"
#include "tests/engine/devices/audio_fixtures.h"

using namespace audio_test;

namespace {

// Writes the header into the first kAdpHeaderSize bytes and appends the data; the four-sample
// test's 18-byte file with 2 data bytes shows that the header takes 16.
std::vector<uint8_t> AdpFile(uint32_t samples, uint32_t rate, uint32_t channels, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(kAdpHeaderSize);
    NxWriteAdpHeader(TAdpHeader{samples, rate, channels}, b.data());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// One step of one channel: the state before (sample, index), the nibble fed in, and the sample and
// index expected after.
struct NibbleCase {
    int16_t sample;
    uint8_t index;
    unsigned nibble;
    int16_t wantSample;
    uint8_t wantIndex;
};

}  // namespace

TEST(AdpDecoder, NibbleSteps) {
    // In these cases a nibble moves the sample by step * (2 * m + 1) * 2, where m is its low three
    // bits and bit 3 gives the sign. The index falls by 1 for m = 3, rises by 2 for m = 4 and by 8
    // for m = 7, and is held at 0 and 48. For example, index 0 has step 16, so nibble 0 gives 16 *
    // 1 * 2 = 32.
    const NibbleCase cases[] = {
        {0, 0, 0x7, 480, 8},           // 16 * 15 * 2
        {480, 8, 0xF, -540, 16},       // 480 - 34 * 15 * 2
        {32000, 48, 0x7, 32767, 48},   // clipped high, index stays at 48
        {-32000, 48, 0xF, -32768, 48}, // clipped low
        {0, 0, 0x0, 32, 0},            // smallest step, index cannot go below 0
        {0, 0, 0x8, -32, 0},
        {100, 10, 0x3, 100 + 41 * 7 * 2, 9},
        {0, 45, 0x4, 1166 * 9 * 2, 47},
    };
    for (const NibbleCase& c : cases) {
        // The channel state is built directly from the case, so each row starts from a known state
        // and not from the previous row.
        TAdpChannel ch{c.sample, c.index};
        // Decode both returns the new sample and stores it in Sample; the next two checks cover
        // the stored side.
        EXPECT_EQ(ch.Decode(c.nibble), c.wantSample) << c.sample << " " << int(c.index) << " " << c.nibble;
        EXPECT_EQ(ch.Sample, c.wantSample);
        EXPECT_EQ(ch.Index, c.wantIndex);
    }
}

TEST(AdpDecoder, MonoLowNibbleFirstStereoLowNibbleLeft) {
    TNxAdpDecoder d;
    int16_t out[4];
    // In mono the low nibble of a byte is decoded before the high one, so 0xF7 gives 7 (480, index
    // 8) and then F (480 - 34 * 15 * 2).
    const uint8_t monoByte[1] = {0xF7};  // 0x7 then 0xF on the one channel
    d.Decode(monoByte, 1, false, out);
    EXPECT_EQ(out[0], 480);
    EXPECT_EQ(out[1], -540);

    // Without Reset the left channel would start from the mono state (sample -540, index 16), and
    // the stereo values below would differ.
    d.Reset();
    // Each stereo byte holds one frame, with the low nibble for left and the high nibble for
    // right. Right gets 8 (sign only, step 16) = -32, then 0 = -32 + 32 = 0 with its index held at
    // 0.
    const uint8_t stereo[2] = {0x87, 0x07};  // left 7, right 8; then left 7, right 0
    d.Decode(stereo, 2, true, out);
    EXPECT_EQ(out[0], 480);   // left
    EXPECT_EQ(out[1], -32);   // right
    EXPECT_EQ(out[2], 480 + 34 * 15 * 2);
    EXPECT_EQ(out[3], -32 + 16 * 2);
}

TEST(AcmAdp, FourSampleMonoFileAndRestart) {
    // Four mono samples fit in two bytes. The output is 16-bit, so GetSize is 8, and the byte rate
    // is 22050 * 2 = 44100.
    const std::vector<uint8_t> file = AdpFile(4, 22050, 1, {0xF7, 0x00});
    ASSERT_EQ(file.size(), 18u);
    TMemoryStream s(file);
    TNxAcm acm;
    ASSERT_TRUE(acm.OpenAdp(&s, 0, 0, 0));
    EXPECT_EQ(acm.Mode(), TNxAcm::amAdp);
    EXPECT_EQ(acm.GetSize(), 8u);
    TWaveFormatEx f;
    ASSERT_TRUE(acm.GetFormat(f));
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 44100u);

    // After 0xF7 the index is 16 (step 73). The first zero nibble adds 73 * 2 and drops the index
    // to 15 (step 66), and the second adds 66 * 2.
    const std::vector<int16_t> want = {480, -540, -540 + 73 * 2, -540 + 146 + 66 * 2};
    // Asked one byte at a time, so leftovers between calls are exercised.
    EXPECT_EQ(Samples16(DecodeAll(acm, 1)), want);
    EXPECT_TRUE(acm.IsFinish());
    EXPECT_EQ(acm.GetConvSize(), 8u);
    uint8_t more[4];
    // Once the sound is finished, Convert still succeeds but delivers nothing, which GetLastSize
    // reports as 0.
    EXPECT_TRUE(acm.Convert(more, 4));
    EXPECT_EQ(acm.GetLastSize(), 0u);

    // ReStart clears the finish flag and the converted count; asking for 3 bytes at a time splits
    // samples across calls.
    ASSERT_TRUE(acm.ReStart());
    EXPECT_FALSE(acm.IsFinish());
    EXPECT_EQ(acm.GetConvSize(), 0u);
    EXPECT_EQ(Samples16(DecodeAll(acm, 3)), want);
}

TEST(AcmAdp, RefusesDamagedOrMismatchedFiles) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint16_t channels, bits;
        uint32_t rate;
    };
    std::vector<uint8_t> badMagic = AdpFile(4, 22050, 1, {0, 0});
    // Changes the fourth byte of the magic, which the "short header" case below writes as '1'.
    badMagic[3] = '2';
    const Case cases[] = {
        {"short header", {'A', 'D', 'P', '1', 4, 0, 0}, 0, 0, 0},
        {"wrong magic", badMagic, 0, 0, 0},
        {"no samples", AdpFile(0, 22050, 1, {}), 0, 0, 0},
        {"no data", AdpFile(4, 22050, 1, {}), 0, 0, 0},
        {"rate 0", AdpFile(4, 0, 1, {0, 0}), 0, 0, 0},
        {"absurd rate", AdpFile(4, 0x7FFFFFFF, 1, {0, 0}), 0, 0, 0},
        {"wanted stereo of a mono file", AdpFile(4, 22050, 1, {0, 0}), 2, 0, 0},
        {"wanted mono of a stereo file", AdpFile(4, 22050, 2, {0, 0, 0, 0}), 1, 16, 22050},
        {"wanted another rate at 8 bits", AdpFile(4, 22050, 1, {0, 0}), 0, 8, 44100},
    };
    // Each case uses a fresh TNxAcm, so the refusal cannot be hidden by state left over from an
    // earlier open.
    for (const Case& c : cases) {
        TMemoryStream s(c.file);
        TNxAcm acm;
        EXPECT_FALSE(acm.OpenAdp(&s, c.channels, c.bits, c.rate)) << c.what;
        EXPECT_FALSE(acm.IsOpen()) << c.what;
        uint8_t buf[8];
        // A refused open leaves nothing to convert, so Convert fails instead of delivering bytes.
        EXPECT_FALSE(acm.Convert(buf, 8)) << c.what;
    }
}

// The output is 16-bit at the file's channels and rate whatever is
// wanted, as long as the channels agree and another rate does not come
// with another depth.
TEST(AcmAdp, WantedFormatsItServesAsIs) {
    const struct {
        uint16_t channels, bits;
        uint32_t rate;
    } cases[] = {{0, 0, 0}, {1, 16, 22050}, {1, 16, 44100}, {0, 0, 44100}, {0, 8, 0}, {1, 8, 22050}};
    for (const auto& c : cases) {
        // The stream is rebuilt per case because each OpenAdp reads it from the start.
        TMemoryStream s(AdpFile(4, 22050, 1, {0xF7, 0x00}));
        TNxAcm acm;
        ASSERT_TRUE(acm.OpenAdp(&s, c.channels, c.bits, c.rate)) << c.channels << " " << c.bits << " " << c.rate;
        TWaveFormatEx f;
        ASSERT_TRUE(acm.GetFormat(f));
        EXPECT_EQ(f.nChannels, 1);
        EXPECT_EQ(f.nSamplesPerSec, 22050u);
        EXPECT_EQ(f.wBitsPerSample, 16);
        EXPECT_EQ(Samples16(DecodeAll(acm)).size(), 4u);
    }
}

// GetSize is what is delivered: an odd mono count ends on the low nibble
// of its last byte, and a file cut short plays the samples it holds.
TEST(AcmAdp, OddCountsAndShortFilesDeliverWhatTheyPromise) {
    const std::vector<int16_t> four = {480, -540, -540 + 73 * 2, -540 + 146 + 66 * 2};
    // Index after the first two bytes is 14 (step 60), so a third byte 0x07 adds 60 * 15 * 2. The
    // counts that run past the data stop at the four samples the two bytes hold. Stereo with two
    // bytes gives two frames.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<int16_t> want;
    } cases[] = {
        {"3 mono samples", AdpFile(3, 8000, 1, {0xF7, 0x00}), {four[0], four[1], four[2]}},
        {"5 mono samples, all bytes there",
         AdpFile(5, 8000, 1, {0xF7, 0x00, 0x07}),
         {four[0], four[1], four[2], four[3], int16_t(four[3] + 60 * 15 * 2)}},
        {"5 mono samples, last byte missing", AdpFile(5, 8000, 1, {0xF7, 0x00}), four},
        {"6 mono samples in 2 bytes", AdpFile(6, 8000, 1, {0xF7, 0x00}), four},
        {"1 mono sample", AdpFile(1, 8000, 1, {0xF7}), {480}},
        {"stereo, samples past the data", AdpFile(0xFFFFFFFFu, 8000, 2, {0x87, 0x07}), {480, -32, 480 + 1020, 0}},
    };
    for (const auto& c : cases) {
        TMemoryStream s(c.file);
        TNxAcm acm;
        ASSERT_TRUE(acm.OpenAdp(&s, 0, 0, 0)) << c.what;
        EXPECT_EQ(acm.GetSize(), c.want.size() * 2) << c.what;
        bool ok = false;
        EXPECT_EQ(Samples16(DecodeAll(acm, 3, &ok)), c.want) << c.what;
        EXPECT_TRUE(ok) << c.what;
        EXPECT_TRUE(acm.IsFinish()) << c.what;
        // After the last piece the converted count has reached exactly the promised size, with no
        // padding.
        EXPECT_EQ(acm.GetConvSize(), acm.GetSize()) << c.what;
    }
}

TEST(AcmAdp, OneLargeConvertDecodesLikeManySmallOnes) {
    // At 8 Hz the input buffer holds 16 bytes: one Convert of the whole
    // sound decodes many input buffers, and the decoder state runs on
    // across them.
    std::vector<uint8_t> data(200);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 5);
    // 200 bytes of mono data give 400 samples, which is 800 output bytes.
    const std::vector<uint8_t> file = AdpFile(400, 8, 1, data);
    TMemoryStream a(file), b(file);
    TNxAcm whole, pieces;
    ASSERT_TRUE(whole.OpenAdp(&a, 0, 0, 0));
    ASSERT_TRUE(pieces.OpenAdp(&b, 0, 0, 0));
    std::vector<uint8_t> all(whole.GetSize());
    ASSERT_TRUE(whole.Convert(all.data(), uint32_t(all.size())));
    EXPECT_EQ(whole.GetLastSize(), 800u);
    // Two-byte pieces ask for one sample per call, so any reset of decoder state between input
    // buffers would show up as a difference.
    EXPECT_EQ(all, DecodeAll(pieces, 2));
}

TEST(AcmAdp, AnyChannelValueButOneIsStereo) {
    // Channels 7: two channels, one byte per frame.
    TMemoryStream s(AdpFile(2, 8000, 7, {0x87, 0x07}));
    TNxAcm acm;
    ASSERT_TRUE(acm.OpenAdp(&s, 2, 16, 8000));
    EXPECT_EQ(acm.GetSize(), 8u);
    EXPECT_EQ(Samples16(DecodeAll(acm)), (std::vector<int16_t>{480, -32, 480 + 1020, 0}));
}

TEST(AdpEncoder, RoundTripStaysNearTheSource) {
    for (int channels : {1, 2}) {
        // Odd length: mono gets one padding sample.
        const std::vector<int16_t> src = Chord(22051, channels, 22050);
        const std::vector<uint8_t> file = NxEncodeAdp(src.data(), 22051, channels, 22050);
        ASSERT_FALSE(file.empty());
        TMemoryStream s(file);
        TNxAcm acm;
        ASSERT_TRUE(acm.OpenAdp(&s, 0, 0, 0));
        const std::vector<int16_t> back = Samples16(DecodeAll(acm, 1000));
        ASSERT_GE(back.size(), src.size()) << channels;
        // The encoder pads an odd mono run to a whole byte, so one extra sample may come back;
        // stereo uses one byte per frame and returns exactly the source count.
        EXPECT_LE(back.size(), src.size() + 1) << channels;
        // A 4-bit scheme on a soft chord: within 1% of full scale.
        EXPECT_LT(RmsError(src, back), 0.01) << channels;
        // Guards against a near-silent output, which could also pass the error bound when the
        // source is soft.
        EXPECT_GT(Rms(back), 0.5 * Rms(src));
    }
    // A null source with no frames gives an empty file.
    EXPECT_TRUE(NxEncodeAdp(nullptr, 0, 1, 22050).empty());
    const int16_t one = 0;
    // A channel count of 3 is refused by the encoder with an empty result.
    EXPECT_TRUE(NxEncodeAdp(&one, 1, 3, 22050).empty());
}
