// Streams driven tick by tick on the null output: the quarter ring, refills,
// the end of the data, looping, stopping and the play position.
#include <atomic>
#include <thread>

#include "sound_fixture.h"

namespace {

using namespace soundtest;

constexpr uint32_t kQ = 176400;  // one quarter of a 44100 Hz 16-bit stereo stream
constexpr int kFramesPerTick = 1470;

class StreamTest : public DeviceFixture {
protected:
    TDSoundStream* Open(uint32_t frames) {
        source_ = std::make_unique<TMemoryStream>(MarkedWave(frames));
        TDSoundStream* s = device_->CreateStreamFromWave(source_.get(), false, false);
        if (s) {
            s->SetOnNotify([this](TCustomDSoundBuffer*) {
                notifyThread_ = std::this_thread::get_id();
                notified_.fetch_add(1);
            });
        }
        return s;
    }
    // Frames [from, to) of the recording hold the marked data from its frame first.
    void ExpectData(const std::vector<int16_t>& rec, uint32_t from, uint32_t to, uint32_t first) {
        ASSERT_GE(rec.size(), size_t(to) * 2);
        for (uint32_t f = from; f < to; ++f) {
            const int16_t l = Mark(first + f - from);
            if (rec[f * 2] != l || rec[f * 2 + 1] != -l) {
                ADD_FAILURE() << "frame " << f << ": " << rec[f * 2] << " expected " << l;
                return;
            }
        }
    }
    void ExpectSilence(const std::vector<int16_t>& rec, uint32_t from, uint32_t to) {
        ASSERT_GE(rec.size(), size_t(to) * 2);
        for (uint32_t f = from; f < to; ++f)
            if (rec[f * 2] != 0 || rec[f * 2 + 1] != 0) {
                ADD_FAILURE() << "frame " << f << " not silent";
                return;
            }
    }

    std::unique_ptr<TMemoryStream> source_;
    std::atomic<int> notified_{0};
    std::thread::id notifyThread_;
};

TEST_F(StreamTest, RingOfFourQuartersIsRefilledAtTheQuarterBoundaries) {
    TDSoundStream* s = Open(44100 * 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Length(), 4 * kQ);
    ASSERT_TRUE(s->Play(false));
    EXPECT_EQ(s->QuarterStart(1), kQ);
    EXPECT_EQ(s->QuarterStart(2), 0u);  // filled by the event at offset 0
    Ticks(1);
    EXPECT_EQ(s->QuarterStart(2), 2 * kQ);
    // The cursor reaches 176400 bytes (44100 frames) in tick 31: quarter 3 is refilled then.
    Ticks(29);
    EXPECT_EQ(s->QuarterStart(3), 0u);
    Ticks(1);
    EXPECT_EQ(s->QuarterStart(3), 3 * kQ);
    Ticks(30);  // 352800: quarter 0 gets the fifth second
    EXPECT_EQ(s->QuarterStart(0), 4 * kQ);
    Ticks(30);  // 529200: quarter 1 gets the sixth
    EXPECT_EQ(s->QuarterStart(1), 5 * kQ);
    Ticks(30);  // wrapped to 0: quarter 2 gets the seventh
    EXPECT_EQ(s->QuarterStart(2), 6 * kQ);
    EXPECT_TRUE(s->IsPlay());
    EXPECT_EQ(notified_.load(), 0);
    // The file plays on across the wrap without a gap.
    const auto rec = Recorded();
    ExpectData(rec, 0, 121 * kFramesPerTick, 0);
}

TEST_F(StreamTest, ShortStreamEndsAtTheBoundaryOfItsLastQuarter) {
    struct Case {
        uint32_t frames;
        int stopTick;  // the tick in which the cursor passes the boundary
    } cases[] = {
        {22050, 31},   // 0.5 s: data, 0.5 s of silence, stop at 176400
        {44100, 31},   // exactly one quarter: the decoder is finished with it
        {44101, 61},   // one frame more spills into the second quarter
        {132300, 91},  // 3 s: stops at 529200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        notified_ = 0;
        TDSoundStream* s = Open(c.frames);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->Play(false));
        Ticks(c.stopTick - 1);
        EXPECT_TRUE(s->IsPlay());
        EXPECT_EQ(notified_.load(), 0);
        Ticks(1);
        EXPECT_FALSE(s->IsPlay());
        EXPECT_EQ(notified_.load(), 1);
        EXPECT_NE(notifyThread_, std::this_thread::get_id());
        Ticks(40);
        EXPECT_EQ(notified_.load(), 1);
        delete s;
    }
}

