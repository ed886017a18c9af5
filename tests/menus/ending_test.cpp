// The ending on its own: a recorder stands in for the game's services (it
// keeps the draw hooks the ending sets and plays the clock's ticks due), the
// pictures are small ones written into a temporary directory, and frames are
// drawn into a picture of the screen's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"
#include "menus/ending_unit.h"
#include "platform/input_map.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCelW = 64, kCelH = 48;
constexpr uint32_t kSkyColour = 0x102040;
constexpr uint32_t kLogoColour = 0xC08020;

void Write(const fs::path& file, const altest::Bytes& b) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A plain picture of one colour: RGB, or RGBA with alpha a.
altest::Bytes Png(int w, int h, uint32_t colour, int alpha = -1) {
    const int n = alpha < 0 ? 3 : 4;
    altest::Bytes row;
    for (int x = 0; x < w; ++x) {
        row.push_back(uint8_t(colour >> 16));
        row.push_back(uint8_t(colour >> 8));
        row.push_back(uint8_t(colour));
        if (n == 4) row.push_back(uint8_t(alpha));
    }
    return altest::MakePng(w, h, 8, n == 4 ? 6 : 2, std::vector<altest::Bytes>(size_t(h), row));
}

// The ending's pictures, small: credit pages of 32x32 fully opaque.
struct TEndingFiles {
    altest::TTempDir dir{"al_ending"};
    TFileMan fm;
    TEndingFiles() {
        std::vector<uint32_t> grey(256);
        for (uint32_t i = 0; i < 256; ++i) grey[i] = i * 0x010101;
        for (int k = 1; k <= kEndingPages; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", k);
            Write(dir / name, altest::MakeBmp(8, 32, 32, std::vector<altest::Bytes>(32, altest::Bytes(32, 255)), grey));
        }
        altest::Bytes logoRow;
        for (int x = 0; x < 32; ++x) logoRow.insert(logoRow.end(), {0x20, 0x80, 0xC0});
        Write(dir / "ED_Logo.bmp", altest::MakeBmp(24, 32, 32, std::vector<altest::Bytes>(32, logoRow)));
        Write(dir / "ED_Night.png", Png(640, 8 * 480, kSkyColour));
        Write(dir / "ED_Lirelle.png", Png(3 * kCelW, 4 * kCelH, 0xF0A040, 255));
        Write(dir / "ED_Shot.png", Png(16, 8, 0xFFFFFF, 255));
        fm.InitDir(dir.Str());
    }
};

// Written once for the tests that do not change them.
TEndingFiles& SharedFiles() {
    static TEndingFiles files;
    return files;
}

struct TEndingProbe : TScreenRecorder {
    std::unique_ptr<TEndingFiles> own;
    TEndingFiles& files;
    int ticks = 0;
    TFullDraw full;
    TFrameDraw frame;
    TNxRGBBits screen;
    TEndingUnit unit{TScreenContext{*this}};

    explicit TEndingProbe(bool ownFiles = false)
        : own(ownFiles ? std::make_unique<TEndingFiles>() : nullptr), files(own ? *own : SharedFiles()) {
        data = &files.fm;
        screen.SetBitDepth(WorkBitDepth());
        screen.SetPixFormat(WorkPixFormat());
        EXPECT_TRUE(screen.Resize(640, 480) && screen.Create());
    }
    void SetFrameDrawing(TFullDraw f, TFrameDraw d) override {
        full = std::move(f);
        frame = std::move(d);
        calls.push_back(frame ? "Hooks on" : "Hooks off");
    }
    int TicksDue() override { return ticks; }

    bool Load(int type) {
        const bool ok = unit.Load(TEndingArgs{type});
        calls.clear();
        return ok;
    }
    // One drawn frame after n more ticks; true when it drew.
    bool Frame(int n = 1) {
        ticks += n;
        TNxRectSet dirty;
        if (frame) frame(screen, dirty);
        return !dirty.IsRectEmpty();
    }
    // Frames of one tick until the scene posts (at most limit).
    int RunScene(int limit = 20000) {
        const size_t before = Posted().size();
        for (int i = 1; i <= limit; ++i) {
            Frame();
            if (Posted().size() > before) return i;
        }
        return -1;
    }
    uint32_t At(int x, int y) const { return screen.PixeltoTNxRGB(screen.PGet(x, y)).ToDWORD(); }
    void Key(uint16_t key, bool down) {
        uint16_t k = key;
        if (down)
            unit.TopPanel()->CallOnKeyDown(k, 0);
        else
            unit.TopPanel()->CallOnKeyUp(k, 0);
    }
};

