/*
 * Runs compiled scenes through RunSceneTrace and checks the single JSON line it writes when a run
 * ends. The three cases are a fatal stack underflow with a dump of the whole state, a step limit
 * hit by an endless loop, and the false return with an error message when the scene or Scene.tbl
 * is missing.
 */
#include <algorithm>
#include <sstream>

#include "script/script_runner.h"
#include "tests/script/script_fixture.h"

namespace {

using RunnerTest = ScriptFixture;

// Scene fatal pushes one value, so the first drop empties the stack and the second drop
// underflows. Scene spin sets its date and time in its header and then loops forever.
TEST_F(RunnerTest, EndLines) {
    Compile({R"(script 1
scene fatal
    set f3 = 1
    set f500 = 1
    push 7
    set s1 = "x\"y"
    setr 9
    drop
    drop
scene spin date 1224 time 2359
again:
    jmp again
)"});
    std::ostringstream out;
    std::string error;
    // RunSceneTrace returns true here even though the scene ends fatally; the false cases further
    // down are a missing scene and a missing table.
    ASSERT_TRUE(RunSceneTrace(files_, "fatal", {}, out, error));
    std::string vars = "[";
    // No variable is set, so all 64 are zero.
    for (int i = 0; i < 64; ++i) vars += i ? ", 0" : "0";
    vars += "]";
    // the second drop fails; pc stays on it
    const std::string got = out.str();
    // The pc value is not pinned, so only the prefix and the tail of the line are compared.
    EXPECT_EQ(got.rfind("{\"end\": \"fatal\", \"error\": \"stack underflow\", \"script\": 1, \"pc\": ", 0), 0u) << got;
    // r is 9 from setr, s1's escaped quote is escaped again in the JSON, and date 1101 with time
    // 1000 are the new-game values because scene fatal sets none.
    const std::string tail = ", \"r\": 9, \"stack\": [], \"vars\": " + vars +
                             ", \"flags\": [3, 500], \"strs\": [\"\", \"x\\\"y\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", "
                             "\"\", \"\", \"\", \"\", \"\", \"\", \"\"], \"date\": 1101, \"time\": 1000}\n";
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1);  // no instruction of 64 or more ran

    std::ostringstream spin;
    TTraceOptions limited;
    // The loop never ends, so maxSteps stops it and the end is reported as limit.
    limited.maxSteps = 500;
    ASSERT_TRUE(RunSceneTrace(files_, "spin", limited, spin, error));
    EXPECT_EQ(spin.str().rfind("{\"end\": \"limit\", \"script\": 1", 0), 0u) << spin.str();
    EXPECT_NE(spin.str().find("\"date\": 1224, \"time\": 2359}"), std::string::npos);

    std::ostringstream none;
    EXPECT_FALSE(RunSceneTrace(files_, "missing", {}, none, error));
    EXPECT_EQ(error, "scene 'missing' is not in Scene.tbl");
    // With the table gone, even a scene that exists cannot start.
    files_.Remove("Scene.tbl");
    EXPECT_FALSE(RunSceneTrace(files_, "spin", {}, none, error));
    EXPECT_EQ(error, "Scene.tblが開けません。");
    // A failed start writes nothing to the stream.
    EXPECT_EQ(none.str(), "");
}

}  // namespace
