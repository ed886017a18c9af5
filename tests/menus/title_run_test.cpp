// The title screen through the real program: headless, on the virtual
// clock, driven by input scripts, with the generated data set. The captures
// are checked at pixels the title's pictures fix (the lantern dot of a
// focused button, the amber rim of the frames), and the system save the
// program writes is read back with alsave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/archive/file_man.h"
#include "menus/title_menu.h"
#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAmberRim = 0xF0A040;  // rim of the side window and the quit confirmation
constexpr uint32_t kFocusDot = 0xFFF0C0;  // lantern dot of a focused button, at (9, 12) of its picture

using TPicture = altest::TCapture;

// Colours within a step or two of each other (alpha blending rounds).
bool Near(uint32_t a, uint32_t b) {
    for (int sh : {16, 8, 0})
        if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 3) return false;
    return true;
}

// Where a main button's focus dot lands on the screen.
int DotY(int buttonTop) { return buttonTop + 12; }
constexpr int kDotX = 30 + 9;

class TitleRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!altest::GameIsBuilt()) GTEST_SKIP() << "the game is not built";
        ASSERT_TRUE(game.AddProgram());
        ASSERT_TRUE(game.AddDataSet());
    }

    // A system save with the given story flags beside the program.
    void PrepareSave(std::initializer_list<int> flags) {
        TSystemRecord rec;
        rec.Reset();
        for (int f : flags) rec.SetStoryFlag(f, true);
        TReadMesTable readMes;
        ASSERT_TRUE(SaveSystemIn(dir.string(), rec, readMes));
    }

    // The exit status of a run, -1 when it had to be killed; its standard
    // output in out.
    int Check(const altest::TRunResult& r, const std::string& what, std::string* out = nullptr) {
        if (!r.started) ADD_FAILURE() << "cannot start " << what;
        if (r.timedOut) ADD_FAILURE() << what << " did not exit";
        if (out) *out = r.out;
        return r.status;
    }

    int Play(const std::string& script, int runTicks = 1200) {
        return Check(game.Run(altest::HarnessArgs(game.WriteInput(script), runTicks)), "the game");
    }

    // The system save as alsave prints it.
    std::string DumpSave() {
        const fs::path alsave = altest::BuiltTool("alsave");
        if (!fs::exists(alsave)) return "alsave is not built";
        std::string out;
        if (Check(altest::RunProcess({alsave.string(), "dump", (dir / "ALSys.sav").string()}), "alsave", &out) != 0)
            return "refused";
        return out;
    }

    TPicture Capture(const std::string& name) {
        TPicture pic = game.Capture(name);
        EXPECT_FALSE(pic.Empty()) << name;
        return pic;
    }

    altest::TGameFolder game{"al_title"};
    fs::path dir = game.Path();
};

// The title is up and interactive well before tick 150 (loading, then a
// 32-tick mask wipe).
TEST_F(TitleRun, MouseAndKeysMoveTheFocusAndQuitGoesThroughTheConfirmation) {
    const int status = Play(
        "150 move 60 70\n"          // over BtnLoad
        "160 capture mouse.png\n"
        "170 key Down\n"            // BtnMusic is hidden: BtnAlbum
        "180 capture down.png\n"
        "190 key Up\n"
        "191 key Up\n"
        "192 key Up\n"              // stops at BtnStart
        "200 capture up.png\n"
        "210 click 60 372\n"        // BtnExit
        "225 capture exit.png\n"
        "230 key Escape\n"          // closes the confirmation, does not quit
        "240 capture escaped.png\n"
        "250 key Return\n"          // pointer still on BtnExit: the confirmation again
        "265 rclick 20 20\n"        // a right click anywhere closes it too
        "275 capture rclick.png\n"
        "280 click 60 372\n"
        "295 click 317 255\n");     // ExitBtnYes
    EXPECT_EQ(status, 0);

    const TPicture mouse = Capture("mouse.png"), down = Capture("down.png"), up = Capture("up.png");
    ASSERT_EQ(mouse.w, 640);
    EXPECT_TRUE(Near(mouse.At(kDotX, DotY(61)), kFocusDot));
    EXPECT_FALSE(Near(mouse.At(kDotX, DotY(36)), kFocusDot));
    EXPECT_TRUE(Near(down.At(kDotX, DotY(111)), kFocusDot));
    EXPECT_FALSE(Near(down.At(kDotX, DotY(61)), kFocusDot));
    EXPECT_FALSE(Near(down.At(kDotX, DotY(136)), kFocusDot));
    EXPECT_TRUE(Near(up.At(kDotX, DotY(36)), kFocusDot));
    EXPECT_FALSE(Near(up.At(kDotX, DotY(111)), kFocusDot));

    // The confirmation's frame (208x108) is centred: its rim runs along
    // (216, 186) .. (421, 291).
    const TPicture exit = Capture("exit.png");
    EXPECT_TRUE(Near(exit.At(320, 186), kAmberRim));
    EXPECT_TRUE(Near(exit.At(216, 240), kAmberRim));
    EXPECT_FALSE(Near(exit.At(320, 184), kAmberRim));
    EXPECT_FALSE(Near(exit.At(214, 240), kAmberRim));
    EXPECT_FALSE(Near(Capture("escaped.png").At(320, 186), kAmberRim));
    EXPECT_FALSE(Near(Capture("rclick.png").At(320, 186), kAmberRim));

    // The program quit through ExitBtnYes and left an accepted system save.
    ASSERT_TRUE(fs::exists(dir / "ALSys.sav"));
    EXPECT_NE(DumpSave().find("\"kind\": \"system\""), std::string::npos);
}

