// Runs the real alscript binary on the sample scenario.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/pack.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"

namespace {

// Runs the built alscript binary on two sample scripts from the source tree. The tests compile
// them into a scene table and one .anx per script, disassemble one, and run scenes either from the
// output folder or from a pack of it. Runs are compared with a stored trace or with single JSON
// records. Each test gets a fresh temporary folder whose out subfolder is the compile target. When
// the binary is not built, the tests are skipped rather than failed.
const std::string kTool = altest::BuiltTool("alscript").string();
// Two small scripts that exercise the language: calls by name across
// scripts, choices, a map and a performance.
const std::string kSample = std::string(AL_SOURCE_DIR) + "/tests/tools/alscript/data";

// alscript with args; withErr: its standard error in out too.
altest::TRunResult Alscript(const std::vector<std::string>& args, bool withErr = false) {
    altest::TRunRequest job;
    job.args = {kTool};
    job.args.insert(job.args.end(), args.begin(), args.end());
    // With withErr set, diagnostics land in out, which the compile tests search and print on
    // failure.
    job.mergeErr = withErr;
    return altest::RunProcess(job);
}

class AlscriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so a skipped test makes no temporary folder; tmp_ is
        // optional so it can be made only after this check.
        if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "alscript is not built: " << kTool;
        tmp_.emplace("al_alscript");
        // The output folder does not exist until alscript makes it.
        out_ = tmp_->Str() + "/out";
    }
    std::optional<altest::TTempDir> tmp_;
    std::string out_;
};

TEST_F(AlscriptTest, SampleScenarioCompilesListsAndRuns) {
    auto r = Alscript({"compile", kSample + "/prologue.als", kSample + "/town.als", "-o", out_}, true);
    ASSERT_EQ(r.status, 0) << r.out;
    // Compiling the two sources yields the scene table and two numbered script files in the output
    // folder.
    for (const char* f : {"Scene.tbl", "scr0001.anx", "scr0002.anx"}) EXPECT_TRUE(std::filesystem::exists(out_ + "/" + f));

    r = Alscript({"disasm", out_ + "/scr0002.anx"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("block greet:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("text"), std::string::npos);
    EXPECT_NE(r.out.find("\"こんにちは、%s0です。\""), std::string::npos) << r.out;

    // Scene a01 is run with the delivered values 1,4, and its whole output must match the stored
    // trace byte for byte.
    r = Alscript({"run", out_, "a01", "--deliver", "1,4"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, altest::ReadText(std::string(AL_SOURCE_DIR) + "/tests/tools/alscript/data/sample_a01.trace"));

    // The step limit of 4 ends the run early. Output is one JSON record per line: the first is an
    // instruction with its text, and a later record reports the end by "limit".
    r = Alscript({"run", out_, "b01", "--deliver", "77", "--max-steps", "4"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "{\"op\": 64, \"args\": [3], \"text\": \"町の広場。時計は７を指している。\"}");
    EXPECT_NE(r.out.find("{\"end\": \"limit\", \"script\": 2"), std::string::npos) << r.out;
}

TEST_F(AlscriptTest, RunsFromAScriptPack) {
    ASSERT_EQ(Alscript({"compile", kSample + "/prologue.als", kSample + "/town.als", "-o", out_}).status, 0);
    const std::string pak = out_ + "/Script.pak";
    {
        TNxPack pack;
        ASSERT_TRUE(pack.SetReadOnly(false));
        ASSERT_TRUE(pack.NewPack(pak));
        ASSERT_TRUE(pack.AddFile("Scene.tbl", out_ + "/Scene.tbl", 0, false));
        // The same trace is expected from the pack as from the folder, whether its members are
        // stored plainly or compressed.
        ASSERT_TRUE(pack.AddFile("scr0001.anx", out_ + "/scr0001.anx", 1, false));  // compressed members
        ASSERT_TRUE(pack.AddFile("scr0002.anx", out_ + "/scr0002.anx", 2, false));
        ASSERT_TRUE(pack.EndPack());
    }
    const auto r = Alscript({"run", pak, "a01", "--deliver", "1,4"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, altest::ReadText(std::string(AL_SOURCE_DIR) + "/tests/tools/alscript/data/sample_a01.trace"));
}

TEST_F(AlscriptTest, UsageAndArgumentErrors) {
    EXPECT_EQ(Alscript({"--help"}).status, 0);
    EXPECT_NE(Alscript({}).status, 0);
    EXPECT_NE(Alscript({"run", "/nonexistent", "a01"}).status, 0);
    // Only town.als is compiled, giving a valid folder in which an unknown scene and a non-numeric
    // step limit can each be shown to fail.
    ASSERT_EQ(Alscript({"compile", kSample + "/town.als", "-o", out_}).status, 0);
    EXPECT_NE(Alscript({"run", out_, "nosuchscene"}).status, 0);
    EXPECT_NE(Alscript({"run", out_, "b01", "--max-steps", "x"}).status, 0);
}

TEST_F(AlscriptTest, CompileErrorsNameFileAndLine) {
    std::filesystem::create_directories(out_);
    const std::string src = out_ + "/bad.als";
    std::ofstream(src) << "script 3\nscene s\n  push 1\n  frobnicate 2\n  jmp nowhere\n";
    auto r = Alscript({"compile", src, "-o", out_}, true);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(src + ":4: unknown instruction 'frobnicate'"), std::string::npos) << r.out;
}

}  // namespace
