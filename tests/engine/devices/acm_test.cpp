// TNxAcm on WAVE and MPEG files: header analysis, pass-through, decoding of
// compressed formats through the platform codecs, conversion, restarts and
// damaged input.
#include <gtest/gtest.h>

#include "engine/devices/acm.h"
#include "platform/audio_codec.h"
#include "tests/engine/devices/audio_fixtures.h"

#include <sndfile.h>

using namespace audio_test;

namespace {

struct HeaderResult {
    bool ok;
    uint32_t size, offset;
};

HeaderResult Analyse(const std::vector<uint8_t>& file, size_t capacity = kWaveFormatArea) {
    TMemoryStream s(file);
    std::vector<uint8_t> fmt(capacity);
    HeaderResult r{false, 0, 0};
    r.ok = WaveHeaderAnalysis(s, fmt.data(), capacity, r.size, r.offset);
    return r;
}

std::vector<uint8_t> Data(size_t n, uint8_t fill = 0x11) { return std::vector<uint8_t>(n, fill); }

// The same file decoded by another library's reader, as 16-bit frames.
std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t>& file, int channels) {
    struct Mem {
        const std::vector<uint8_t>* b;
        sf_count_t pos;
    } mem{&file, 0};
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return sf_count_t(static_cast<Mem*>(u)->b->size()); };
    io.seek = [](sf_count_t off, int whence, void* u) {
        Mem* m = static_cast<Mem*>(u);
        m->pos = (whence == SEEK_CUR ? m->pos : whence == SEEK_END ? sf_count_t(m->b->size()) : 0) + off;
        return m->pos;
    };
    io.read = [](void* ptr, sf_count_t n, void* u) {
        Mem* m = static_cast<Mem*>(u);
        n = std::max<sf_count_t>(0, std::min<sf_count_t>(n, sf_count_t(m->b->size()) - m->pos));
        std::memcpy(ptr, m->b->data() + m->pos, size_t(n));
        m->pos += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
    io.tell = [](void* u) { return static_cast<Mem*>(u)->pos; };
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!f) return {};
    std::vector<int16_t> out(size_t(info.frames) * channels);
    out.resize(size_t(sf_readf_short(f, out.data(), info.frames)) * channels);
    sf_close(f);
    return out;
}

// Offset (in frames) at which `ours` holds the middle half of `ref` (to the
// rounding of the last bit: that reader decodes in floating point),
// or -1.
int MatchingLag(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, int channels, int maxLag) {
    const size_t from = ref.size() / 4 / channels * channels, to = ref.size() * 3 / 4;
    for (int lag = 0; lag <= maxLag; ++lag) {
        const size_t at = size_t(lag) * channels;
        if (at + to > ours.size()) break;
        bool same = true;
        for (size_t i = from; i < to && same; ++i) same = std::abs(ours[at + i] - ref[i]) <= 1;
        if (same) return lag;
    }
    return -1;
}

}  // namespace

