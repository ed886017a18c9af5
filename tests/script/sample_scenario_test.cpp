// The sample story in data/scenario: every scene compiles and plays to its
// end through the script engine with the recording presentation, whatever
// the player answers, and the performance's result decides the ending.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "script/script_runner.h"
#include "tests/script/script_fixture.h"

namespace {

namespace fs = std::filesystem;

// The scenario sources are read from the source tree each time the test runs.
const fs::path kScenario = fs::path(AL_SOURCE_DIR) / "data" / "scenario";

class SampleScenarioTest : public ScriptFixture {
protected:
    // Files are read in sorted order so compilation sees the same input every time, and each line
    // beginning with scene adds that scene's name to the list the tests run.
    void SetUp() override {
        std::vector<fs::path> paths;
        for (const auto& e : fs::directory_iterator(kScenario))
            if (e.path().extension() == ".als") paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        ASSERT_FALSE(paths.empty());
        std::vector<std::pair<std::string, std::string>> sources;
        // Captures only the first token after scene, so header words such as date that follow it
        // are not taken as names.
        const std::regex sceneLine(R"(^\s*scene\s+(\S+))");
        for (const fs::path& p : paths) {
            std::ifstream in(p, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            sources.push_back({p.filename().string(), ss.str()});
            std::istringstream lines(ss.str());
            std::string line;
            std::smatch m;
            while (std::getline(lines, line))
                if (std::regex_search(line, m, sceneLine)) scenes_.push_back(m[1]);
        }
        // CompileNamed returns an empty string on success, otherwise the error.
        ASSERT_EQ(CompileNamed(sources), "");
    }

    // The trace of a run whose waits all get the same answer.
    std::string Trace(const std::string& scene, int32_t answer) {
        TTraceOptions options;
        // The same answer is queued 64 times. The step cap is far above a full scene, so a loop
        // ends as limit and fails the stop check instead of hanging.
        options.deliver.assign(64, answer);
        options.maxSteps = 200000;
        std::ostringstream out;
        std::string error;
        EXPECT_TRUE(RunSceneTrace(files_, scene, options, out, error)) << error;
        return out.str();
    }

    std::vector<std::string> scenes_;
};

// Trailing newlines are ignored. For example, "a\nb\n" gives end 2 and start 1, so the result is
// "b"; a trace with no newline is returned whole.
std::string LastLine(const std::string& trace) {
    const size_t end = trace.find_last_not_of('\n');
    const size_t start = trace.rfind('\n', end);
    return trace.substr(start == std::string::npos ? 0 : start + 1,
                        end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Answers 0, 1, 3 and 4 cover both choices and every map destination
// offered (and ones not offered); 59 and 0 are the best and worst gauge.
TEST_F(SampleScenarioTest, EverySceneRunsToItsEndWhateverThePlayerAnswers) {
    // These are the scenes the ending test starts from.
    for (const char* required : {"a01", "t01", "stage_tour"})
        EXPECT_NE(std::find(scenes_.begin(), scenes_.end(), required), scenes_.end()) << required;
    for (const std::string& scene : scenes_)
        for (int32_t answer : {0, 1, 3, 4, 59}) {
            SCOPED_TRACE(scene + " answered " + std::to_string(answer));
            const std::string trace = Trace(scene, answer);
            // Each run must end with stop, not with limit or fatal.
            EXPECT_EQ(LastLine(trace).rfind("{\"end\": \"stop\"", 0), 0u) << LastLine(trace);
        }
}

// Starting from a01 and from t01, answering 59 everywhere must lead to op 122 with argument 0 and
// answering 0 to op 122 with argument 1, after a map op 128 and a performance op 124 with 101 have
// both appeared.
TEST_F(SampleScenarioTest, NewGameReachesTheEndingThePerformanceEarned) {
    struct {
        int32_t answer;
        const char* ending;
    } const cases[] = {{59, "{\"op\": 122, \"args\": [0]}"}, {0, "{\"op\": 122, \"args\": [1]}"}};
    for (const auto& c : cases)
        for (const char* start : {"a01", "t01"}) {
            SCOPED_TRACE(std::string(start) + " answered " + std::to_string(c.answer));
            const std::string trace = Trace(start, c.answer);
            EXPECT_NE(trace.find("{\"op\": 128"), std::string::npos) << "no map";
            EXPECT_NE(trace.find("{\"op\": 124, \"args\": [101]}"), std::string::npos) << "no performance";
            EXPECT_NE(trace.find(c.ending), std::string::npos) << LastLine(trace);
        }
}

}  // namespace
