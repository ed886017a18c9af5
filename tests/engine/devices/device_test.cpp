// The device and whole-sound buffers: factories, format rules, silence,
// restart, pan, 3D, device format changes and release.
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/util/report.h"
#include "sound_fixture.h"

namespace {

using namespace soundtest;

// Adds nothing to DeviceFixture, so each test here starts with an enabled device that records to
// its own WAVE file.
class DeviceTest : public DeviceFixture {};

// Each case gives channels, rate, bits and byte length, and whether CreateBuffer may return a
// buffer. 4 bytes, one 16-bit stereo frame, is accepted and 3 is refused. 3 or 0 channels, a zero
// rate, 24 bits and 0x10000000 bytes are refused, while 0x0FFFFF bytes of 8-bit mono are taken.
TEST_F(DeviceTest, CreateBufferRefusesFormatsAndLengthsOutsideTheRules) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t length;
        bool ok;
    } cases[] = {
        {2, 44100, 16, 4, true},           {1, 22050, 8, 0x0FFFFFu, true},
        {3, 44100, 16, 1000, false},       {0, 44100, 16, 1000, false},
        {2, 0, 16, 1000, false},           {2, 44100, 24, 1000, false},
        {2, 44100, 16, 3, false},          {2, 44100, 16, 0x10000000u, false},
    };
    for (const Case& c : cases) {
        TDSoundBuffer* b = device_->CreateBuffer(c.channels, c.rate, c.bits, c.length, false, false, false);
        EXPECT_EQ(b != nullptr, c.ok) << c.channels << " " << c.rate << " " << c.bits << " " << c.length;
        // Refused cases return nullptr, which delete ignores.
        delete b;
    }
}

// Builds its own device instead of using the fixture, because the bit depth must be set before
// SetEnabled. CreateBufferMute(1) gives 176400 bytes at 16 bits and half that, 88200, at 8 bits.
TEST(DeviceMute, SilentBufferInTheDeviceFormat) {
    struct Case {
        uint16_t bits;
        uint32_t length;
        uint8_t fill;
    } cases[] = {{16, 176400, 0}, {8, 88200, 128}};
    for (const Case& c : cases) {
        int window = 0;
        TDSound device(&window, [] { return NewNullAudioOut(); });
        device.SetBitsPerSample(c.bits);
        ASSERT_TRUE(device.SetEnabled(true));
        TDSoundBuffer* b = device.CreateBufferMute(1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Length(), c.length);
        // Prefilled with 1, a value neither kind of silence uses, so any byte that Read leaves
        // untouched fails the count.
        std::vector<uint8_t> bytes(c.length, 1);
        ASSERT_TRUE(b->PlatformBuffer()->Read(0, bytes.data(), c.length));
        // Signed 16-bit silence is 0 and unsigned 8-bit silence is 128, so every byte must equal
        // the case's fill.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), c.fill), std::ptrdiff_t(c.length));
    }
}

TEST_F(DeviceTest, WholeSoundBufferPlaysOnceAndNotifiesAtItsEnd) {
    TMemoryStream wave(MarkedWave(3000));
    TDSoundBuffer* b = device_->CreateBufferFromWave(&wave, false, false, true);
    ASSERT_NE(b, nullptr);
    // 3000 frames of 16-bit stereo are 3000 * 4 = 12000 bytes.
    EXPECT_EQ(b->Length(), 12000u);
    // Static and playing: the handler is not taken. A non-static buffer takes it.
    TMemoryStream wave2(MarkedWave(3000));
    TDSoundBuffer* n = device_->CreateBufferFromWave(&wave2, false, false, false);
    std::atomic<int> ends{0};
    n->SetOnNotify([&](TCustomDSoundBuffer*) { ends.fetch_add(1); });
    EXPECT_TRUE(n->HasNotifyThread());
    b->SetOnNotify([&](TCustomDSoundBuffer*) { ends.fetch_add(100); });
    EXPECT_FALSE(b->HasNotifyThread());

    ASSERT_TRUE(n->Play(false));
    Ticks(2);
    EXPECT_TRUE(n->IsPlay());
    // One tick renders 1470 frames, so two ticks move the cursor 2 * 1470 * 4 = 11760 bytes.
    EXPECT_EQ(n->GetPosition(), 2u * 1470 * 4);
    Ticks(1);  // 3000 frames end inside the third tick
    EXPECT_FALSE(n->IsPlay());
    // The data ends at frame 3000, between 2940 and 4410, and notifies once. b was never played,
    // so its handler's 100 never appears.
    EXPECT_EQ(ends.load(), 1);
    // A user's stop does not notify.
    ASSERT_TRUE(n->Play(false));
    Ticks(1);
    // Stopped partway through a second play. The three further ticks reach past the data's end
    // without another notification.
    n->Stop();
    Ticks(3);
    EXPECT_EQ(ends.load(), 1);

    const auto rec = Recorded();
    // Only n was played, so the left samples of frames 0 to 2999 hold its marks alone. Frame 3000
    // comes after the first play ended and is silent.
    for (uint32_t f = 0; f < 3000; ++f) ASSERT_EQ(rec[f * 2], Mark(f)) << f;
    EXPECT_EQ(rec[3000 * 2], 0);
}