TEST(WaveHeader, FindsChunksAndRefusesMalformedHeaders) {
    // Odd-sized chunk before the data: padded to the next even offset.
    std::vector<uint8_t> odd;
    AddChunk(odd, "fmt ", PcmFmt(1, 8000, 8));
    AddChunk(odd, "LIST", Data(3));
    AddChunk(odd, "data", Data(10));
    const HeaderResult r = Analyse(Riff(odd));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 10u);
    EXPECT_EQ(r.offset, 12u + 24 + 12 + 8);

    std::vector<uint8_t> dataFirst;
    AddChunk(dataFirst, "data", Data(10));
    AddChunk(dataFirst, "fmt ", PcmFmt(1, 8000, 8));

    std::vector<uint8_t> noData;
    AddChunk(noData, "fmt ", PcmFmt(1, 8000, 8));

    std::vector<uint8_t> emptyData;
    AddChunk(emptyData, "fmt ", PcmFmt(1, 8000, 8));
    AddChunk(emptyData, "data", {});

    std::vector<uint8_t> shortFmt;
    AddChunk(shortFmt, "fmt ", Data(12));
    AddChunk(shortFmt, "data", Data(10));

    std::vector<uint8_t> hugeChunk;
    AddChunk(hugeChunk, "fmt ", PcmFmt(1, 8000, 8));
    hugeChunk.insert(hugeChunk.end(), {'J', 'U', 'N', 'K', 0xF0, 0xFF, 0xFF, 0xFF});

    std::vector<uint8_t> notWave = PcmWave(1, 8000, 8, Data(10));
    notWave[8] = 'X';

    std::vector<uint8_t> shortRiff = PcmWave(1, 8000, 8, Data(10));
    shortRiff[4] = 20;  // RIFF size ends inside the format chunk
    shortRiff[5] = shortRiff[6] = shortRiff[7] = 0;

    const struct {
        const char* what;
        std::vector<uint8_t> file;
        size_t capacity;
    } bad[] = {
        {"data before fmt", Riff(dataFirst), kWaveFormatArea},
        {"no data chunk", Riff(noData), kWaveFormatArea},
        {"empty data", Riff(emptyData), kWaveFormatArea},
        {"fmt under 14 bytes", Riff(shortFmt), kWaveFormatArea},
        {"fmt larger than the capacity", PcmWave(1, 8000, 8, Data(10)), 14},
        {"chunk size past the end", Riff(hugeChunk), kWaveFormatArea},
        {"not WAVE", notWave, kWaveFormatArea},
        {"RIFF size ends before data", shortRiff, kWaveFormatArea},
        {"eleven bytes", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, kWaveFormatArea},
    };
    for (const auto& c : bad) EXPECT_FALSE(Analyse(c.file, c.capacity).ok) << c.what;
}

// A data chunk that runs past the end of the file plays what the file
// holds, in whole sample frames; the decoder promises and delivers exactly
// that and then ends.
TEST(AcmWave, DataCutOffByTheEndOfTheFilePlaysWhatIsThere) {
    const struct {
        const char* what;
        uint16_t channels, bits;
        size_t held;    // data bytes in the file
        uint32_t size;  // the data chunk's size as written
        uint32_t want;  // bytes that play
    } cases[] = {
        {"8-bit mono", 1, 8, 10, 255, 10},
        {"16-bit stereo, half a frame at the end", 2, 16, 4 * 25 + 2, 4 * 1000, 4 * 25},
        {"size as large as it goes", 2, 16, 4 * 3, 0xFFFFFFFFu, 4 * 3},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.held);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
        std::vector<uint8_t> file = PcmWave(c.channels, 8000, c.bits, data);
        for (int i = 0; i < 4; ++i) file[40 + i] = uint8_t(c.size >> (8 * i));
        const HeaderResult r = Analyse(file);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.size, c.want) << c.what;
        TMemoryStream s(file);
        TNxAcm acm;
        ASSERT_TRUE(acm.OpenWave(&s, false, 0, 0, 0)) << c.what;
        EXPECT_EQ(acm.GetSize(), c.want) << c.what;
        bool ok = false;
        EXPECT_EQ(DecodeAll(acm, 7, &ok), std::vector<uint8_t>(data.begin(), data.begin() + c.want)) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
    // Not one whole frame there: nothing to play.
    std::vector<uint8_t> none = PcmWave(2, 8000, 16, Data(2));
    none[40] = 40;
    EXPECT_FALSE(Analyse(none).ok);
}

TEST(AcmWave, PcmPassesThroughUnchanged) {
    // 8-bit mono, no wanted values: the very bytes, and silence is 128.
    std::vector<uint8_t> data(1001);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    TMemoryStream s8(PcmWave(1, 11025, 8, data));
    TNxAcm acm;
    ASSERT_TRUE(acm.OpenWave(&s8, false, 0, 0, 0));
    EXPECT_EQ(acm.Mode(), TNxAcm::amPassThrough);
    EXPECT_EQ(acm.GetSize(), 1001u);
    TWaveFormatEx f;
    ASSERT_TRUE(acm.GetFormat(f));
    EXPECT_EQ(f.wBitsPerSample, 8);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(DecodeAll(acm, 100), data);
    uint8_t mute[3] = {1, 2, 3};
    acm.FillMute(mute, 3);
    EXPECT_EQ(mute[0], 128);
    EXPECT_EQ(mute[2], 128);

    // 16-bit stereo with the matching wanted values; restart gives it again.
    const std::vector<uint8_t> pcm = Bytes16(Chord(500, 2, 44100));
    TMemoryStream s16(PcmWave(2, 44100, 16, pcm));
    ASSERT_TRUE(acm.OpenWave(&s16, true, 2, 16, 44100));
    EXPECT_EQ(acm.Mode(), TNxAcm::amPassThrough);
    EXPECT_EQ(DecodeAll(acm, 333), pcm);
    ASSERT_TRUE(acm.ReStart());
    EXPECT_EQ(DecodeAll(acm, 4096), pcm);
    acm.FillMute(mute, 3);
    EXPECT_EQ(mute[0], 0);
}

