// The configuration menu through the real program: headless, on the virtual
// clock, driven by an input script, with the generated data set and a title
// theme of one constant level, so that the recorded mix (--audio-out) shows
// the music volume exactly. The menu's main state is compared with a
// checked-in picture (tests/menus/golden/; AL_UPDATE_GOLDEN=1 rewrites it),
// and the settings file the program leaves is read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"
#include "persist/settings.h"
#include "tests/engine/devices/sound_fixture.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/pictures.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(AL_SOURCE_DIR) / "tests" / "menus" / "golden";
constexpr int W = 640, H = 480;
constexpr int16_t kThemeLevel = 10000;

// The music at a user volume, as the volume law makes it.
double MusicLevel(int percent) { return kThemeLevel * std::pow(10.0, (40.0 * percent - 4000) / 2000.0); }

class ConfigRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!altest::GameIsBuilt()) GTEST_SKIP() << "the game is not built";
        ASSERT_TRUE(game.AddProgram());
        // The title theme: one level, looping, in a music folder of the run's
        // own that links the other tracks of the data set.
        ASSERT_TRUE(altest::WriteBytes(game / "BGM" / "Track14.bgm", soundtest::LevelWave(kThemeLevel, 44100)));
        for (const fs::directory_entry& e : fs::directory_iterator(altest::BuiltGameDir() / "BGM"))
            if (e.path().filename() != "Track14.bgm") fs::create_symlink(e.path(), game / "BGM" / e.path().filename());
        ASSERT_TRUE(game.AddDataSet());
    }

    // Compares a capture with its golden picture outside the rectangle
    // skip (where the pointer is drawn).
    void ExpectGolden(const std::string& name, int skipX, int skipY) {
        const altest::TCapture cap = game.Capture(name);
        ASSERT_FALSE(cap.Empty()) << name << " was not captured";
        ASSERT_EQ(cap.w, W);
        ASSERT_EQ(cap.h, H);
        const std::string differs = altest::CompareGolden(cap, kGolden / name, altest::TSkipRect{skipX, skipY, 32, 32});
        if (!differs.empty()) game.Keep();
        EXPECT_EQ(differs, "") << "(the run is kept in " << game.Str() << ")";
    }

    altest::TGameFolder game{"al_config_run"};
};

// Title -> configuration: the music volume lowered on its slider is heard
// at once, the text speed and the window mode change, the controller's east
// button closes the menu; after quitting the settings file holds it all.
TEST_F(ConfigRun, ChangesAreHeardAtOnceAndKeptAfterQuitting) {
    const fs::path out = game / "out.wav";
    const altest::TRunResult r = game.Run([&] {
        std::vector<std::string> args =
            altest::HarnessArgs(game.WriteInput("150 click 60 322\n"  // BtnConfig
                                                "190 move 600 470\n"
                                                "200 capture config.png\n"
                                                "240 click 156 81\n"   // BGMVSlider at x 26: 20
                                                "280 click 188 257\n"  // SpeedSlider at x 58: 50
                                                "285 click 248 171\n"  // DispWindowBtn
                                                "300 pad attach\n"
                                                "305 paddown 23\n"  // east: close
                                                "306 padup 23\n"
                                                "400 quit\n"),
                                1200);
        args.insert(args.end(), {"--audio-out", out.string()});
        return args;
    }());
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;

    ExpectGolden("config.png", 600, 470);

    const std::vector<int16_t> rec = soundtest::ReadWaveSamples(out.string());
    ASSERT_GE(rec.size(), size_t(300 * 1470 * 2));
    auto at = [&](int tick) { return rec[(size_t(tick) * 1470 + 700) * 2]; };
    // Well away from every click sound: the theme at 70 %, then at 20 %.
    EXPECT_NEAR(at(230), MusicLevel(70), 3);
    EXPECT_NEAR(at(270), MusicLevel(20), 3);

    const std::string ini = altest::ReadText(game / "AL.ini");
    for (const char* line : {"VolumeBGM=20", "UserTextSpeed=50", "WindowMode=ON", "VolumeVoice=100"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    // The judgement keys were not touched, so they are not written.
    EXPECT_EQ(ini.find("MusicOffsetMs"), std::string::npos) << ini;
}

// The judgement keys, changed on the menu, are written when it closes
// (here by Escape) and read back at the next start.
TEST_F(ConfigRun, JudgementChangedOnTheMenuIsWrittenWhenItCloses) {
    const altest::TRunResult r = game.Run(altest::HarnessArgs(game.WriteInput("150 click 60 322\n"   // BtnConfig
                                                                              "200 click 468 312\n"  // JudgeEventON
                                                                              "210 click 432 335\n"  // OffsetBtnL
                                                                              "215 click 432 335\n"
                                                                              "230 key Escape\n"
                                                                              "300 quit\n"),
                                                              800));
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    TStartupSettings back;
    ASSERT_TRUE(LoadStartupSettings((game / "AL.ini").string(), back));
    EXPECT_TRUE(back.MusicJudgeByEvent);
    EXPECT_EQ(back.MusicOffsetMs, -10);
}

}  // namespace
