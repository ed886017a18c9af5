// The main window's sound channels on a device with the null output: music
// slots and cross-fades, placed voices and effects, the looping effect, rain,
// the system sound, volumes, scales and the per-frame ramps.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/sound_channels.h"
#include "engine/archive/file_man.h"
#include "engine/util/critical_section.h"
#include "tests/engine/devices/sound_fixture.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using namespace soundtest;

// An ".adp" file of samples mono samples.
std::vector<uint8_t> Adp(uint32_t samples) {
    // Header: the magic bytes, the sample count, the rate 22050 and one channel, followed by half
    // a byte of data per sample.
    std::vector<uint8_t> a{'A', 'D', 'P', '1'};
    Put32(a, samples);
    Put32(a, 22050);
    Put32(a, 1);
    a.resize(16 + samples / 2, 0x17);
    return a;
}

using altest::WriteBytes;

class Channels : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // Each test uses a directory named after itself, emptied first, so that files left by one
        // test never reach another.
        dir_ = fs::path(TempPath("")) / ("ch_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        WriteBytes(dir_ / "BGM" / "Track01.bgm", LevelWave(10000, 44100 * 3));
        WriteBytes(dir_ / "BGM" / "Track02.bgm", LevelWave(4000, 44100 * 3));
        // Track03 is short, so it has ended by the time 40 frames have run.
        WriteBytes(dir_ / "BGM" / "Track03.bgm", LevelWave(4000, 4410));
        WriteBytes(dir_ / "data" / "v1.wav", LevelWave(8000, 44100));
        WriteBytes(dir_ / "data" / "v2.wav", LevelWave(8000, 44100));
        WriteBytes(dir_ / "data" / "rain01L.adp", Adp(22050));
        WriteBytes(dir_ / "data" / "rain01R.adp", Adp(22050));
        // Rain 1 has no right side, which lets a test check that a half pair is refused.
        WriteBytes(dir_ / "data" / "rain02L.adp", Adp(22050));  // no right side
        WriteBytes(dir_ / "data" / "click.adp", Adp(2205));
        data_.InitDir((dir_ / "data").string());
        music_.InitDir((dir_ / "BGM").string());
        ch_.SetDevice(device_.get());
        ch_.SetFileManagers(&data_, &music_);
        // The silent buffer is one of the two buffers the tests count before any sound plays.
        ASSERT_TRUE(ch_.CreateSilentBuffer());
    }
    void TearDown() override {
        ch_.ReleaseAll();
        DeviceFixture::TearDown();
        fs::remove_all(dir_);
    }
    // One frame step: ticks of sound, then the ramps.
    void Frame(int ticks = 1) {
        // The ramps get the same tick count as the sound, so three ticks in one frame move a fade
        // three steps.
        Ticks(ticks);
        ch_.Ramp(ticks);
    }

    fs::path dir_;
    TFileMan data_, music_;
    TNxCriticalSection lock_;
    // ch_ holds a reference to lock_, so lock_ must be declared first to be built first.
    TSoundChannels ch_{lock_};
};

TEST(ChannelLaws, VolumeLawAndRaisedPositions) {
    // Percent maps to device volume: 0 or less gives -10000, 100 or more gives 0, and 50 gives
    // -2000. A position from 1 to 11 in either sign is raised to 12; 0 and values beyond 12 stay
    // as they are.
    const int law[][2] = {{-5, -10000}, {0, -10000}, {1, -3960}, {50, -2000}, {99, -40}, {100, 0}, {150, 0}};
    for (const auto& c : law) EXPECT_EQ(TSoundChannels::VolumeLaw(c[0]), c[1]) << c[0];
    const int raise[][2] = {{0, 0}, {1, 12}, {5, 12}, {11, 12}, {12, 12}, {40, 40}, {-3, -12}, {-12, -12}, {-13, -13}};
    for (const auto& c : raise) EXPECT_EQ(TSoundChannels::RaisePosition(c[0]), c[1]) << c[0];
}