TEST(AcmWave, PcmIsConvertedToTheWantedFormat) {
    // 8-bit mono to 16-bit stereo: each sample (v - 128) << 8 on both sides.
    const std::vector<uint8_t> data = {128, 129, 127, 255, 0, 192};
    TMemoryStream s(PcmWave(1, 8000, 8, data));
    TNxAcm acm;
    ASSERT_TRUE(acm.OpenWave(&s, false, 2, 16, 0));
    EXPECT_EQ(acm.Mode(), TNxAcm::amPlatform);
    TWaveFormatEx f;
    ASSERT_TRUE(acm.GetFormat(f));
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(acm.GetSize(), 24u);
    const std::vector<int16_t> want = {0, 0, 256, 256, -256, -256, 32512, 32512, -32768, -32768, 16384, 16384};
    EXPECT_EQ(Samples16(DecodeAll(acm, 5)), want);

    // 22050 Hz to 44100 Hz: twice the frames, the same tone.
    const std::vector<int16_t> src = Chord(22050, 1, 22050);
    TMemoryStream r(PcmWave(1, 22050, 16, Bytes16(src)));
    ASSERT_TRUE(acm.OpenWave(&r, false, 0, 0, 44100));
    const std::vector<int16_t> up = Samples16(DecodeAll(acm));
    EXPECT_NEAR(double(up.size()), 44100.0, 64.0);
    EXPECT_LE(up.size() * 2, acm.GetSize());
    EXPECT_NEAR(Rms(up), Rms(src), 0.01);
}

TEST(AcmWave, CompressedWaveDecodesNearTheSource) {
    const struct {
        TNxSoundFileKind kind;
        uint16_t tag;
        int channels;
    } kinds[] = {
        {sfkWaveMsAdpcm, kWaveFormatMsAdpcm, 1},
        {sfkWaveMsAdpcm, kWaveFormatMsAdpcm, 2},
        {sfkWaveImaAdpcm, kWaveFormatImaAdpcm, 2},
    };
    for (const auto& k : kinds) {
        const size_t frames = 3 * 22050 + 123;  // more than one input buffer, partial last block
        const std::vector<int16_t> src = Chord(frames, k.channels, 22050);
        const std::vector<uint8_t> file = NxEncodeSoundFile(src.data(), frames, uint16_t(k.channels), 22050, k.kind);
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(file[20] | file[21] << 8, k.tag);
        TMemoryStream s(file);
        TNxAcm acm;
        ASSERT_TRUE(acm.OpenWave(&s, false, 0, 0, 0)) << k.tag;
        EXPECT_EQ(acm.Mode(), TNxAcm::amPlatform);
        TWaveFormatEx f;
        ASSERT_TRUE(acm.GetFormat(f));
        EXPECT_EQ(f.nChannels, k.channels);
        EXPECT_EQ(f.wBitsPerSample, 16);
        bool ok = false;
        const std::vector<uint8_t> whole = DecodeAll(acm, 1 << 20, &ok);
        EXPECT_TRUE(ok);
        EXPECT_LE(whole.size(), acm.GetSize());
        const std::vector<int16_t> back = Samples16(whole);
        // The encoder pads the last block; every source frame comes back.
        EXPECT_GE(back.size(), src.size()) << k.tag;
        EXPECT_LT(back.size(), src.size() + 4096 * size_t(k.channels)) << k.tag;
        EXPECT_LT(RmsError(src, back), 0.01) << k.tag;

        // Small pieces and a restart give the same bytes.
        ASSERT_TRUE(acm.ReStart());
        EXPECT_EQ(DecodeAll(acm, 777), whole) << k.tag;

        // Asked for 8-bit mono at another rate: converted.
        ASSERT_TRUE(acm.OpenWave(&s, false, 1, 8, 11025));
        ASSERT_TRUE(acm.GetFormat(f));
        EXPECT_EQ(f.wBitsPerSample, 8);
        EXPECT_EQ(f.nChannels, 1);
        const std::vector<uint8_t> low = DecodeAll(acm);
        EXPECT_NEAR(double(low.size()), double(back.size() / k.channels) / 2, 64.0);
        acm.FillMute(&f, 1);
    }
}

