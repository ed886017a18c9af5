// The alaudio tool, run as a program on files made here.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/devices/acm.h"
#include "platform/audio_codec.h"
#include "tests/engine/devices/audio_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace audio_test;

namespace {

// The path of the built alaudio tool, computed once for all tests.
const std::string kTool = altest::BuiltTool("alaudio").string();

// Each test gets a fresh temporary folder, removed when the test ends.
class AlaudioTest : public ::testing::Test {
protected:

    // Exit status; standard output and error go to out_.
    int Run(const std::string& args) {
        altest::TRunRequest job;
        // The arguments are split with SplitWords, so paths quoted by Put and Path keep their
        // blanks; the tool's path goes in front.
        job.args = altest::SplitWords(args);
        job.args.insert(job.args.begin(), kTool);
        // Merging puts error messages into out_ in the order the tool printed them.
        job.mergeErr = true;
        const altest::TRunResult r = altest::RunProcess(job);
        out_ = r.out;
        // Gives -1 when the tool could not start or was killed at RunProcess's default 60-second
        // time-out.
        return r.status;
    }
    // Writes the bytes into the test's folder and returns the path single-quoted, ready for Run.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        altest::WriteBytes(p, bytes);
        return "'" + p.string() + "'";
    }
    std::vector<uint8_t> Get(const std::string& name) {
        return altest::ReadBytes(dir_ / name);
    }
    std::string Path(const std::string& name) { return "'" + (dir_ / name).string() + "'"; }

    altest::TTempDir tmp_{"alaudio_test"};
    // Declared after tmp_, so the folder already exists when dir_ is initialised.
    fs::path dir_ = tmp_.Path();
    std::string out_;
};

// The samples of a 16-bit PCM WAVE file.
std::vector<int16_t> WaveSamples(const std::vector<uint8_t>& file, TWaveFormatEx& f) {
    TMemoryStream s(file);
    TNxAcm acm;
    // Gives no samples when the decoder cannot open the file or it is not 16-bit; f keeps whatever
    // GetFormat filled in.
    if (!acm.OpenWave(&s, false, 0, 0, 0) || !acm.GetFormat(f) || f.wBitsPerSample != 16) return {};
    return Samples16(DecodeAll(acm));
}

}  // namespace

TEST_F(AlaudioTest, AdpRoundTripStaysNearTheSource) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> src = Chord(11025, channels, 22050, 0.5);
        const std::string in = Put("in.wav", PcmWave(uint16_t(channels), 22050, 16, Bytes16(src)));
        // An encoded file needs at least 16 bytes, starting with the ADP1 tag.
        ASSERT_EQ(Run("encode-adp " + in + " " + Path("x.adp")), 0) << out_;
        const std::vector<uint8_t> adp = Get("x.adp");
        ASSERT_GE(adp.size(), 16u);
        EXPECT_EQ(std::string(adp.begin(), adp.begin() + 4), "ADP1");

        ASSERT_EQ(Run("decode " + Path("x.adp") + " " + Path("back.wav")), 0) << out_;
        TWaveFormatEx f;
        const std::vector<int16_t> back = WaveSamples(Get("back.wav"), f);
        EXPECT_EQ(f.nChannels, channels);
        EXPECT_EQ(f.nSamplesPerSec, 22050u);
        // The decoded sound may be one sample longer than the source, never shorter.
        ASSERT_GE(back.size(), src.size());
        EXPECT_LE(back.size(), src.size() + 1);
        EXPECT_LT(RmsError(src, back), 0.01);
        // Each sample within a few of the largest step the signal needs.
        int worst = 0;
        // The first 256 frames (256 × channels samples) are left out of the worst-case check.
        for (size_t i = 256 * channels; i < src.size(); ++i) worst = std::max(worst, std::abs(src[i] - back[i]));
        EXPECT_LT(worst, 2500);
    }
}

