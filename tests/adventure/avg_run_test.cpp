// The story through the real program: `--scene` with scenes of the test's
// own (compiled with alscript into the game folder's "Script_pak"),
// headless on the virtual clock, driven by input scripts. What the story
// did is read back from the system save the program writes (alsave dump)
// and from its captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/pictures.h"

namespace fs = std::filesystem;

namespace {

// Script 1: "run" shows an event picture (picture flag 0), types a line,
// waits for a click (system flag 3 afterwards), offers a choice (system
// flag 10 + the answer) and ends; "quit" waits at a line for the exit
// confirmation.
constexpr const char* kScenes = R"(script 1
scene run
    bgcommit 500, 0
    textspeed 100
    text "ゆっくり書かれる言葉です。"
    click
    set sf3 = 1
    choice "右へ", "左へ", "", ""
    set v0 = _
    setsysflag v0 + 10, 1
    text "選んだ。"
    click
    end
scene quit
    textspeed 0
    set sf4 = 1
    text "ここで待つ。"
    click
    set sf5 = 1
    end
)";

class AvgRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!altest::GameIsBuilt()) GTEST_SKIP() << "the game is not built";
        const fs::path alscript = altest::BuiltTool("alscript");
        if (!fs::exists(alscript)) GTEST_SKIP() << "alscript is not built";
        ASSERT_TRUE(game.AddProgram());
        ASSERT_TRUE(game.AddDataSet());
        // The stage's picture packs.
        const fs::path built = altest::BuiltGameDir();
        for (const char* n : {"EvBG.pak", "EvCG.pak"})
            if (fs::exists(built / n) && !fs::exists(dir / n)) fs::create_symlink(built / n, dir / n);
        altest::WriteText(dir / "scenes.als", kScenes);
        const altest::TRunResult r = altest::RunProcess(
            {alscript.string(), "compile", (dir / "scenes.als").string(), "-o", (dir / "Script_pak").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    altest::TRunResult Play(const std::string& scene, const std::string& script, int runTicks) {
        std::vector<std::string> args = altest::HarnessArgs(game.WriteInput(script), runTicks);
        args.insert(args.end(), {"--scene", scene});
        const altest::TRunResult r = game.Run(args);
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        return r;
    }

    // The system save as alsave prints it.
    std::string DumpSave() {
        const fs::path alsave = altest::BuiltTool("alsave");
        if (!fs::exists(alsave)) return "alsave is not built";
        const altest::TRunResult r = altest::RunProcess({alsave.string(), "dump", (dir / "ALSys.sav").string()});
        return r.status == 0 ? r.out : "refused: " + r.err;
    }

    altest::TGameFolder game{"al_story"};
    fs::path dir = game.Path();
};

TEST_F(AvgRun, UnknownSceneEndsAtOnceWithStatus2) {
    const altest::TRunResult r = game.Run({"--headless", "--virtual-clock", "--scene", "nosuch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown scene \"nosuch\""), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "ALSys.sav"));
}

// A line types, a click advances, the choice is answered with the keys, the
// story ends and the title follows; the system save keeps the event
// picture's flag, the flags the story set and the lines it showed.
TEST_F(AvgRun, SceneTypesAdvancesOnAClickAndTakesAChoiceByKeyboard) {
    const altest::TRunResult r = Play("run",
                                      "100 capture typing.png\n"
                                      "200 capture typed.png\n"
                                      "210 click 320 240\n"  // ends the click wait
                                      "300 key Down\n"
                                      "301 key Down\n"  // the second answer
                                      "310 key Return\n"
                                      "400 click 320 240\n"  // the story ends: the title
                                      "700 capture title.png\n",
                                      800);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string dump = DumpSave();
    EXPECT_NE(dump.find("\"picture_flags\": [0]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"story_flags\": [3, 11]"), std::string::npos) << dump;
    // Two lines of script 1 were shown, texts 1 and 4 (the answers are 2 and
    // 3): one entry with two ranges (8 + 12 + 2 x 4 bytes).
    EXPECT_NE(dump.find("\"read_text\": {\"used_length\": 28, \"entry_count\": 1}"), std::string::npos) << dump;
    // The typing went on between the two captures.
    EXPECT_NE(game.Capture("typing.png").rgb, game.Capture("typed.png").rgb);
}

// Esc opens the system menu; its last button asks to quit, and yes ends the
// program before the run's last tick: the capture planned after it is
// never written, and the story's flags are saved on the way out.
TEST_F(AvgRun, EscOpensTheMenuAndTheExitConfirmationLeaves) {
    const altest::TRunResult r = Play("quit",
                                      "150 key Escape\n"
                                      "180 capture menu.png\n"
                                      "190 key Up\n"      // focus from none to the last button
                                      "200 key Return\n"  // the exit confirmation
                                      "230 capture exit.png\n"
                                      "240 click 317 255\n"  // yes
                                      "1500 capture late.png\n",
                                      2000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(game.Capture("menu.png").Empty());
    EXPECT_FALSE(fs::exists(dir / "caps" / "late.png"));
    const std::string dump = DumpSave();
    EXPECT_NE(dump.find("\"story_flags\": [4]"), std::string::npos) << dump;
}

// A game controller plugged in: its A button ends the click wait, the
// scene runs to its end and the title follows.
TEST_F(AvgRun, ControllerAdvancesTheStory) {
    const altest::TRunResult r = Play("quit",
                                      "100 pad attach\n"
                                      "150 paddown 18\n"  // A (south)
                                      "152 padup 18\n"
                                      "400 quit\n",
                                      600);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string dump = DumpSave();
    EXPECT_NE(dump.find("\"story_flags\": [4, 5]"), std::string::npos) << dump;
}

}  // namespace