// Flags 60 and 61 of a prepared save: the music-room button is shown and
// the start button opens the side window; a right click cancels it. The
// save written at quit keeps both flags.
TEST_F(TitleRun, CompletedStoryShowsMusicRoomAndSideWindow) {
    PrepareSave({60, 61});
    const int status = Play(
        "150 move 60 140\n"         // over BtnMusic
        "160 capture music.png\n"
        "170 click 60 40\n"         // BtnStart: code 3, the side window
        "205 capture side.png\n"
        "210 click 250 420\n"       // a left click beside the frame does nothing
        "225 capture side2.png\n"
        "230 rclick 250 420\n"      // a right click cancels
        "260 capture back.png\n"
        "300 quit\n");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Near(Capture("music.png").At(kDotX, DotY(136)), kFocusDot));
    // The side frame at (225, 185), 188x108.
    const TPicture side = Capture("side.png");
    EXPECT_TRUE(Near(side.At(319, 185), kAmberRim));
    EXPECT_TRUE(Near(side.At(225, 240), kAmberRim));
    EXPECT_TRUE(Near(Capture("side2.png").At(319, 185), kAmberRim));
    EXPECT_FALSE(Near(Capture("back.png").At(319, 185), kAmberRim));
    const std::string dump = DumpSave();
    EXPECT_NE(dump.find("\"story_flags\": [60, 61]"), std::string::npos) << dump;
}

// Without flag 60 the music-room row stays empty; free play left from its
// song select returns to the title, and the title stays usable.
TEST_F(TitleRun, FreePlayLeftFromItsSongSelectComesBackToTheTitle) {
    const int status = Play(
        "150 move 60 140\n"
        "160 capture nomusic.png\n"
        "400 move 60 190\n"         // the title again: BtnFreePlay
        "410 capture again.png\n"
        "420 key Return\n"          // free play
        "600 key Escape\n"          // the song select leaves
        "800 move 60 72\n"
        "810 capture third.png\n"
        "820 quit\n");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Near(Capture("nomusic.png").At(kDotX, DotY(136)), kFocusDot));
    EXPECT_TRUE(Near(Capture("again.png").At(kDotX, DotY(186)), kFocusDot));
    EXPECT_TRUE(Near(Capture("third.png").At(kDotX, DotY(61)), kFocusDot));
}

// The menu on its own, without the window: a recorder stands in for the
// game's services, and a pointer move stands in for the warp.
struct TTitleProbe : TScreenRecorder {
    std::vector<int> posts;
    std::vector<std::string> sounds;
    int wx = -1, wy = -1;
    TFileMan files;
    TTitleMenu menu{TScreenContext{*this}};
    void PlaySystemSound(const std::string& f) override { sounds.push_back(f); }
    void WarpPointer(int x, int y) override {
        wx = x;
        wy = y;
    }
    void Post(int c) override { posts.push_back(c); }
    explicit TTitleProbe(bool musicRoom) {
        SystemRecord().Reset();
        SystemRecord().SetStoryFlag(kFlagMusicRoom, musicRoom);
        // The buttons are hit where their pictures are.
        EXPECT_TRUE(files.InitPack((altest::BuiltGameDir() / "AL.pak").string()));
        data = &files;
        EXPECT_TRUE(menu.Load());
        menu.Prepare();
        menu.TopPanel()->SetActive();
    }
    ~TTitleProbe() override { SystemRecord().Reset(); }
    void Key(uint16_t k) {
        menu.TopPanel()->KeyDown(k, 0);
        if (wx >= 0) menu.TopPanel()->MouseMove(0, wx, wy);
        wx = wy = -1;
    }
};