// The notification thread is a boundary: a handler that throws on every end
// is reported once, and the thread lives on to deliver the next end.
TEST_F(DeviceTest, ThrowingNotifyHandlerIsReportedOnceAndTheThreadGoesOn) {
    std::vector<std::string> reports;
    // Collects every report as context|text into a local vector.
    NxSetReportHandler([&](const std::string& c, const std::string& t) { reports.push_back(c + "|" + t); });
    TMemoryStream wave(MarkedWave(1000));
    TDSoundBuffer* b = device_->CreateBufferFromWave(&wave, false, false, false);
    ASSERT_NE(b, nullptr);
    std::atomic<int> calls{0};
    b->SetOnNotify([&](TCustomDSoundBuffer*) {
        calls.fetch_add(1);
        throw std::runtime_error("handler failed");
    });
    // 1000 frames end inside the first 1470-frame tick, so two ticks finish each round with one
    // handler call. The second round shows that the thread survived the first throw.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(b->Play(false));
        Ticks(2);
        EXPECT_FALSE(b->IsPlay());
        EXPECT_EQ(calls.load(), round);
    }
    // Cleared before the vector goes out of scope, so no later report reaches a dangling
    // reference.
    NxSetReportHandler({});
    // Two throws give a single report, tagged with the notification thread's context.
    EXPECT_EQ(reports, (std::vector<std::string>{"TDSoundThread|handler failed"}));
}

TEST_F(DeviceTest, PlayOnAPlayingBufferRestartsFromTheBeginning) {
    TMemoryStream wave(MarkedWave(44100));
    TDSoundBuffer* b = device_->CreateBufferFromWave(&wave, false, false, true);
    ASSERT_TRUE(b->Play(false));
    Ticks(5);
    // Five ticks of 1470 frames at 4 bytes each put the cursor at 29400.
    EXPECT_EQ(b->GetPosition(), 5u * 1470 * 4);
    ASSERT_TRUE(b->Play(false));
    EXPECT_EQ(b->GetPosition(), 0u);
    Ticks(1);
    const auto rec = Recorded();
    // Sample 5 * 1470 * 2 is the left channel of frame 7350, the first frame of the sixth tick,
    // which must hold the first mark again.
    EXPECT_EQ(rec[5 * 1470 * 2], Mark(0));
}

