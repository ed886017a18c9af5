// Sessions that start, stop and cross-fade streams from one thread while
// another ticks the output and a third runs the ramps, closing the device
// at pseudo-random ticks. Built with -DAL_TSAN=ON this is the race check.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/sound_channels.h"
#include "engine/archive/file_man.h"
#include "engine/util/critical_section.h"
#include "platform/sdl/sdl_audio_out.h"
#include "tests/engine/devices/sound_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace soundtest;

class SessionStress : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(TempPath("stress"));
        fs::create_directories(dir_);
        for (int t = 1; t <= 3; ++t) {
            // Short tracks so ends, refills and restarts happen often.
            const auto w = MarkedWave(uint32_t(11025 * t));
            std::ofstream(dir_ / ("Track0" + std::to_string(t) + ".bgm"), std::ios::binary)
                .write(reinterpret_cast<const char*>(w.data()), std::streamsize(w.size()));
        }
        music_.InitDir(dir_.string());
    }

    // One session: returns the ticks it ran.
    int Session(TDSound& device, uint32_t seed, bool tickByHand) {
        std::mt19937 rng(seed);
        const int closeAt = 5 + int(rng() % 90);
        TNxCriticalSection lock;
        TSoundChannels ch(lock);
        EXPECT_TRUE(device.SetEnabled(true));
        ch.SetDevice(&device);
        ch.SetFileManagers(nullptr, &music_);
        ch.CreateSilentBuffer();
        std::atomic<int> ticks{0};
        std::atomic<bool> stop{false};
        std::thread clock([&] {
            while (!stop.load()) {
                if (tickByHand) device.ClockTick();
                ticks.fetch_add(1);
                ch.Ramp(1);
                std::this_thread::yield();
            }
        });
        while (ticks.load() < closeAt) {
            const int op = int(rng() % 6);
            const int track = 1 + int(rng() % 3);
            switch (op) {
                case 0: ch.PlayBgm(track, true, true); break;
                case 1: ch.PlayBgm(track, false, true); break;
                case 2: ch.PlayBgm(track, rng() % 2 == 0, false); break;
                case 3: ch.StopBgm(rng() % 2 == 0); break;
                case 4: ch.BgmPositionMs(); break;
                default: ch.SetVolumeBgm(int(rng() % 101)); break;
            }
            std::this_thread::yield();
        }
        // Closing while the clock still runs, as the window does.
        ch.ReleaseAll();
        device.SetEnabled(false);
        stop.store(true);
        clock.join();
        return ticks.load();
    }

    fs::path dir_;
    TFileMan music_;
};

TEST_F(SessionStress, NullOutputClosingAtRandomTicks) {
    int window = 0;
    TDSound device(&window, [] { return NewNullAudioOut(); });
    for (uint32_t seed = 1; seed <= 12; ++seed) EXPECT_GT(Session(device, seed, true), 0) << seed;
}

TEST_F(SessionStress, RealTimeOutputClosingAtRandomTicks) {
    int window = 0;
    const std::string rec = TempPath("stress_sdl.wav");
    TDSound device(&window, [rec] {
        auto out = NewSdlAudioOut(256);
        out->SetRecordFile(rec);
        return out;
    });
    // The SDL dummy driver plays by the wall clock; the sessions only need it to run.
    for (uint32_t seed = 100; seed < 104; ++seed) {
        if (!device.SetEnabled(true)) GTEST_SKIP() << "no SDL audio device";
        device.SetEnabled(false);
        EXPECT_GT(Session(device, seed, false), 0) << seed;
    }
}

}  // namespace