TEST(AcmMp3, DecodesAnEncodedFileAndIgnoresTheTrailingTag) {
    const size_t frames = 44100;
    const std::vector<int16_t> src = Chord(frames, 2, 44100);
    std::vector<uint8_t> file = NxEncodeSoundFile(src.data(), frames, 2, 44100, sfkMp3, 0.6);
    ASSERT_GT(file.size(), 1000u);
    ASSERT_EQ(file[0], 0xFF);

    TMemoryStream s(file);
    TNxAcm acm;
    ASSERT_TRUE(acm.OpenMp3(&s, false, 0, 0, 0));
    EXPECT_EQ(acm.Mode(), TNxAcm::amPlatform);
    TWaveFormatEx f;
    ASSERT_TRUE(acm.GetFormat(f));
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    bool ok = false;
    const std::vector<uint8_t> pcm = DecodeAll(acm, 10000, &ok);
    EXPECT_TRUE(ok);
    const std::vector<int16_t> back = Samples16(pcm);
    // About the source's length (the decoder keeps the encoder's delay
    // frames) and loudness; sample for sample what another reader of the
    // same file gives (that one drops the delay frames).
    EXPECT_NEAR(double(back.size()) / 2, double(frames), 3000.0);
    EXPECT_NEAR(Rms(back), Rms(src), 0.01);
    EXPECT_GE(MatchingLag(back, ReferenceDecode(file, 2), 2, 3000), 0);
    ASSERT_TRUE(acm.ReStart());
    EXPECT_EQ(DecodeAll(acm, 4096), pcm);

    // A 128-byte "TAG" trailer is not audio: the same samples come out.
    std::vector<uint8_t> tagged = file;
    const char tag[] = "TAGtitle";
    tagged.insert(tagged.end(), tag, tag + 8);
    tagged.resize(file.size() + 128, ' ');
    TMemoryStream st(tagged);
    ASSERT_TRUE(acm.OpenMp3(&st, false, 0, 0, 0));
    EXPECT_EQ(DecodeAll(acm), pcm);

    // Mono 22050 Hz wanted: resampled, downmixed.
    ASSERT_TRUE(acm.OpenMp3(&s, false, 1, 16, 22050));
    ASSERT_TRUE(acm.GetFormat(f));
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_NEAR(double(DecodeAll(acm).size()) / 2, frames / 2.0, 1500.0);
}

TEST(AcmMp3, DamagedFilesEndCleanly) {
    const std::vector<int16_t> src = Chord(22050, 1, 22050);
    const std::vector<uint8_t> file = NxEncodeSoundFile(src.data(), src.size(), 1, 22050, sfkMp3);
    ASSERT_GT(file.size(), 2000u);

    // Cut in the middle of a frame: what is whole decodes, then the end.
    std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2 + 17);
    TMemoryStream sc(cut);
    TNxAcm acm;
    ASSERT_TRUE(acm.OpenMp3(&sc, false, 0, 0, 0));
    bool ok = false;
    const std::vector<uint8_t> part = DecodeAll(acm, 4096, &ok);
    EXPECT_TRUE(acm.IsFinish());
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), src.size() * 2);

    // Header refusals: no frame sync, a reserved version, a free or bad bit
    // rate, a reserved sample rate, too short.
    const struct {
        const char* what;
        size_t at;
        uint8_t value;
    } bad[] = {{"no sync", 0, 0x00}, {"reserved version", 1, 0xEB}, {"layer 0", 1, 0xF9},
               {"free bit rate", 2, 0x04}, {"bit rate 15", 2, 0xF4}, {"rate index 3", 2, 0x9C}};
    for (const auto& c : bad) {
        std::vector<uint8_t> b = file;
        b[c.at] = c.value;
        TMemoryStream s(b);
        EXPECT_FALSE(acm.OpenMp3(&s, false, 0, 0, 0)) << c.what;
        EXPECT_FALSE(acm.IsOpen());
    }
    std::vector<uint8_t> tiny(file.begin(), file.begin() + 128);
    TMemoryStream st(tiny);
    EXPECT_FALSE(acm.OpenMp3(&st, false, 0, 0, 0));

    // A valid first header followed by noise: decoding ends, no hang.
    std::vector<uint8_t> noise(file.begin(), file.begin() + 4);
    for (int i = 0; i < 20000; ++i) noise.push_back(uint8_t(i * 2654435761u >> 24));
    TMemoryStream sn(noise);
    if (acm.OpenMp3(&sn, false, 0, 0, 0)) {
        DecodeAll(acm, 4096, &ok);
        EXPECT_TRUE(acm.IsFinish());
        EXPECT_LE(acm.GetConvSize(), acm.GetSize());
    }
}

