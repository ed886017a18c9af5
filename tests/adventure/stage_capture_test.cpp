// The story's stage as the player sees it: scenes of the sample story made
// for trying one feature each (data/scenario, "cap_*"), started with
// --scene through the real program, headless on the virtual clock, and a
// capture at a moment that shows the feature compared with its checked-in
// picture (tests/adventure/golden/; AL_UPDATE_GOLDEN=1 rewrites them after
// a deliberate change, look at them before committing).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/game_run.h"
#include "tests/support/pictures.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(AL_SOURCE_DIR) / "tests" / "adventure" / "golden";

struct TStageShot {
    const char* scene;
    const char* input;  // before the capture line
    int tick;           // of the capture
};

const TStageShot kShots[] = {
    {"cap_crossfade", "", 120},                                // the lane half-way into the river
    {"cap_three", "", 200},                                    // three characters after their slides
    {"cap_blink", "", 92},                                     // Akari with her eyes closed
    {"cap_rain", "", 120},                                     // the heaviest rain at night
    {"cap_rain_indoor", "", 150},                              // rain only outside the round window
    {"cap_snow", "", 150},                                     // snow in front of and behind Akari
    {"cap_letterbox", "", 120},                                // the bands over the lane
    {"cap_tone", "", 120},                                     // evening tones on two characters
    {"cap_sepia", "", 120},                                    // sepia with film scratches
    {"cap_event_wide", "", 120},                               // the left half of the festival street
    {"cap_map", "150 move 262 276\n", 200},                    // two destinations, the river's plate
    {"cap_exit", "100 key Escape\n130 click 350 366\n", 170},  // menu -> exit: the confirmation
};

class StageCapture : public ::testing::TestWithParam<TStageShot> {};

TEST_P(StageCapture, MatchesItsPicture) {
    const TStageShot& shot = GetParam();
    if (!altest::GameIsBuilt()) GTEST_SKIP() << "the game is not built";
    altest::TGameFolder game("al_stage_shot");
    ASSERT_TRUE(game.AddProgram());
    ASSERT_TRUE(game.AddStory()) << "the story's packs are not built";
    const std::string name = std::string(shot.scene) + ".png";
    const std::string script = std::string(shot.input) + std::to_string(shot.tick) + " capture " + name + "\n";
    std::vector<std::string> args = {"--scene", shot.scene};
    for (const std::string& a : altest::HarnessArgs(game.WriteInput(script), shot.tick + 5)) args.push_back(a);
    const altest::TRunResult r = game.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string differs = altest::CompareGolden(game.Capture(name), kGolden / name);
    if (!differs.empty()) game.Keep();
    EXPECT_EQ(differs, "") << "(the run is kept in " << game.Str() << ")";
}

INSTANTIATE_TEST_SUITE_P(Scenes, StageCapture, ::testing::ValuesIn(kShots),
                         [](const ::testing::TestParamInfo<TStageShot>& i) { return std::string(i.param.scene); });

}  // namespace