TEST_F(DeviceTest, PanAndFrequencyOnlyWhenEnabled) {
    TMemoryStream w1(MarkedWave(44100)), w2(MarkedWave(44100));
    TDSoundBuffer* plain = device_->CreateBufferFromWave(&w1, false, false, false);
    // Without the pan and frequency flags both setters fail, and the getters report 0.
    EXPECT_FALSE(plain->SetPan(5000));
    EXPECT_EQ(plain->GetPan(), 0);
    EXPECT_FALSE(plain->SetFrequency(22050));
    EXPECT_EQ(plain->GetFrequency(), 0u);

    TDSoundBuffer* b = device_->CreateBufferFromWave(&w2, true, true, false);
    ASSERT_TRUE(b->SetPan(10000));  // full right: the left side is silent
    EXPECT_EQ(b->GetPan(), 10000);
    ASSERT_TRUE(b->SetFrequency(22050));  // half speed
    ASSERT_TRUE(b->Play(false));
    Ticks(2);
    // At half speed, two ticks of 2940 output frames use 1470 source frames, which is 5880 bytes.
    EXPECT_EQ(b->GetPosition(), 1470u * 4);
    const auto rec = Recorded();
    for (uint32_t f = 0; f < 2940; ++f) {
        // The right channel carries -Mark, so with pan 10000 the left side must be exactly 0.
        ASSERT_EQ(rec[f * 2], 0) << f;
        // Frame f of the output lies halfway between source frames: interpolated.
        const int a = -Mark(f / 2), c = -Mark(f / 2 + 1);
        // Even frames take source frame f / 2 as it is, and odd frames the midpoint. For example,
        // f = 3 gives a = -Mark(1) = -2 and c = -Mark(2) = -3, so -2 + (-1) / 2 = -2, within the
        // tolerance of 1 for rounding.
        const int expected = f % 2 ? a + (c - a) / 2 : a;
        ASSERT_NEAR(rec[f * 2 + 1], expected, 1) << f;
    }
}

TEST_F(DeviceTest, VolumeAttenuatesByTheDecibelLaw) {
    TMemoryStream w(Wave(1, 44100, 16, [] {
        std::vector<uint8_t> pcm;
        for (int i = 0; i < 4410; ++i) Put16(pcm, uint16_t(int16_t(20000)));
        return pcm;
    }()));
    TDSoundBuffer* b = device_->CreateBufferFromWave(&w, false, false, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetVolume(), 0);
    // Volume is in hundredths of a decibel: -600 gives a gain of 10^(-600/2000), about 0.501, so
    // 20000 becomes about 10024.
    ASSERT_TRUE(b->SetVolume(-600));  // -6 dB
    EXPECT_EQ(b->GetVolume(), -600);
    // Accepted volumes run from -10000 to 0, and one past either end is refused.
    EXPECT_FALSE(b->SetVolume(-10001));
    EXPECT_FALSE(b->SetVolume(1));
    b->Play(false);
    Ticks(1);
    // -10000 silences the second tick, so frame 1470 records 0.
    b->SetVolume(-10000);
    Ticks(1);
    const auto rec = Recorded();
    EXPECT_NEAR(rec[0], 20000 * std::pow(10.0, -600 / 2000.0), 2);
    EXPECT_EQ(rec[0], rec[1]);  // mono on both sides
    EXPECT_EQ(rec[1470 * 2], 0);
}

TEST_F(DeviceTest, ThreeDimensionalBuffersFollowDistanceAndSide) {
    TMemoryStream w(Wave(1, 44100, 16, [] {
        std::vector<uint8_t> pcm;
        for (int i = 0; i < 44100; ++i) Put16(pcm, uint16_t(int16_t(10000)));
        return pcm;
    }()));
    TDSoundBuffer3D* b = device_->CreateBuffer3DFromWave(&w, false);
    ASSERT_NE(b, nullptr);
    // A 3D buffer comes back static and without pan control.
    EXPECT_TRUE(b->StaticFlag());
    EXPECT_FALSE(b->PanEnabled());
    // left and right are the expected levels from a constant 10000. Beyond one unit the level
    // falls as 1/distance: z = 2 gives 5000, and (-1, -1), at distance √2, keeps 7071 on the near
    // side.
    struct Case {
        float x, z;
        double left, right;
    } cases[] = {
        {0, 0, 10000, 10000},           // at the listener
        {0, -0.5f, 10000, 10000},       // inside one unit: no attenuation
        {0, 2, 5000, 5000},             // two units ahead: half
        {-1, -1, 7071, 2071},           // left behind: the rain's left channel
        {1, 0, 0, 10000},               // right at one unit
    };
    // Looping play, and each case's position holds for exactly one tick.
    b->Play(true);
    int tick = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(b->SetPosition(c.x, 0, c.z));
        Ticks(1);
        ++tick;
    }
    const auto rec = Recorded();
    for (int i = 0; i < 5; ++i) {
        // Sampled 100 frames into each tick, after the position set for it, so each tick shows one
        // case.
        const size_t f = size_t(i) * 1470 + 100;
        EXPECT_NEAR(rec[f * 2], cases[i].left, 3) << i;
        EXPECT_NEAR(rec[f * 2 + 1], cases[i].right, 3) << i;
    }
}