TEST_F(Channels, SameTrackAndLoopFlagDoesNotRestartEvenWhenEnded) {
    // Requesting the same track with the same loop flag keeps the same stream, even after it has
    // ended.
    ASSERT_TRUE(ch_.PlayBgm(3, false, false));
    TDSoundStream* s = ch_.BgmStream(0);
    ASSERT_NE(s, nullptr);
    Frame(40);
    EXPECT_FALSE(ch_.IsBgmPlaying());
    EXPECT_TRUE(ch_.PlayBgm(3, false, false));
    EXPECT_EQ(ch_.BgmStream(0), s);
    EXPECT_FALSE(ch_.IsBgmPlaying());
    EXPECT_EQ(ch_.BgmTrack(), 3);
    // Another loop flag is another request.
    EXPECT_TRUE(ch_.PlayBgm(3, true, false));
    EXPECT_TRUE(ch_.IsBgmPlaying());
}

TEST_F(Channels, MissingTrackLeavesTheMusicEmpty) {
    ASSERT_TRUE(ch_.PlayBgm(1, true, false));
    EXPECT_FALSE(ch_.PlayBgm(9, true, false));
    // A track that cannot be loaded leaves no track, and the old one has already stopped without a
    // fade.
    EXPECT_EQ(ch_.BgmTrack(), 0);
    EXPECT_FALSE(ch_.IsBgmPlaying());
    EXPECT_FALSE(ch_.BgmFading());  // no fade asked: the old track stopped at once
    EXPECT_EQ(device_->BufferCount(), 2);  // primary and the silent buffer
}

TEST_F(Channels, CrossFadeRampsTheOldSlotOutAndFreesIt) {
    ASSERT_TRUE(ch_.PlayBgm(1, true, false));
    EXPECT_EQ(ch_.BgmVolumePercent(), 70);
    Frame(10);
    ASSERT_TRUE(ch_.PlayBgm(2, true, true));
    EXPECT_TRUE(ch_.BgmFading());
    EXPECT_EQ(ch_.BgmFadingPercent(), 70);
    EXPECT_EQ(ch_.BgmVolumePercent(), 70);  // the new track starts at its target
    Frame(1);
    // The fading slot loses 2 percent per tick: 70 gives 68, then three ticks give 62, and 31 more
    // ticks reach 0 and free its buffer.
    EXPECT_EQ(ch_.BgmFadingPercent(), 68);
    Frame(3);  // three ticks in one frame: a step of 6
    EXPECT_EQ(ch_.BgmFadingPercent(), 62);
    for (int i = 0; i < 31; ++i) Frame(1);
    EXPECT_FALSE(ch_.BgmFading());
    EXPECT_EQ(device_->BufferCount(), 3);  // primary, silent buffer, the new track
    EXPECT_EQ(ch_.BgmTrack(), 2);
}

TEST_F(Channels, SecondChangeWithinAFadeCutsTheFadingSlot) {
    ASSERT_TRUE(ch_.PlayBgm(1, true, false));
    ASSERT_TRUE(ch_.PlayBgm(2, true, true));
    TDSoundStream* second = ch_.BgmStream(1);
    Frame(5);
    // Track 1 is cut, track 2 becomes the fading slot at its own 70, and track 3 is current. The
    // four buffers are the primary, the silent buffer and tracks 2 and 3.
    ASSERT_TRUE(ch_.PlayBgm(3, true, true));
    // Track 1 is gone; track 2 fades from its own volume; track 3 is current.
    EXPECT_EQ(ch_.BgmStream(1), second);
    EXPECT_EQ(ch_.BgmFadingPercent(), 70);
    EXPECT_EQ(ch_.BgmTrack(), 3);
    EXPECT_EQ(device_->BufferCount(), 4);
}