TEST(TitleMenuKeys, FocusFollowsThePointerAndSkipsHiddenButtons) {
    struct TCase {
        bool musicRoom;
        std::vector<uint16_t> keys;
        int focus;
    };
    const TCase cases[] = {
        {false, {}, -1},
        {false, {0x28}, 0},                              // Down with no focus takes BtnStart
        {false, {0x26}, 0},                              // so does Up
        {false, {0x28, 0x28, 0x28}, 2},                  // Start, Load, Album
        {false, {0x28, 0x28, 0x28, 0x28}, 4},            // Album -> FreePlay (Music hidden)
        {true, {0x28, 0x28, 0x28, 0x28}, 3},             // Album -> Music when shown
        {false, {0x28, 0x26, 0x26}, 0},                  // Up on BtnStart stays
        {false, std::vector<uint16_t>(12, 0x28), 8},     // Down on BtnExit stays
    };
    for (const TCase& c : cases) {
        TTitleProbe p(c.musicRoom);
        for (uint16_t k : c.keys) p.Key(k);
        EXPECT_EQ(p.menu.FocusedButton(), c.focus) << c.keys.size();
        EXPECT_TRUE(p.posts.empty());
    }
}

TEST(TitleMenuKeys, EnterChoosesEscapeClosesTheConfirmation) {
    {
        TTitleProbe p(false);
        p.Key(0x0D);  // nothing focused: nothing
        EXPECT_TRUE(p.posts.empty());
        p.Key(0x28);
        p.Key(0x28);
        p.Key(0x0D);  // BtnLoad
        EXPECT_EQ(p.posts, std::vector<int>{1});
        EXPECT_EQ(p.sounds.back(), "SysSERain03.adp");
    }
    {
        TTitleProbe p(false);
        for (int i = 0; i < 9; ++i) p.Key(0x28);
        p.Key(0x20);  // Space on BtnExit: the confirmation
        TNxRGBPanel* exitWin = p.menu.Find("ExitWin");
        ASSERT_TRUE(exitWin->Visible());
        EXPECT_EQ(p.sounds.back(), "SysSEPage.adp");
        p.Key(0x28);  // other keys do nothing while it is open
        p.Key(0x1B);
        EXPECT_FALSE(exitWin->Visible());
        EXPECT_TRUE(p.posts.empty());
    }
}

TEST(TitleMenuKeys, SideWindowKeys) {
    {
        TTitleProbe p(false);
        SystemRecord().SetStoryFlag(kFlagStoryDone, true);
        p.Key(0x28);
        p.Key(0x0D);  // BtnStart with the story done: the side window
        EXPECT_EQ(p.posts, std::vector<int>{3});
        p.menu.ShowSideWin();
        p.Key(0x0D);  // no side button focused: nothing
        EXPECT_EQ(p.posts.size(), 1u);
        p.Key(0x28);  // Down with none focused: Dacapo
        EXPECT_EQ(p.menu.FocusedSideButton(), 0);
        p.Key(0x28);  // then Alfine
        EXPECT_EQ(p.menu.FocusedSideButton(), 1);
        p.Key(0x26);  // Up: Dacapo again
        EXPECT_EQ(p.menu.FocusedSideButton(), 0);
        p.Key(0x28);
        p.Key(0x20);  // Space on Alfine: second opening, the window hides
        EXPECT_EQ(p.posts.back(), 2);
        EXPECT_FALSE(p.menu.Find("SideWin")->Visible());
    }
    {
        TTitleProbe p(false);
        p.menu.ShowSideWin();
        p.Key(0x1B);  // Escape: back to the title
        EXPECT_EQ(p.posts, std::vector<int>{-1});
        EXPECT_EQ(p.sounds.back(), "SysSEPage.adp");
    }
}

}  // namespace