TEST_F(DeviceTest, PrimaryFormatAnd3DSwitch) {
    // The primary buffer exists while the device is enabled, and it is playing.
    TDSoundBuffer* primary = device_->PrimaryBuffer();
    ASSERT_NE(primary, nullptr);
    EXPECT_TRUE(primary->Primary());
    EXPECT_TRUE(device_->IsPlay());
    // Use3D can only change while the device is disabled.
    device_->SetUse3D(true);  // ignored while enabled
    EXPECT_FALSE(device_->Use3D());
    // Unlike Use3D, the channel count changes on the running primary, which keeps playing.
    device_->SetChannels(1);
    EXPECT_EQ(primary->Channels(), 1);
    EXPECT_TRUE(primary->IsPlay());
    device_->SetChannels(3);  // ignored
    EXPECT_EQ(device_->Channels(), 1);
    // A created secondary buffer keeps its format.
    TDSoundBuffer* b = device_->CreateBuffer(1000);
    // A secondary buffer cannot be reformatted after it is created.
    EXPECT_FALSE(b->SetFormat(2, 22050, 8));
    TDSCaps caps;
    EXPECT_TRUE(device_->GetCaps(caps));
    EXPECT_EQ(caps.dwMaxSecondarySampleRate, kNxFrequencyMax);
}

// Counts destructions, to see what the device releases.
struct CountedBuffer : TDSoundBuffer {
    // Holds a reference to the test's counter, which must outlive the device.
    CountedBuffer(TDSound* d, std::atomic<int>& n) : TDSoundBuffer(d), count(n) {}
    ~CountedBuffer() override { count.fetch_add(1); }
    std::atomic<int>& count;
};

// The test never deletes the buffers it makes with new. Disabling the device must destroy them,
// and the destructor count checks that.
TEST(DeviceRelease, DisablingDestroysEveryBufferMadeOnIt) {
    int window = 0;
    std::atomic<int> destroyed{0};
    TDSound device(&window, [] { return NewNullAudioOut(); });
    EXPECT_EQ(device.CreateBuffer(1000), nullptr);  // disabled: no mixer
    ASSERT_TRUE(device.SetEnabled(true));
    for (int i = 0; i < 3; ++i) {
        auto* b = new CountedBuffer(&device, destroyed);
        // After Create the device lists the buffer, as BufferCount shows below.
        ASSERT_TRUE(b->Create(2, 44100, 16, 4000, false, false));
    }
    TMemoryStream wave(MarkedWave(44100 * 2));
    TDSoundStream* s = device.CreateStreamFromWave(&wave, false, false);
    ASSERT_NE(s, nullptr);
    s->Play(true);
    EXPECT_EQ(device.BufferCount(), 5);  // primary, three buffers, the stream
    device.SetEnabled(false);
    // Only the three counted buffers bump the counter. The list below is emptied and the primary
    // is gone too.
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_EQ(device.BufferCount(), 0);
    EXPECT_EQ(device.PrimaryBuffer(), nullptr);
    // Without a window the device cannot be enabled.
    TDSound orphan(nullptr, [] { return NewNullAudioOut(); });
    EXPECT_FALSE(orphan.SetEnabled(true));
}

TEST_F(DeviceTest, DuplicateSharesTheSoundData) {
    TMemoryStream wave(MarkedWave(2000));
    TDSoundBuffer* b = device_->CreateBufferFromWave(&wave, false, false, false);
    // The copy has the same length as b, and its volume is set apart from b's.
    TDSoundBuffer* d = b->Duplicate();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Length(), b->Length());
    d->SetVolume(-10000);
    // Both start together, so an audible copy would add its own mark to frame 10.
    b->Play(false);
    d->Play(false);
    Ticks(1);
    const auto rec = Recorded();
    EXPECT_EQ(rec[10 * 2], Mark(10));  // the silent copy adds nothing
}

}  // namespace
