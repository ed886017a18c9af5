// Runs the real alscript binary on the sample scenario.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/archive/pack.h"
#include "tests/support/files.h"

namespace {

const std::string kTool = std::string(AL_BINARY_DIR) + "/tools/alscript/alscript";
const std::string kSample = std::string(AL_SOURCE_DIR) + "/data/scenario";

struct Result {
    int status = -1;
    std::string out;
};

Result Shell(const std::string& cmd) {
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class AlscriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "alscript is not built: " << kTool;
        // One folder per test: CTest runs the cases of this suite in parallel.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        out_ = std::string(AL_BINARY_DIR) + "/alscript_test_out/" + info->name();
        std::filesystem::remove_all(out_);
    }
    void TearDown() override { std::filesystem::remove_all(out_); }
    std::string out_;
};

TEST_F(AlscriptTest, SampleScenarioCompilesListsAndRuns) {
    auto r = Shell(kTool + " compile " + kSample + "/prologue.als " + kSample + "/town.als -o " + out_ + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* f : {"Scene.tbl", "scr0001.anx", "scr0002.anx"}) EXPECT_TRUE(std::filesystem::exists(out_ + "/" + f));

    r = Shell(kTool + " disasm " + out_ + "/scr0002.anx");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("block greet:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("text"), std::string::npos);
    EXPECT_NE(r.out.find("\"こんにちは、%s0です。\""), std::string::npos) << r.out;

    r = Shell(kTool + " run " + out_ + " a01 --deliver 1,4");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, altest::ReadText(std::string(AL_SOURCE_DIR) + "/tests/tools/alscript/data/sample_a01.trace"));

    r = Shell(kTool + " run " + out_ + " b01 --deliver 77 --max-steps 4");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "{\"op\": 64, \"args\": [3], \"text\": \"町の広場。時計は７を指している。\"}");
    EXPECT_NE(r.out.find("{\"end\": \"limit\", \"script\": 2"), std::string::npos) << r.out;
}

TEST_F(AlscriptTest, RunsFromAScriptPack) {
    ASSERT_EQ(Shell(kTool + " compile " + kSample + "/prologue.als " + kSample + "/town.als -o " + out_).status, 0);
    const std::string pak = out_ + "/Script.pak";
    {
        TNxPack pack;
        ASSERT_TRUE(pack.SetReadOnly(false));
        ASSERT_TRUE(pack.NewPack(pak));
        ASSERT_TRUE(pack.AddFile("Scene.tbl", out_ + "/Scene.tbl", 0, false));
        ASSERT_TRUE(pack.AddFile("scr0001.anx", out_ + "/scr0001.anx", 1, false));  // compressed members
        ASSERT_TRUE(pack.AddFile("scr0002.anx", out_ + "/scr0002.anx", 2, false));
        ASSERT_TRUE(pack.EndPack());
    }
    const auto r = Shell(kTool + " run " + pak + " a01 --deliver 1,4");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, altest::ReadText(std::string(AL_SOURCE_DIR) + "/tests/tools/alscript/data/sample_a01.trace"));
}

TEST_F(AlscriptTest, UsageAndArgumentErrors) {
    EXPECT_EQ(Shell(kTool + " --help").status, 0);
    EXPECT_NE(Shell(kTool + " 2>/dev/null").status, 0);
    EXPECT_NE(Shell(kTool + " run /nonexistent a01 2>/dev/null").status, 0);
    ASSERT_EQ(Shell(kTool + " compile " + kSample + "/town.als -o " + out_).status, 0);
    EXPECT_NE(Shell(kTool + " run " + out_ + " nosuchscene 2>/dev/null").status, 0);
    EXPECT_NE(Shell(kTool + " run " + out_ + " b01 --max-steps x 2>/dev/null").status, 0);
}

TEST_F(AlscriptTest, CompileErrorsNameFileAndLine) {
    std::filesystem::create_directories(out_);
    const std::string src = out_ + "/bad.als";
    std::ofstream(src) << "script 3\nscene s\n  push 1\n  frobnicate 2\n  jmp nowhere\n";
    auto r = Shell(kTool + " compile " + src + " -o " + out_ + " 2>&1");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(src + ":4: unknown instruction 'frobnicate'"), std::string::npos) << r.out;
}

}  // namespace