TEST_F(Channels, StopBgmFadesOrStopsAndPositionCountsMilliseconds) {
    ASSERT_TRUE(ch_.PlayBgm(1, true, false));
    Frame(30);
    // Thirty frames give 1000 ms. After a stop the position reads 0.
    EXPECT_EQ(ch_.BgmPositionMs(), 1000);
    ch_.StopBgm(true);
    EXPECT_EQ(ch_.BgmTrack(), 0);
    EXPECT_TRUE(ch_.BgmFading());
    EXPECT_FALSE(ch_.IsBgmPlaying());
    EXPECT_EQ(ch_.BgmPositionMs(), 0);
    ch_.SetVolumeBgm(0);
    ASSERT_TRUE(ch_.PlayBgm(1, true, false));
    // Stopping cuts the earlier fade; at volume 0 there is nothing to fade.
    ch_.StopBgm(true);
    EXPECT_FALSE(ch_.BgmFading());
    EXPECT_EQ(device_->BufferCount(), 2);
}

TEST_F(Channels, BgmVolumeSetterAndScaleRamp) {
    ASSERT_TRUE(ch_.PlayBgm(1, true, false));
    ch_.SetVolumeBgm(150);  // ignored
    EXPECT_EQ(ch_.VolumeBgm(), 70);
    ch_.SetVolumeBgm(50);
    EXPECT_EQ(ch_.BgmVolumePercent(), 50);
    EXPECT_EQ(ch_.BgmStream(0)->GetVolume(), -2000);
    // The target is 50 * 50 / 100 = 25. At 2 per tick the volume reaches 40 after 5 frames and
    // stops at 25.
    ch_.SetBgmScale(50);  // only stored; the ramp moves toward 25
    EXPECT_EQ(ch_.BgmVolumePercent(), 50);
    Frame(5);
    EXPECT_EQ(ch_.BgmVolumePercent(), 40);
    Frame(10);
    EXPECT_EQ(ch_.BgmVolumePercent(), 25);
    EXPECT_EQ(ch_.BgmStream(0)->GetVolume(), TSoundChannels::VolumeLaw(25));
}

TEST_F(Channels, PlacedVoicesUse3DAndTheRearVolume) {
    ch_.SetVolumeVoice(80);
    ch_.SetVoiceScale(50);
    // The raised position is placed at one hundredth of itself: 5 becomes 12, then 0.12, and -3
    // becomes -0.12. The volume is 80 * 50 / 100 = 40.
    ASSERT_TRUE(ch_.PlayVoice("v1.wav", &data_, 5, -3));
    auto* v3 = dynamic_cast<TDSoundBuffer3D*>(ch_.VoiceBuffer());
    ASSERT_NE(v3, nullptr);
    const TNxVector3 p = v3->PlatformBuffer()->Get3DPosition();
    EXPECT_FLOAT_EQ(p.x, 0.12f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.z, -0.12f);
    EXPECT_EQ(v3->GetVolume(), TSoundChannels::VolumeLaw(40));

    // A z of 1 or more places the voice behind and uses the rear volume, 90 here, scaled by 50 to
    // 45.
    ASSERT_TRUE(ch_.PlayVoice("v1.wav", &data_, 0, 1));  // behind: the rear volume
    EXPECT_EQ(ch_.VoiceBuffer()->GetVolume(), TSoundChannels::VolumeLaw(90 * 50 / 100));
    ch_.SetVolumeVoice(100);  // z >= 1: the voice volume does not apply
    EXPECT_EQ(ch_.VoiceBuffer()->GetVolume(), TSoundChannels::VolumeLaw(45));
    ch_.SetVolumeRear(60);
    EXPECT_EQ(ch_.VoiceBuffer()->GetVolume(), TSoundChannels::VolumeLaw(30));

    // At position (0, 0) the voice gets a plain buffer rather than a 3D one, at 100 * 50 / 100.
    ASSERT_TRUE(ch_.PlayVoice("v1.wav", &data_, 0, 0));
    EXPECT_EQ(dynamic_cast<TDSoundBuffer3D*>(ch_.VoiceBuffer()), nullptr);
    EXPECT_EQ(ch_.VoiceBuffer()->GetVolume(), TSoundChannels::VolumeLaw(50));
}

