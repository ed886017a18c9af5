// The movie player on its own: a recorder stands in for the game's
// services (no sound device, so the game's clock, which the test sets, runs
// the movie), playing the generated opening movie; and the movie clock's
// rules with a sound position.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "menus/movie_unit.h"
#include "platform/input_map.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(MovieClock, FollowsTheSoundThenTheGameClockAndNeverGoesBack) {
    TMovieClock c;
    c.Start(5000);
    struct TStep {
        int64_t sound;  // -1: no sound playing
        uint32_t game;
        int64_t now;
    };
    const TStep steps[] = {
        {-1, 5000, 0},     // started, no sound yet: the game clock from 0
        {-1, 5100, 100},   //
        {40, 5133, 100},   // the sound is behind what was shown: the clock holds
        {300, 5200, 300},  // the sound leads
        {620, 5500, 620},  // the sound's own pace, whatever the game clock did
        {-1, 5600, 720},   // the sound ended: the game clock carries on from 620
        {-1, 4000, 720},   // a game clock that jumped back changes nothing
    };
    for (const TStep& s : steps) EXPECT_EQ(c.Now(s.sound, s.game), s.now) << s.game;
}

struct TMovieProbe : TScreenRecorder {
    TMovieUnit unit{TScreenContext{*this}};

    bool Start(const fs::path& file, bool panelMode) {
        if (!unit.Load(TMovieArgs{file.string(), panelMode}) || !unit.Open()) return false;
        unit.Play();
        return true;
    }
    // The game clock at ms, then one frame step.
    void At(uint32_t ms) {
        millis = ms;
        unit.Step(1);
    }
    void Key(uint16_t key) { unit.TopPanel()->CallOnKeyDown(key, 0); }
};

class MovieUnit : public ::testing::Test {
protected:
    void SetUp() override {
        movie = altest::BuiltGameDir() / "ALOP.mpg";
        if (!fs::exists(movie)) GTEST_SKIP() << "the opening movie is not built";
    }
    fs::path movie;
};

TEST_F(MovieUnit, ThePictureIsTheOneOfTheMomentAndTheMovieEndsAfterItsLast) {
    TMovieProbe p;
    p.millis = 7000;  // the game clock need not start at 0
    ASSERT_TRUE(p.Start(movie, true));
    EXPECT_TRUE(p.unit.Playing());
    ASSERT_NE(p.unit.Picture(), nullptr);
    EXPECT_EQ(p.unit.Picture()->Width(), 640);
    EXPECT_EQ(p.unit.Picture()->Height(), 480);
    // 25 pictures a second: each stands for 40 ms from its time on the
    // movie's clock; late ones are passed over.
    p.At(7039);
    const int64_t first = p.unit.PictureMs();
    ASSERT_GE(first, 0);
    EXPECT_LT(first, 40);
    for (uint32_t t : {40u, 333u, 1000u, 1001u, 4519u}) {
        p.At(7000 + t);
        const int64_t pic = p.unit.PictureMs();
        EXPECT_LE(pic, t);
        EXPECT_GT(pic + 40, t);
        EXPECT_EQ((pic - first) % 40, 0) << t;
    }
    // Panel mode: a new picture marks the panel changed, the same one does not.
    const int64_t next = p.unit.PictureMs() + 40;
    p.unit.TopPanel()->ClrModify();
    p.At(uint32_t(7000 + next - 1));
    EXPECT_FALSE(p.unit.TopPanel()->GetModified());
    p.At(uint32_t(7000 + next));
    EXPECT_TRUE(p.unit.TopPanel()->GetModified());
    EXPECT_EQ(p.unit.PictureMs(), next);
    EXPECT_TRUE(p.Posted().empty());
    // Twelve seconds: the last picture stands for its 40 ms, then it ends.
    p.At(7000 + 11999);
    const int64_t last = p.unit.PictureMs();
    EXPECT_EQ(last, first + 299 * 40);
    p.At(uint32_t(7000 + last + 39));
    EXPECT_TRUE(p.Posted().empty());
    p.At(uint32_t(7000 + last + 40));
    EXPECT_EQ(p.Posted(), std::vector<int>{0});
    EXPECT_FALSE(p.unit.Playing());
    p.At(7000 + 13000);
    EXPECT_EQ(p.Posted(), std::vector<int>{0});
}

TEST_F(MovieUnit, AMousePressSkipsAtOnceKeysOnlyFromTwoSeconds) {
    {
        TMovieProbe p;
        ASSERT_TRUE(p.Start(movie, false));
        p.At(100);
        p.unit.TopPanel()->CallOnMouseDown(mbLeft, 0, 10, 10);
        EXPECT_EQ(p.Posted(), std::vector<int>{0});
        EXPECT_FALSE(p.unit.Playing());
    }
    TMovieProbe p;
    ASSERT_TRUE(p.Start(movie, false));
    p.At(1999);
    p.Key(vkSpace);
    p.Key(vkReturn);
    EXPECT_TRUE(p.Posted().empty());
    p.At(2000);
    p.Key(vkEscape);  // not a skip key
    p.Key(uint16_t('A'));
    EXPECT_TRUE(p.Posted().empty());
    p.Key(vkReturn);
    EXPECT_EQ(p.Posted(), std::vector<int>{0});
    p.Key(vkSpace);  // over already
    EXPECT_EQ(p.Posted(), std::vector<int>{0});
}

TEST_F(MovieUnit, DirectModeDrawsANewPictureOnceAndTheWholeOnRequest) {
    TMovieProbe p;
    ASSERT_TRUE(p.Start(movie, false));
    TNxRGBBits screen;
    screen.SetBitDepth(p.unit.Picture()->BitDepth());
    screen.SetPixFormat(p.unit.Picture()->PixFormat());
    ASSERT_TRUE(screen.Resize(640, 480));
    ASSERT_TRUE(screen.Create());
    p.At(100);
    EXPECT_TRUE(p.unit.DrawFrame(screen, false));  // the picture of 100 ms
    EXPECT_FALSE(p.unit.DrawFrame(screen, false));
    EXPECT_TRUE(p.unit.DrawFrame(screen, true));
    for (int y : {0, 200, 479})
        for (int x : {0, 320, 639}) EXPECT_EQ(screen.PGet(x, y), p.unit.Picture()->PGet(x, y)) << x << "," << y;
    // The picture never goes to the panel tree in direct mode.
    p.unit.TopPanel()->ClrModify();
    p.At(1000);
    EXPECT_FALSE(p.unit.TopPanel()->GetModified());
    EXPECT_GT(p.unit.PictureMs(), 900);
    EXPECT_TRUE(p.unit.DrawFrame(screen, false));
}

TEST(MovieUnitFiles, AMissingOrUndecodableFileIsNotOpened) {
    altest::TTempDir dir;
    altest::WriteBytes(dir / "noise.mpg", std::vector<uint8_t>(4096, 0x47));
    altest::WriteBytes(dir / "empty.mpg", {});
    for (const char* name : {"missing.mpg", "noise.mpg", "empty.mpg"}) {
        TMovieProbe p;
        ASSERT_TRUE(p.unit.Load(TMovieArgs{(dir / name).string(), false}));
        EXPECT_FALSE(p.unit.Open()) << name;
        p.unit.Play();  // nothing to play: no picture, no post
        p.At(100);
        EXPECT_FALSE(p.unit.Playing()) << name;
        EXPECT_TRUE(p.Posted().empty()) << name;
    }
}

}  // namespace