TEST(AcmWave, AbsurdFormatsAreRefused) {
    auto fmtWith = [](uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits) {
        std::vector<uint8_t> f;
        Add16(f, tag);
        Add16(f, channels);
        Add32(f, rate);
        Add32(f, avg);
        Add16(f, align);
        Add16(f, bits);
        Add16(f, 0);
        std::vector<uint8_t> c;
        AddChunk(c, "fmt ", f);
        AddChunk(c, "data", std::vector<uint8_t>(4096, 0x5A));
        return Riff(c);
    };
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"no channels", fmtWith(1, 0, 8000, 16000, 2, 16)},
        {"300 channels", fmtWith(1, 300, 8000, 0, 600, 16)},
        {"rate 0", fmtWith(1, 1, 0, 0, 2, 16)},
        {"rate 4 GHz", fmtWith(1, 1, 0xFFFFFFFF, 0, 2, 16)},
        {"PCM block align wrong", fmtWith(1, 2, 8000, 32000, 3, 16)},
        {"PCM 12 bits", fmtWith(1, 1, 8000, 16000, 2, 12)},
        {"MS-ADPCM block align 0", fmtWith(2, 1, 8000, 4000, 0, 4)},
        {"MS-ADPCM block smaller than its header", fmtWith(2, 2, 8000, 4000, 10, 4)},
        {"unknown tag", fmtWith(0x1234, 1, 8000, 4000, 1, 4)},
        {"MPEG without a byte rate", fmtWith(0x55, 1, 8000, 0, 1, 0)},
    };
    for (const auto& c : cases) {
        TMemoryStream s(c.file);
        TNxAcm acm;
        EXPECT_FALSE(acm.OpenWave(&s, false, 0, 0, 0)) << c.what;
        EXPECT_FALSE(acm.IsOpen()) << c.what;
    }
    // Wanted values the output cannot take.
    TMemoryStream s(PcmWave(1, 8000, 16, std::vector<uint8_t>(100)));
    TNxAcm acm;
    EXPECT_FALSE(acm.OpenWave(&s, false, 3, 0, 0));
    EXPECT_FALSE(acm.OpenWave(&s, false, 0, 12, 0));
    EXPECT_FALSE(acm.OpenWave(nullptr, false, 0, 0, 0));
}

TEST(AcmWave, GarbageAdpcmBlocksDoNotCrash) {
    // A valid MS-ADPCM header over noise: every block decodes to something
    // or the conversion fails; either way it ends within the expected size.
    const std::vector<int16_t> src = Chord(8000, 1, 8000);
    std::vector<uint8_t> file = NxEncodeSoundFile(src.data(), src.size(), 1, 8000, sfkWaveMsAdpcm);
    ASSERT_FALSE(file.empty());
    TMemoryStream probe(file);
    uint8_t fmt[kWaveFormatArea];
    uint32_t size = 0, offset = 0;
    ASSERT_TRUE(WaveHeaderAnalysis(probe, fmt, sizeof fmt, size, offset));
    for (size_t i = offset; i < file.size(); ++i) file[i] = uint8_t((i * 2654435761u) >> 13);
    TMemoryStream s(file);
    TNxAcm acm;
    ASSERT_TRUE(acm.OpenWave(&s, false, 0, 0, 0));
    DecodeAll(acm);
    EXPECT_TRUE(acm.IsFinish());
    EXPECT_LE(acm.GetConvSize(), acm.GetSize());
}