TEST_F(Channels, SameVoiceRestartsAndStopFreesIt) {
    ASSERT_TRUE(ch_.PlayVoice("v1.wav", &data_, 0, 0));
    TDSoundBuffer* b = ch_.VoiceBuffer();
    Frame(10);
    // Playing the same name again reuses the buffer and rewinds it to 0.
    ASSERT_TRUE(ch_.PlayVoice("v1.wav", &data_, 0, 0));
    EXPECT_EQ(ch_.VoiceBuffer(), b);
    EXPECT_EQ(b->GetPosition(), 0u);
    EXPECT_TRUE(ch_.IsVoicePlaying());
    Frame(31);  // one second of sound has ended
    EXPECT_FALSE(ch_.IsVoicePlaying());
    ASSERT_TRUE(ch_.PlayVoice("v2.wav", &data_, 0, 0));
    EXPECT_NE(ch_.VoiceBuffer(), nullptr);
    ch_.StopVoice();
    EXPECT_EQ(ch_.VoiceBuffer(), nullptr);
    EXPECT_FALSE(ch_.PlayVoice("missing.wav", &data_, 0, 0));
    EXPECT_EQ(ch_.VoiceBuffer(), nullptr);
    EXPECT_FALSE(ch_.PlaySe("missing.wav", &data_, 3, 3));
    EXPECT_EQ(ch_.SeBuffer(), nullptr);
}

TEST_F(Channels, LoopingEffectFadesInAndOut) {
    ASSERT_TRUE(ch_.PlayLoopSe("v1.wav", &data_, true, 0, 0));
    // The loop fades in at 2 per tick: 10 frames give 20, and the volume stops at 100.
    EXPECT_EQ(ch_.LoopSeVolumePercent(), 0);
    Frame(10);
    EXPECT_EQ(ch_.LoopSeVolumePercent(), 20);
    EXPECT_TRUE(ch_.IsLoopSePlaying());
    Frame(100);
    EXPECT_EQ(ch_.LoopSeVolumePercent(), 100);
    EXPECT_TRUE(ch_.IsLoopSePlaying());  // a loop outlasts its one second
    ch_.StopLoopSe(true);
    TDSoundBuffer* b = ch_.LoopSeBuffer();
    // Replaying the same sound during its fade-out cancels the fade and keeps the buffer.
    ASSERT_TRUE(ch_.PlayLoopSe("v1.wav", &data_, false, 0, 0));  // same sound: the fade is called off
    EXPECT_EQ(ch_.LoopSeBuffer(), b);
    ch_.StopLoopSe(true);
    // Falling from 100 at 2 per tick gives 2 after 49 ticks; the 50th tick reaches 0 and frees the
    // buffer.
    Frame(49);
    EXPECT_EQ(ch_.LoopSeVolumePercent(), 2);
    EXPECT_NE(ch_.LoopSeBuffer(), nullptr);
    Frame(1);
    EXPECT_EQ(ch_.LoopSeBuffer(), nullptr);  // 50 ticks from 100 to 0
}

TEST_F(Channels, RainIsAPairPlacedLeftAndRight) {
    ASSERT_TRUE(ch_.PlayRain(0, true));
    EXPECT_EQ(ch_.RainNumber(), 0);
    ASSERT_NE(ch_.RainBuffer(0), nullptr);
    ASSERT_NE(ch_.RainBuffer(1), nullptr);
    // The pair sits at x -1 and x +1, both at z -1.
    const TNxVector3 l = ch_.RainBuffer(0)->PlatformBuffer()->Get3DPosition();
    const TNxVector3 r = ch_.RainBuffer(1)->PlatformBuffer()->Get3DPosition();
    EXPECT_EQ(l.x, -1.0f);
    EXPECT_EQ(l.z, -1.0f);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.z, -1.0f);
    EXPECT_TRUE(ch_.IsRainPlaying());
    Frame(50);
    EXPECT_EQ(ch_.RainVolumePercent(), 90);  // the rear volume
    ch_.StopRain(true);
    EXPECT_FALSE(ch_.IsRainPlaying());  // fading out counts as stopped
    ASSERT_TRUE(ch_.PlayRain(0, false));  // same rain: the fade is called off
    EXPECT_TRUE(ch_.IsRainPlaying());
    // A rain with one side missing is refused and leaves nothing.
    EXPECT_FALSE(ch_.PlayRain(1, false));
    EXPECT_EQ(ch_.RainBuffer(0), nullptr);
    EXPECT_EQ(ch_.RainNumber(), -1);
}

