// A headless run of the main window on the virtual clock whose flow plays
// music and cross-fades to another track, recorded with --audio-out.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/game_form.h"
#include "app/harness.h"
#include "app/main_thread.h"
#include "tests/app/app_fixture.h"
#include "tests/engine/devices/sound_fixture.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace soundtest;

// Plays track 1, cross-fades to track 2 after 45 ticks and ends 60 ticks later.
class TMusicFlow : public TMainThread {
public:
    using TMainThread::TMainThread;

protected:
    void Execute() override {
        MainWindow.GameLock().Acquire();
        try {
            EnterInteractive();
            PlayBgm(1, true, 0);
            WaitTicks(45);
            PlayBgm(2, true, 1);
            WaitTicks(60);
        } catch (...) {
        }
        MainWindow.CloseFromGameThread();
        MainWindow.GameLock().Release();
    }

private:
    void WaitTicks(int n) {
        const int64_t until = MainWindow.TicksTotal() + n;
        MainWindow.GameLock().Release();
        while (!Terminated() && MainWindow.TicksTotal() < until) MainWindow.FrameStep();
        MainWindow.GameLock().Acquire();
        CheckTerminated();
    }
};

// Plays a one-second voice, waits for its end and notes the tick.
class TVoiceFlow : public TMainThread {
public:
    TVoiceFlow(TGameForm& f, std::atomic<int64_t>& endTick) : TMainThread(f), endTick_(endTick) {}

protected:
    void Execute() override {
        MainWindow.GameLock().Acquire();
        try {
            EnterInteractive();
            if (MainWindow.Sound().PlayVoice("voice.wav", MainWindow.DataMan(), 0, 0)) {
                WaitSoundEnd();
                endTick_.store(MainWindow.TicksTotal());
            }
        } catch (...) {
        }
        MainWindow.CloseFromGameThread();
        MainWindow.GameLock().Release();
    }

private:
    std::atomic<int64_t>& endTick_;
};

TEST(HeadlessAudio, WaitSoundEndReturnsWhenTheVoiceEnds) {
    const altest::TTempDir tmp("al_voice");
    const fs::path dir = tmp.Path();
    app_fixture::WriteWindowPictures(dir);
    altest::WriteBytes(dir / "AL_Pak" / "voice.wav", LevelWave(1000, 44100));
    std::atomic<int64_t> endTick{-1};
    TGameRun run;
    run.harness.headless = true;
    run.harness.virtualClock = true;
    run.harness.runTicks = 300;  // a safety net: the flow ends long before
    run.factory = [&endTick](TGameForm& f) { return std::make_unique<TVoiceFlow>(f, endTick); };
    ASSERT_TRUE(altest::RunGameInProcess(run, dir).started);
    // 44100 frames end in the 31st tick of 1470 frames.
    EXPECT_GE(endTick.load(), 30);
    EXPECT_LE(endTick.load(), 33);
}

TEST(HeadlessAudio, RecordingHoldsTheMusicAndItsCrossFade) {
    const altest::TTempDir tmp("al_sound");
    const fs::path dir = tmp.Path();
    app_fixture::WriteWindowPictures(dir);
    for (auto [name, level] : {std::pair{"Track01.bgm", int16_t(10000)}, std::pair{"Track02.bgm", int16_t(4000)}})
        altest::WriteBytes(dir / "BGM" / name, LevelWave(level, 44100 * 2));

    std::vector<std::string> args{"--headless", "--virtual-clock", "--audio-out", (dir / "out.wav").string()};
    THarnessOptions h;
    std::string error;
    ASSERT_TRUE(ParseHarnessOptions(args, h, error)) << error;
    EXPECT_TRUE(args.empty());
    TGameRun run;
    run.harness = h;
    run.factory = [](TGameForm& f) { return std::make_unique<TMusicFlow>(f); };
    const TGameRunResult r = altest::RunGameInProcess(run, dir);
    ASSERT_TRUE(r.started) << r.error;

    const std::vector<int16_t> rec = ReadWaveSamples((dir / "out.wav").string());
    // Exactly 1470 frames for each tick the null output saw.
    ASSERT_EQ(rec.size() % (1470 * 2), 0u);
    const size_t ticks = rec.size() / (1470 * 2);
    ASSERT_GE(ticks, 100u);
    auto at = [&](size_t tick) { return rec[(tick * 1470 + 700) * 2]; };
    const double g70 = std::pow(10.0, -1200 / 2000.0);  // 70 % by the volume law
    // Track 1 alone at 70 %.
    const int before = at(30);
    EXPECT_NEAR(before, 10000 * g70, 3);
    EXPECT_EQ(rec[(30 * 1470 + 700) * 2 + 1], before);
    // The fade: track 2 at 70 % plus track 1 going down, never up.
    size_t start = 0;
    for (size_t t = 31; t < ticks && !start; ++t)
        if (at(t) != before) start = t;
    ASSERT_GT(start, 40u);
    int last = at(start);
    EXPECT_NEAR(last, (10000 + 4000) * g70, 30);  // both at full music volume first
    for (size_t t = start; t < start + 40 && t < ticks; ++t) {
        EXPECT_LE(at(t), last) << t;
        last = at(t);
    }
    // After 35 ticks of fading only track 2 is left.
    ASSERT_GT(ticks, start + 40);
    EXPECT_NEAR(at(start + 40), 4000 * g70, 3);
}

}  // namespace