TEST_F(AlaudioTest, InfoDescribesEachKind) {
    const std::vector<int16_t> pcm = Chord(22050, 2, 22050);
    const std::string wav = Put("a.wav", PcmWave(2, 22050, 16, Bytes16(pcm)));
    ASSERT_EQ(Run("info " + wav), 0) << out_;
    EXPECT_NE(out_.find("format: WAVE PCM\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("channels: 2\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("rate: 22050\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("frames: 22050\n"), std::string::npos) << out_;
    // 22050 frames at 22050 Hz gives 1.000 s.
    EXPECT_NE(out_.find("length: 1.000 s\n"), std::string::npos) << out_;

    const std::string ms = Put("m.wav", NxEncodeSoundFile(pcm.data(), 22050, 2, 22050, sfkWaveMsAdpcm));
    ASSERT_EQ(Run("info " + ms), 0) << out_;
    EXPECT_NE(out_.find("format: WAVE MS-ADPCM\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("output: PCM 16-bit, 2 channels, 22050 Hz\n"), std::string::npos) << out_;

    const std::string mp3 = Put("j.mp3", NxEncodeSoundFile(pcm.data(), 22050, 2, 22050, sfkMp3));
    ASSERT_EQ(Run("info " + mp3), 0) << out_;
    EXPECT_NE(out_.find("format: MPEG audio\n"), std::string::npos) << out_;

    ASSERT_EQ(Run("encode-adp " + wav + " " + Path("a.adp")), 0) << out_;
    ASSERT_EQ(Run("info " + Path("a.adp")), 0) << out_;
    EXPECT_NE(out_.find("format: ADP 4-bit ADPCM\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("length: 1.000 s\n"), std::string::npos) << out_;
}

TEST_F(AlaudioTest, DecodeWritesWhatTheDecoderGives) {
    // 8-bit PCM passes through the decoder and is widened to 16 bits.
    const std::string in = Put("p8.wav", PcmWave(1, 8000, 8, {128, 255, 0, 192}));
    ASSERT_EQ(Run("decode " + in + " " + Path("p16.wav")), 0) << out_;
    TWaveFormatEx f;
    // Each 8-bit sample v becomes (v - 128) × 256: 128 gives 0, 255 gives 32512, 0 gives -32768
    // and 192 gives 16384.
    EXPECT_EQ(WaveSamples(Get("p16.wav"), f), (std::vector<int16_t>{0, 32512, -32768, 16384}));
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
}

TEST_F(AlaudioTest, BadInputAndUsageFail) {
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(out_.find("encode-adp"), std::string::npos);
    // Usage errors give status 2; unreadable or bad input gives 1.
    EXPECT_EQ(Run(""), 2);
    EXPECT_EQ(Run("info"), 2);
    EXPECT_EQ(Run("play x"), 2);

    EXPECT_EQ(Run("info " + Path("missing.wav")), 1);
    EXPECT_NE(out_.find("cannot read"), std::string::npos) << out_;
    EXPECT_EQ(Run("info " + Put("junk.bin", std::vector<uint8_t>(100, 7))), 1);
    EXPECT_NE(out_.find("not a sound file"), std::string::npos) << out_;
    std::vector<uint8_t> damaged = PcmWave(1, 8000, 16, std::vector<uint8_t>(400, 1));
    // In this file byte 16 is the size field of the format chunk; the failed decode must leave no
    // output file behind.
    damaged[16] = 12;  // a format chunk under 14 bytes
    EXPECT_EQ(Run("decode " + Put("damaged.wav", damaged) + " " + Path("o.wav")), 1);
    EXPECT_NE(out_.find("damaged or unsupported WAVE"), std::string::npos) << out_;
    EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
    // A data chunk cut off by the end of the file decodes what is there.
    std::vector<uint8_t> cut = PcmWave(1, 8000, 16, std::vector<uint8_t>(400, 1));
    // 201 bytes minus the 44-byte header leaves 157 data bytes: 78 two-byte samples and one byte
    // over, which is dropped.
    cut.resize(201);  // 78 samples and half of one more
    EXPECT_EQ(Run("decode " + Put("cut.wav", cut) + " " + Path("cut-out.wav")), 0) << out_;
    TWaveFormatEx f;
    // Every data byte is 1, so each whole sample reads 0x0101.
    EXPECT_EQ(WaveSamples(Get("cut-out.wav"), f), std::vector<int16_t>(78, 0x0101));

    // An output folder that does not exist: nothing written, status 1.
    const std::string ok = Put("ok.wav", PcmWave(1, 8000, 16, std::vector<uint8_t>(400, 1)));
    // The missing output folder is not created, and the run fails with status 1.
    EXPECT_EQ(Run("encode-adp " + ok + " " + Path("no/such/dir/x.adp")), 1);
}
