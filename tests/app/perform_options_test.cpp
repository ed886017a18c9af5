// The command line's performance and story options as the harness takes
// them out of the parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/harness.h"

// Recognised options and their values are removed from p; options it does not know, like -WINDOW,
// stay in p in order.
TEST(PerformOptions, TakenOutWithTheirValues) {
    std::vector<std::string> p = {"-WINDOW", "--song",  "AL02", "--level",       "2",
                                  "--auto",  "--event", "3",    "--perform-log", "out.jsonl"};
    THarnessOptions o;
    std::string error;
    ASSERT_TRUE(ParseHarnessOptions(p, o, error)) << error;
    EXPECT_EQ(p, std::vector<std::string>{"-WINDOW"});
    EXPECT_EQ(o.song, "AL02");
    EXPECT_EQ(o.level, 2);
    EXPECT_TRUE(o.autoPlay);
    EXPECT_EQ(o.eventNumber, 3);
    EXPECT_EQ(o.performLog, "out.jsonl");

    // With only --song given, the other fields keep their defaults: level 0, no auto play, event
    // -1.
    std::vector<std::string> plain = {"--song", "AL01"};
    THarnessOptions d;
    ASSERT_TRUE(ParseHarnessOptions(plain, d, error));
    EXPECT_EQ(d.level, 0);
    EXPECT_FALSE(d.autoPlay);
    EXPECT_EQ(d.eventNumber, -1);  // free play
}

TEST(PerformOptions, SceneIsTakenOut) {
    std::vector<std::string> p = {"--scene", "a01", "-FPS"};
    THarnessOptions o;
    std::string error;
    ASSERT_TRUE(ParseHarnessOptions(p, o, error)) << error;
    EXPECT_EQ(p, std::vector<std::string>{"-FPS"});
    EXPECT_EQ(o.scene, "a01");
}

// Each case must fail with an error message: a missing value, a malformed song name, a level
// outside 0..2 or not a whole number, event 6, options given without --song, an empty scene, or
// --scene combined with --song.
TEST(PerformOptions, MalformedOnesAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--song"},
        {"--song", "AL1"},
        {"--song", "AL01", "--level", "3"},
        {"--song", "AL01", "--level", "-1"},
        {"--song", "AL01", "--level", "1x"},
        {"--song", "AL01", "--event", "6"},
        {"--song", "AL01", "--perform-log"},
        {"--auto"},
        {"--perform-log", "x.jsonl"},
        {"--level", "1"},
        {"--scene"},
        {"--scene", ""},
        {"--scene", "a01", "--song", "AL01"},
    };
    // p is taken by copy because parsing removes items from the list it is given.
    for (std::vector<std::string> p : cases) {
        THarnessOptions o;
        std::string error;
        // p.back() is printed so a failure shows which case was accepted.
        EXPECT_FALSE(ParseHarnessOptions(p, o, error)) << p.back();
        EXPECT_FALSE(error.empty());
    }
}
