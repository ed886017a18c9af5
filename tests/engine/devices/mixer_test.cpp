// Mixer voices on their own: position events at exact frames whatever the
// render block size, across a loop's wrap and at another frequency.
#include "sound_fixture.h"

namespace {

struct Case {
    uint32_t rate;       // the voice's own rate (44100 = no resampling)
    int block;           // frames per Render call
    uint32_t eventFrame; // where the event lies
    int expectBlock;     // index of the Render call that must signal it
};

TEST(MixerEvents, FireInTheRenderThatStartsTheirFrame) {
    const Case cases[] = {
        {44100, 512, 0, 0},      {44100, 512, 511, 0},   {44100, 512, 512, 1},
        {44100, 100, 1000, 10},  {44100, 1470, 2940, 2}, {22050, 100, 100, 2},  // half speed: frame 100 at output 200
        {88200, 100, 399, 1},    {88200, 100, 400, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.block << " " << c.eventFrame);
        auto mixer = TNxMixer::New(false);
        TNxBufferDesc d;
        d.samplesPerSec = c.rate;
        d.length = 4 * 8000;
        auto v = mixer->CreateBuffer(d);
        ASSERT_NE(v, nullptr);
        auto events = std::make_shared<TNxSoundEvents>(2);
        ASSERT_TRUE(v->SetNotificationPositions(events, {{c.eventFrame * 4, 1}, {kNxNotifyStop, 0}}));
        ASSERT_TRUE(v->Play(false));
        std::vector<int16_t> out(size_t(c.block) * 2);
        int fired = -1;
        for (int call = 0; call < 40 && fired < 0; ++call) {
            mixer->Render(out.data(), c.block);
            if (events->Wait(0) == 1) fired = call;
            events->Done();
        }
        EXPECT_EQ(fired, c.expectBlock);
    }
}

TEST(MixerEvents, LoopingVoiceSignalsStartAgainAfterTheWrapAndStopOnlyWhenStopped) {
    auto mixer = TNxMixer::New(false);
    TNxBufferDesc d;
    d.length = 4 * 1000;
    auto v = mixer->CreateBuffer(d);
    auto events = std::make_shared<TNxSoundEvents>(2);
    ASSERT_TRUE(v->SetNotificationPositions(events, {{0, 1}, {kNxNotifyStop, 0}}));
    EXPECT_FALSE(v->SetNotificationPositions(events, {{4000, 1}}));  // outside the buffer
    ASSERT_TRUE(v->Play(true));
    EXPECT_FALSE(v->SetNotificationPositions(events, {{0, 1}}));  // not while playing
    std::vector<int16_t> out(600 * 2);
    int starts = 0;
    for (int call = 0; call < 10; ++call) {  // 6000 frames: six passes
        mixer->Render(out.data(), 600);
        for (int e; (e = events->Wait(0)) >= 0; events->Done()) {
            EXPECT_EQ(e, 1);
            ++starts;
        }
    }
    EXPECT_EQ(starts, 6);
    EXPECT_TRUE(v->IsPlaying());
    v->Stop();
    EXPECT_EQ(events->Wait(0), 0);
    events->Done();
    v->Stop();  // already stopped: no second stop event
    EXPECT_EQ(events->Wait(0), -1);
}

TEST(MixerBuffers, DescriptionsOutsideTheRulesAreRefused) {
    auto mixer = TNxMixer::New(false);
    TNxBufferDesc d;
    d.length = 3;
    EXPECT_EQ(mixer->CreateBuffer(d), nullptr);
    d.length = 400;
    d.samplesPerSec = 99;
    EXPECT_EQ(mixer->CreateBuffer(d), nullptr);
    d.samplesPerSec = 44100;
    d.channels = 3;
    EXPECT_EQ(mixer->CreateBuffer(d), nullptr);
    d.channels = 1;
    auto v = mixer->CreateBuffer(d);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->SetFrequency(50));  // no frequency control asked for
    EXPECT_FALSE(v->Set3DPosition({1, 0, 0}));
    EXPECT_FALSE(v->Write(400, "x", 1));
    EXPECT_EQ(mixer->VoiceCount(), 1);
    v.reset();
    EXPECT_EQ(mixer->VoiceCount(), 0);
}

}  // namespace