TEST_F(Channels, RainAtVolumeZeroStopsAtOnceAndFadedRainStops) {
    ASSERT_TRUE(ch_.PlayRain(0, true));
    // The rain has just started fading in at volume 0, so stopping ends it at once.
    ch_.StopRain(true);
    EXPECT_EQ(ch_.RainNumber(), -1);
    EXPECT_EQ(ch_.RainBuffer(0), nullptr);

    ASSERT_TRUE(ch_.PlayRain(0, false));
    ch_.StopRain(true);
    // Falling from the rear volume 90 at 2 per tick gives 2 after 44 ticks and frees the pair on
    // the 45th.
    Frame(44);
    EXPECT_EQ(ch_.RainVolumePercent(), 2);
    Frame(1);
    EXPECT_EQ(ch_.RainNumber(), -1);
}

TEST_F(Channels, SystemSoundUsesTheEffectVolumeWithoutScale) {
    ch_.SetSeScale(10);
    ch_.SetVolumeSe(60);
    ASSERT_TRUE(ch_.PlaySystemSound("click.adp", &data_));
    EXPECT_TRUE(ch_.IsSystemSoundPlaying());
    // click.adp lasts 2205 samples at 22050, a tenth of a second, so 4 frames end it.
    Frame(4);
    EXPECT_FALSE(ch_.IsSystemSoundPlaying());
    ASSERT_TRUE(ch_.PlaySystemSound("click.adp", &data_));  // again from the start
    EXPECT_TRUE(ch_.IsSystemSoundPlaying());
    ch_.SetVolumeSe(30);
    ch_.StopSystemSound();
    EXPECT_FALSE(ch_.IsSystemSoundPlaying());
    EXPECT_FALSE(ch_.PlaySystemSound("none.adp", &data_));
}

TEST_F(Channels, ScalesAreCheckedAndReset) {
    // These out-of-range values leave the scales at 100, and ResetScales sets every scale back to
    // 100.
    ch_.SetVoiceScale(101);
    ch_.SetRainScale(-1);
    EXPECT_EQ(ch_.VoiceScale(), 100);
    EXPECT_EQ(ch_.RainScale(), 100);
    ch_.SetLoopSeScale(30);
    ch_.SetBgmScale(0);
    ch_.ResetScales();
    EXPECT_EQ(ch_.LoopSeScale(), 100);
    EXPECT_EQ(ch_.BgmScale(), 100);
}

TEST(ChannelsWithoutDevice, EveryPlaySucceedsAndNothingHappens) {
    TNxCriticalSection lock;
    TSoundChannels ch(lock);
    int window = 0;
    TDSound disabled(&window, [] { return NewNullAudioOut(); });
    // With no device, or with this null-output device, every play reports success but nothing
    // plays. Ramps and stops then have nothing to act on.
    for (TDSound* d : {static_cast<TDSound*>(nullptr), &disabled}) {
        ch.SetDevice(d);
        TFileMan fm;
        EXPECT_TRUE(ch.PlayBgm(1, true, true));
        EXPECT_TRUE(ch.PlayVoice("x.wav", &fm, 0, 0));
        EXPECT_TRUE(ch.PlaySe("x.wav", &fm, 3, 4));
        EXPECT_TRUE(ch.PlayLoopSe("x.wav", &fm, true, 0, 0));
        EXPECT_TRUE(ch.PlayRain(2, true));
        EXPECT_TRUE(ch.PlaySystemSound("x.adp", &fm));
        EXPECT_FALSE(ch.IsBgmPlaying());
        EXPECT_FALSE(ch.IsVoicePlaying());
        EXPECT_FALSE(ch.IsRainPlaying());
        EXPECT_EQ(ch.BgmPositionMs(), 0);
        ch.Ramp(3);
        ch.StopBgm(true);
        ch.StopRain(true);
    }
}

}  // namespace
