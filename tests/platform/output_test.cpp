// The outputs: the null output's tick size and the SDL device's recording
// of exactly what its callback produced.
#include <condition_variable>
#include <mutex>

#include "platform/sdl/sdl_audio_out.h"
#include "tests/engine/devices/sound_fixture.h"

namespace {

using namespace soundtest;

// Counts frames and writes a running index into the left channel.
class TCountingSource : public TAudioSource {
public:
    // Render fills interleaved stereo frames: the left channel takes a running index that wraps at
    // 30000 (index 30001 writes 1) and the right channel stays silent. The frame count is raised
    // under the mutex only after the samples are written, so a waiter never sees frames counted
    // before they are filled.
    void Render(int16_t* out, int frames) override {
        for (int i = 0; i < frames; ++i) {
            out[i * 2] = int16_t(next_ % 30000);
            out[i * 2 + 1] = 0;
            ++next_;
        }
        std::lock_guard<std::mutex> g(m_);
        frames_ += uint64_t(frames);
        cv_.notify_all();
    }
    // Blocks until at least n frames have been rendered, or returns false after 20 seconds; the
    // predicate also covers spurious wakeups.
    bool WaitFrames(uint64_t n) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return frames_ >= n; });
    }

private:
    uint32_t next_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t frames_ = 0;
};

// The recording must hold exactly frames stereo pairs, and each left sample must match the
// source's index; only the first mismatch is reported, so one slip does not flood the log.
void ExpectRunningIndex(const std::vector<int16_t>& rec, size_t frames) {
    ASSERT_EQ(rec.size(), frames * 2);
    for (size_t i = 0; i < frames; ++i)
        if (rec[i * 2] != int16_t(i % 30000)) {
            ADD_FAILURE() << "frame " << i;
            return;
        }
}

TEST(AudioOut, NullOutputRendersOneTickPerTick) {
    const std::string path = TempPath("null_out.wav");
    auto out = NewNullAudioOut();
    ASSERT_TRUE(out->SetRecordFile(path));
    TCountingSource src;
    ASSERT_TRUE(out->Open(&src));
    out->Tick();
    out->Tick();
    // Each tick renders 1470 frames, so two ticks give 2940.
    EXPECT_EQ(out->FramesOut(), 2u * 1470);
    out->Close();
    out->Tick();  // closed: nothing more
    EXPECT_EQ(out->FramesOut(), 2u * 1470);
    ExpectRunningIndex(ReadWaveSamples(path), 2 * 1470);
    EXPECT_FALSE(NewNullAudioOut()->SetRecordFile(TempPath("no_such_dir/x/y.wav")));
}

TEST(AudioOut, SdlRecordingHoldsEveryFrameSentToTheDevice) {
    const std::string path = TempPath("sdl_out.wav");
    auto out = NewSdlAudioOut(256);
    ASSERT_TRUE(out->SetRecordFile(path));
    TCountingSource src;
    if (!out->Open(&src)) GTEST_SKIP() << out->LastError();
    EXPECT_TRUE(out->Realtime());
    EXPECT_FALSE(out->Open(&src));  // already open
    ASSERT_TRUE(src.WaitFrames(4096));
    out->Close();
    // The count is read after Close, so the file is checked against every frame the device took,
    // not only the 4096 waited for.
    const uint64_t sent = out->FramesOut();
    EXPECT_GE(sent, 4096u);
    ExpectRunningIndex(ReadWaveSamples(path), size_t(sent));
}

}  // namespace
