// The JSON lines of a performance log, byte for byte.
#include <gtest/gtest.h>

#include "performance/perform_log.h"

namespace {

// Each Perform*Line call must produce exactly this JSON text, with key codes in decimal (0x20
// becomes 32).
TEST(PerformLog, StepJudgementAndResultLines) {
    TFrameInput in;
    in.keyDowns = {0x20, 0x21};
    in.controller = true;
    in.buttons = (1u << 6) | (1u << 8) | (1u << 23);  // held; only those that went down are listed
    in.escDown = true;
    EXPECT_EQ(PerformStepLine({12, 40, 5880, 66, 1, (1u << 6) | (1u << 23)}, in),
              R"({"frame":12,"tick":40,"clock":5880,"ms":66,"ticks":1,"keys":[32,33],"buttons":[6,23],"esc":true})");
    // A step without a sixth value lists no buttons, even though the input still holds some.
    EXPECT_EQ(PerformStepLine({13, 41, 8820, 100, 1}, in),
              R"({"frame":13,"tick":41,"clock":8820,"ms":100,"ticks":1,"keys":[32,33],"buttons":[],"esc":true})");
    EXPECT_EQ(PerformStepLine({0, 0, 0, 0, 0}, TFrameInput{}),
              R"({"frame":0,"tick":0,"clock":0,"ms":0,"ticks":0,"keys":[],"buttons":[],"esc":false})");

    EXPECT_EQ(PerformJudgementLine(7, {TJudgement::jkHit, 3, 3, 35, 21, 1}),
              R"({"frame":7,"kind":"hit","note":3,"grade":3,"score":35,"gauge":21,"combo":1})");
    // A note index of -1 is written as null.
    EXPECT_EQ(PerformJudgementLine(8, {TJudgement::jkStray, -1, 0, 35, 20, 0}),
              R"({"frame":8,"kind":"stray","note":null,"grade":0,"score":35,"gauge":20,"combo":0})");
    EXPECT_EQ(PerformJudgementLine(9, {TJudgement::jkAuto, 4, 3, 0, 21, 0}),
              R"({"frame":9,"kind":"auto","note":4,"grade":3,"score":0,"gauge":21,"combo":0})");

    // The check value is written as an unsigned decimal.
    EXPECT_EQ(PerformResultLine(0, 59, 1234, 10, 305418662u, 45),
              R"({"result":0,"gauge":59,"score":1234,"combo":10,"check":305418662,"key_sounds":45})");
}

}  // namespace