TEST(Ending, LoadSetsTheHooksReleaseTakesThemAwayAndBadInputFails) {
    TEndingProbe p(true);
    EXPECT_FALSE(p.unit.Load(TEndingArgs{4}));
    EXPECT_FALSE(p.unit.Load(TEndingArgs{-1}));
    EXPECT_TRUE(p.calls.empty());
    ASSERT_TRUE(p.unit.Load(TEndingArgs{0}));
    EXPECT_EQ(p.calls, (std::vector<std::string>{"Hooks on"}));
    ASSERT_NE(p.unit.TopPanel(), nullptr);
    EXPECT_EQ(p.unit.Scene(), TEndingUnit::scSky);
    EXPECT_EQ(p.unit.Phase(), TEndingUnit::phDrawing);
    p.unit.Release();
    EXPECT_EQ(p.calls.back(), "Hooks off");
    EXPECT_EQ(p.unit.TopPanel(), nullptr);
    // A credit page that is missing fails the load, named, with nothing kept.
    fs::remove(p.files.dir / "ED_Credit07.bmp");
    p.calls.clear();
    EXPECT_FALSE(p.unit.Load(TEndingArgs{0}));
    EXPECT_NE(p.unit.LoadError().find("ED_Credit07.bmp"), std::string::npos) << p.unit.LoadError();
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(p.unit.TopPanel(), nullptr);
}

TEST(Ending, SceneLengthsByTypeAndTheCarryIntoTheNextScene) {
    EXPECT_EQ(EndingSkyTicks(0), 2280);
    EXPECT_EQ(EndingSkyTicks(1), 810);
    EXPECT_EQ(EndingSkyTicks(2), 2100);
    EXPECT_EQ(EndingSkyTicks(3), 2400);
    EXPECT_EQ(EndingSkyTicks(4), -1);

    TEndingProbe p;
    ASSERT_TRUE(p.Load(1));
    // The sky lasts 810 ticks; a frame of 10 ticks overshoots it by 5.
    for (int i = 0; i < 805; ++i) p.Frame();
    EXPECT_TRUE(p.Posted().empty());
    p.Frame(10);
    EXPECT_EQ(p.Posted().size(), 1u);
    ASSERT_TRUE(p.unit.NextPage());
    EXPECT_EQ(p.unit.Scene(), TEndingUnit::scCredits);
    EXPECT_EQ(p.unit.Phase(), TEndingUnit::phWaiting);
    EXPECT_FALSE(p.unit.SceneDone());
    EXPECT_TRUE(p.Frame(3));
    EXPECT_EQ(p.unit.Phase(), TEndingUnit::phDrawing);
    EXPECT_EQ(p.unit.SceneTicks(), 8);
    // The credits end past 6060 ticks, the fade past 32; then it is over.
    EXPECT_EQ(p.RunScene(), 6060 - 8 + 1);
    ASSERT_TRUE(p.unit.NextPage());
    // The credits' last frame ran one tick past 6060: with this frame's
    // tick the fade starts at 2.
    EXPECT_EQ(p.RunScene(), 32);
    EXPECT_FALSE(p.unit.NextPage());
    EXPECT_TRUE(p.unit.Ended());
    EXPECT_FALSE(p.Frame());  // nothing is drawn any more
    EXPECT_EQ(p.Posted().size(), 3u);
}