TEST_F(StreamTest, HalfSecondStreamPlaysDataThenSilence) {
    TDSoundStream* s = Open(22050);
    ASSERT_TRUE(s->Play(false));
    Ticks(40);
    const auto rec = Recorded();
    ExpectData(rec, 0, 22050, 0);
    ExpectSilence(rec, 22050, 40 * kFramesPerTick);
}

TEST_F(StreamTest, StopBeforeTheEndDoesNotNotify) {
    TDSoundStream* s = Open(22050);
    ASSERT_TRUE(s->Play(false));
    Ticks(5);
    ASSERT_TRUE(s->Stop());
    EXPECT_FALSE(s->IsPlay());
    Ticks(60);
    EXPECT_EQ(notified_.load(), 0);
    // Stopping a stopped stream changes nothing.
    EXPECT_TRUE(s->Stop());
    Ticks(5);
    EXPECT_EQ(notified_.load(), 0);
    const auto rec = Recorded();
    ExpectData(rec, 0, 5 * kFramesPerTick, 0);
    ExpectSilence(rec, 5 * kFramesPerTick, 65 * kFramesPerTick);
}

TEST_F(StreamTest, LoopingStreamRestartsAfterTheSilenceOfItsLastQuarter) {
    TDSoundStream* s = Open(66150);  // 1.5 s
    ASSERT_TRUE(s->Play(true));
    Ticks(150);  // 5 s
    EXPECT_TRUE(s->IsPlay());
    EXPECT_EQ(notified_.load(), 0);
    const auto rec = Recorded();
    ExpectData(rec, 0, 66150, 0);
    ExpectSilence(rec, 66150, 88200);
    ExpectData(rec, 88200, 154350, 0);
    ExpectSilence(rec, 154350, 176400);
    ExpectData(rec, 176400, 220500, 0);
}

TEST_F(StreamTest, PositionCountsDecodedBytesOfTheFile) {
    TDSoundStream* s = Open(44100 * 10);
    ASSERT_TRUE(s->Play(false));
    EXPECT_EQ(s->GetPosition(), 0u);
    Ticks(3);
    EXPECT_EQ(s->GetPosition(), 3u * kFramesPerTick * 4);
    s->Stop();
    // A cursor 1000 bytes into quarter 2 gives quarter start 2 + 1000.
    ASSERT_TRUE(s->PlatformBuffer()->SetCurrentPosition(2 * kQ + 1000));
    EXPECT_EQ(s->GetPosition(), s->QuarterStart(2) + 1000);
    EXPECT_EQ(s->QuarterStart(2), 2 * kQ);
}

TEST_F(StreamTest, PlayAfterStopStartsTheFileAgain) {
    TDSoundStream* s = Open(44100 * 3);
    ASSERT_TRUE(s->Play(false));
    Ticks(40);
    s->Stop();
    ASSERT_TRUE(s->Play(false));
    EXPECT_EQ(s->GetPosition(), 0u);
    EXPECT_EQ(s->QuarterStart(1), kQ);
    Ticks(35);
    const auto rec = Recorded();
    ExpectData(rec, 0, 40 * kFramesPerTick, 0);
    ExpectData(rec, 40 * kFramesPerTick, 75 * kFramesPerTick, 0);
}

TEST_F(StreamTest, RefusedFormatsAndSources) {
    // 3 channels, 24 bits, or no WAVE at all: no stream, nothing left listed.
    const int before = device_->BufferCount();
    TMemoryStream three(Wave(3, 44100, 16, std::vector<uint8_t>(600, 0)));
    TMemoryStream deep(Wave(2, 44100, 24, std::vector<uint8_t>(600, 0)));
    TMemoryStream junk(std::vector<uint8_t>(100, 7));
    EXPECT_EQ(device_->CreateStreamFromWave(&three, false, false), nullptr);
    EXPECT_EQ(device_->CreateStreamFromWave(&deep, false, false), nullptr);
    EXPECT_EQ(device_->CreateStreamFromWave(&junk, false, false), nullptr);
    EXPECT_EQ(device_->CreateStreamFromWave(nullptr, false, false), nullptr);
    EXPECT_EQ(device_->BufferCount(), before);
    // Play and Stop on a stream without a source report failure.
    TDSoundStream bare(device_.get());
    EXPECT_FALSE(bare.Play(false));
    EXPECT_FALSE(bare.Stop());
    EXPECT_EQ(bare.GetPosition(), 0u);
}

}  // namespace
