// Saving during the story and loading from the title, through the real
// program: a scene waits at a line, the system menu's save button opens the
// save menu over the story, the third row is saved; a fresh start of the
// program loads that row from the title, and the story is back on the same
// page.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/game_run.h"
#include "tests/support/pictures.h"

namespace fs = std::filesystem;

namespace {

// The text area of the message window.
bool SameText(const altest::TCapture& a, const altest::TCapture& b) {
    for (int y = 330; y < 420; ++y)
        for (int x = 55; x < 560; ++x)
            if (a.At(x, y) != b.At(x, y)) return false;
    return true;
}

TEST(StorySaveRun, SavedInTheStoryLoadedFromTheTitleResumesOnThePage) {
    if (!altest::GameIsBuilt()) GTEST_SKIP() << "the game is not built";
    const fs::path alsave = altest::BuiltTool("alsave");
    if (!fs::exists(alsave)) GTEST_SKIP() << "alsave is not built";
    altest::TGameFolder game("al_story_save");
    ASSERT_TRUE(game.AddProgram());
    ASSERT_TRUE(game.AddStory());

    // Enter shows the rest of the line being typed; Esc opens the system
    // menu; its save button (tag 4), the third row, the save menu's save
    // button.
    std::vector<std::string> args = {"--scene", "cap_exit"};
    for (const std::string& a : altest::HarnessArgs(game.WriteInput("85 key Enter\n"
                                                                    "95 capture before.png\n"
                                                                    "100 key Escape\n"
                                                                    "130 click 320 240\n"
                                                                    "170 click 300 156\n"
                                                                    "200 click 340 345\n"),
                                                    260))
        args.push_back(a);
    altest::TRunResult r = game.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(game / "AL02.sav")) << "the third row is slot 2";
    r = altest::RunProcess({alsave.string(), "dump", (game / "AL02.sav").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"scene_name\": \"cap_exit\""), std::string::npos) << r.out;

    // A fresh start: the title's load button, the third row, load.
    r = game.Run(altest::HarnessArgs(game.WriteInput("150 click 60 80\n"
                                                     "200 click 300 156\n"
                                                     "230 click 340 345\n"
                                                     "300 move 5 200\n"
                                                     "330 capture loaded.png\n",
                                                     "load.txt"),
                                     340));
    ASSERT_EQ(r.status, 0) << r.err;
    const altest::TCapture before = game.Capture("before.png"), loaded = game.Capture("loaded.png");
    ASSERT_FALSE(before.Empty());
    ASSERT_FALSE(loaded.Empty());
    if (!SameText(before, loaded)) game.Keep();
    EXPECT_TRUE(SameText(before, loaded)) << "the loaded story shows another page (kept in " << game.Str() << ")";
}

}  // namespace