TEST(Ending, RollPositionAndPagesAtKnownTicks) {
    const struct {
        int ticks, position, skyLevel, firstPageTop;
    } cases[] = {
        {0, 0, 128, 480},         {250, 380, 128, 100},    {3000, 4560, 128, -4080},
        {5600, 8512, 128, -8032}, {5650, 8588, 52, -8108}, {5684, 8639, 1, -8159},
        {5685, 8641, 0, -8161},   {6000, 9120, 0, -8640},  {6060, 9120, 0, -8640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(EndingRollPosition(c.ticks), c.position);
        EXPECT_EQ(EndingRollSkyLevel(c.position), c.skyLevel);
        EXPECT_EQ(EndingPageTop(0, c.position), c.firstPageTop);
    }
    EXPECT_EQ(EndingPageTop(18, 9120), 0);  // the logo fills the screen

    // Drawn: at credits tick 250 the first page's top row is at y 100 over the sky.
    TEndingProbe p;
    ASSERT_TRUE(p.Load(1));
    p.RunScene();
    p.unit.NextPage();
    p.Frame(0);  // enters the credits with the count at 0
    for (int i = 0; i < 250; ++i) p.Frame();
    EXPECT_EQ(p.unit.SceneTicks(), 250);
    EXPECT_EQ(p.At(5, 100), 0xFFFFFFu);
    EXPECT_EQ(p.At(5, 131), 0xFFFFFFu);
    EXPECT_EQ(p.At(5, 99), kSkyColour);
    EXPECT_EQ(p.At(5, 132), kSkyColour);
    // From tick 5685 on the sky is black; at 6000 the logo is at the top.
    for (int i = 250; i < 6000; ++i) p.Frame();
    EXPECT_EQ(p.At(5, 5), kLogoColour);
    EXPECT_EQ(p.At(5, 200), 0u);
}

TEST(Ending, TheFadeBlendsBlackOverTheLastFrame) {
    TEndingProbe p;
    ASSERT_TRUE(p.Load(1));
    p.RunScene();
    p.unit.NextPage();
    p.RunScene();
    p.unit.NextPage();
    EXPECT_EQ(p.At(5, 5), kLogoColour);
    p.Frame(0);
    p.Frame(8);  // the count at 9 (one carried over): level 36 of 128
    const uint32_t c = p.At(5, 5);
    EXPECT_LT(c >> 16 & 0xFF, 0xC0u);
    EXPECT_GT(c >> 16 & 0xFF, 0x40u);
    p.Frame(24);  // level 128
    EXPECT_EQ(p.At(5, 5), 0u);
}

// Skip rules: a mouse press at once; Space or Enter only once the ticks due
// seen last exceed 60; other keys never.
TEST(Ending, SkipRules) {
    const struct {
        const char* what;
        uint16_t key;  // vkNone: a mouse press
        int due;
        bool skips;
    } cases[] = {
        {"mouse at 0", vkNone, 0, true},      {"Space at 60", vkSpace, 60, false},
        {"Enter at 60", vkReturn, 60, false}, {"Space at 61", vkSpace, 61, true},
        {"Enter at 61", vkReturn, 61, true},  {"Escape at 500", vkEscape, 500, false},
        {"Z at 500", 'Z', 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEndingProbe p;
        ASSERT_TRUE(p.Load(0));
        p.Frame(c.due);
        if (c.key == vkNone)
            p.unit.TopPanel()->CallOnMouseDown(mbLeft, 0, 320, 240);
        else
            p.Key(c.key, true);
        EXPECT_EQ(p.unit.Skipping(), c.skips);
        p.Frame(0);
        EXPECT_EQ(p.Posted().size(), c.skips ? 1u : 0u);
    }
}

// Once skipped, every remaining scene is done at once: each posts at the
// next frame and the sequence ends.
TEST(Ending, ASkipRunsThroughTheRemainingScenes) {
    TEndingProbe p;
    ASSERT_TRUE(p.Load(2));
    p.Frame(100);
    p.unit.TopPanel()->CallOnMouseDown(mbLeft, 0, 10, 10);
    int pages = 0;
    do {
        p.Frame(0);
        ++pages;
        EXPECT_EQ(p.Posted().size(), size_t(pages));
    } while (p.unit.NextPage());
    EXPECT_EQ(pages, 3);
    EXPECT_TRUE(p.unit.Ended());
    // Loaded again while a scene that has posted waits for its turn (the
    // game ended there), it starts afresh.
    ASSERT_TRUE(p.Load(2));
    p.unit.TopPanel()->CallOnMouseDown(mbLeft, 0, 10, 10);
    p.Frame(0);
    ASSERT_EQ(p.Posted().size(), 1u);
    ASSERT_TRUE(p.Load(2));
    EXPECT_FALSE(p.unit.Skipping());
    p.unit.TopPanel()->CallOnMouseDown(mbLeft, 0, 10, 10);
    p.Frame(0);
    EXPECT_EQ(p.Posted().size(), 1u);
}

TEST(Ending, TheCharacterBobsAloneUntilAnArrowKeyThenFollowsTheKeys) {
    TEndingFlyer f;
    f.Reset(kCelW, kCelH);
    EXPECT_EQ(f.X(), 448 * 256);
    EXPECT_EQ(f.Y(), 96 * 256);
    // Phase 0 speeds downward by 10 a tick for 31 ticks, then phase 1.
    for (int t = 0; t < 31; ++t) f.Tick();
    EXPECT_EQ(f.Phase(), 1);
    EXPECT_EQ(f.Speed(), 310);
    EXPECT_EQ(f.Y(), 96 * 256 + 10 * 31 * 32 / 2);
    EXPECT_EQ(f.Column(), 1);
    // A whole bob comes back to where it started; every phase shows a cel
    // of the three-column sheet.
    {
        TEndingFlyer g = f;
        std::vector<int> columns;
        for (int t = 0; t < 3 * 31; ++t) {
            g.Tick();
            if (columns.empty() || columns.back() != g.Column()) columns.push_back(g.Column());
        }
        EXPECT_EQ(g.Phase(), 0);
        EXPECT_EQ(g.Y(), 96 * 256);
        EXPECT_EQ(columns, (std::vector<int>{1, 2, 1, 0}));
    }
    TEndingKeys keys;
    f.Control(keys);
    EXPECT_TRUE(f.Automatic());
    // An arrow held: manual for good, at whole pixels, 4 pixels a frame.
    keys.up = true;
    const int y = f.Y();
    f.Control(keys);
    EXPECT_FALSE(f.Automatic());
    EXPECT_EQ(f.Y(), (y / 256 - 4) * 256);
    EXPECT_EQ(f.Column(), 2);
    keys = {};
    keys.down = true;
    f.Control(keys);
    EXPECT_EQ(f.Column(), 0);
    keys = {};
    f.Control(keys);
    EXPECT_EQ(f.Column(), 1);
    const int still = f.Y();
    f.Tick();  // no more bobbing
    EXPECT_EQ(f.Y(), still);
    // Held Right stops at 640 - cel width; held Left and Right: Left first.
    keys.right = true;
    for (int i = 0; i < 100; ++i) f.Control(keys);
    EXPECT_EQ(f.X(), (640 - kCelW) * 256);
    keys.left = true;
    f.Control(keys);
    EXPECT_EQ(f.X(), (640 - kCelW - 4) * 256);
    keys = {};
    keys.up = true;
    for (int i = 0; i < 100; ++i) f.Control(keys);
    EXPECT_EQ(f.Y(), 0);
}

TEST(Ending, ShotsFireOncePerPressIntoFreeSlotsAndBombsFall) {
    TEndingFlyer f;
    f.Reset(kCelW, kCelH);
    TEndingKeys keys;
    keys.left = true;
    f.Control(keys);  // manual, at (444, 96)
    keys.left = false;
    const auto live = [](const auto& slots) {
        int n = 0;
        for (const TEndingShot& s : slots) n += s.live;
        return n;
    };
    keys.shot = true;
    f.Control(keys);
    ASSERT_EQ(live(f.Shots()), 1);
    EXPECT_EQ(f.Shots()[0].x, (444 + 56) * 256);
    EXPECT_EQ(f.Shots()[0].y, (96 + 7) * 256);
    f.Control(keys);  // held: no second shot; the first moves 12 pixels
    EXPECT_EQ(live(f.Shots()), 1);
    EXPECT_EQ(f.Shots()[0].x, (444 + 56 + 12) * 256);
    // Back at the left edge, eight presses fill the slots; a ninth is not fired.
    keys = {};
    keys.left = true;
    for (int i = 0; i < 120; ++i) f.Control(keys);
    for (int i = 0; i < 9; ++i) {
        keys.shot = false;
        f.Control(keys);
        keys.shot = true;
        f.Control(keys);
    }
    EXPECT_EQ(live(f.Shots()), 8);
    // A shot leaves the screen past x 639.
    keys = {};
    for (int i = 0; i < 60; ++i) f.Control(keys);
    EXPECT_EQ(live(f.Shots()), 0);
    // A bomb: 4 pixels right and falling 1, 2, 3 ... pixels a frame.
    keys.bomb = true;
    f.Control(keys);
    ASSERT_EQ(live(f.Bombs()), 1);
    const TEndingShot b0 = f.Bombs()[0];
    EXPECT_EQ(b0.x, 40 * 256);
    for (int i = 0; i < 3; ++i) f.Control(keys);
    EXPECT_EQ(f.Bombs()[0].x, b0.x + 12 * 256);
    EXPECT_EQ(f.Bombs()[0].y, b0.y + (1 + 2 + 3) * 256);
    EXPECT_EQ(live(f.Bombs()), 1);
}

// The unit reads the keys from its panel's key events.
TEST(Ending, ThePlayerTakesOverWithTheArrowKeysAndShoots) {
    TEndingProbe p;
    ASSERT_TRUE(p.Load(0));
    p.Frame();
    EXPECT_TRUE(p.unit.Flyer().Automatic());
    p.Key(vkRight, true);
    p.Frame();
    EXPECT_FALSE(p.unit.Flyer().Automatic());
    p.Key(vkRight, false);
    p.Key('Z', true);
    p.Frame(0);  // no ticks: nothing moves
    EXPECT_FALSE(p.unit.Flyer().Shots()[0].live);
    p.Frame();
    EXPECT_TRUE(p.unit.Flyer().Shots()[0].live);
    // Drawn in front of the sky: the shot's white.
    const TEndingShot& s = p.unit.Flyer().Shots()[0];
    EXPECT_EQ(p.At(s.x / 256 + 1, s.y / 256 + 1), 0xFFFFFFu);
}

TEST(Ending, SparklesAreBornEightATickAndDriftDownLeftForSixtyTicks) {
    TEndingSparkles s;
    s.Reset();
    TRandom rng;
    s.Birth(100 * 256, 100 * 256, rng);
    EXPECT_EQ(s.Live(), 8);
    for (int i = 0; i < 8; ++i) {
        const TEndingSparkles::TSpark& k = s.At(i);
        EXPECT_GE(k.x, 132 * 256);
        EXPECT_LT(k.x, 140 * 256);
        EXPECT_GE(k.y, 116 * 256);
        EXPECT_LT(k.y, 124 * 256);
        EXPECT_LT(k.vx, 0);  // leftward: at most 30 of the disc against the drift of 100
        EXPECT_EQ(k.life, 60);
    }
    // Over 61 ticks the ring fills and the first ones die.
    for (int t = 0; t < 61; ++t) {
        s.Move();
        s.Birth(100 * 256, 100 * 256, rng);
    }
    EXPECT_EQ(s.Live(), TEndingSparkles::kRing);
    EXPECT_EQ(s.Next(), (8 * 62) % TEndingSparkles::kRing);
    // Two units run alike: the generator starts afresh at every load.
    TEndingProbe a, b;
    ASSERT_TRUE(a.Load(0));
    ASSERT_TRUE(b.Load(0));
    for (int i = 0; i < 40; ++i) {
        a.Frame();
        b.Frame();
    }
    for (int i = 0; i < TEndingSparkles::kRing; ++i) {
        EXPECT_EQ(a.unit.Sparkles().At(i).x, b.unit.Sparkles().At(i).x);
        EXPECT_EQ(a.unit.Sparkles().At(i).vy, b.unit.Sparkles().At(i).vy);
    }
}

}  // namespace
