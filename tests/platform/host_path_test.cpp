/*
 * Checks that HostPathIn resolves a backslash- or slash-separated game path under a base
 * directory. It matches each component without regard to case against the names on disk.
 */
#include "platform/host_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// SetUp builds a real tree whose names use mixed case, so a match proves that components are
// looked up on disk.
class HostPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "bgm");
        std::ofstream(root_ / "bgm" / "TRACK01.Bgm") << "x";
        fs::create_directories(root_ / "Voice");
    }
    // tmp_ is declared before root_ so it is constructed first; root_ is initialised from its
    // path.
    altest::TTempDir tmp_{"al_hostpath"};
    fs::path root_ = tmp_.Path();
};

TEST_F(HostPathTest, MatchesEachComponentWithoutCase) {
    const std::string base = root_.string();
    struct Case { const char* in; const char* out; } cases[] = {
        {"BGM\\Track01.bgm", "bgm/TRACK01.Bgm"},
        {"bgm/track01.BGM", "bgm/TRACK01.Bgm"},
        {"VOICE\\alev001.pak", "Voice/alev001.pak"},   // missing file keeps its spelling
        {"Missing\\Sub\\File.txt", "Missing/Sub/File.txt"},
        {"BGM\\\\\\\\", "bgm"},   // doubled and trailing separators
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostPathIn(base, c.in), base + "/" + c.out) << c.in;
    }
}

TEST_F(HostPathTest, AbsoluteNamesIgnoreTheBase) {
    std::string abs = (root_ / "BGM" / "track01.bgm").string();
    // Only the base is ignored: the absolute path's components are still matched without case.
    EXPECT_EQ(HostPathIn("/elsewhere", abs), (root_ / "bgm" / "TRACK01.Bgm").string());
}
