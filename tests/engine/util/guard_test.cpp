/*
 * Tests NxGuard, which runs a callable and turns any exception it throws into a failure value. It
 * also tests TNxGuardOnce, which does the same but reports only its first failure. Reports
 * installs a collecting handler and resets it to empty on destruction, so each instance must
 * outlive the calls it watches. The test that installs its own throwing handler resets it itself
 * before returning.
 */
#include "engine/util/guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Collects what reaches NxReport as "caption|text" while it lives.
struct Reports {
    std::vector<std::string> lines;
    Reports() {
        NxSetReportHandler([this](const std::string& c, const std::string& t) { lines.push_back(c + "|" + t); });
    }
    ~Reports() { NxSetReportHandler({}); }
};

[[noreturn]] void ThrowStd() { throw std::runtime_error("disk gone"); }
[[noreturn]] void ThrowOther() { throw 7; }

}  // namespace

TEST(NxGuard, FailureValuesAndReports) {
    struct Case {
        const char* name;
        void (*fn)();
        const char* caption;
        const char* unknown;
        std::vector<std::string> expected;
    };
    // With no caption nothing is reported. A std::exception reports its what() text, and any other
    // exception reports the default text or the given one.
    const Case cases[] = {
        {"silent without a caption", ThrowStd, nullptr, nullptr, {}},
        {"cause of a std::exception", ThrowStd, "TPart", nullptr, {"TPart|disk gone"}},
        {"default text of another exception", ThrowOther, "TPart", nullptr, {"TPart|unknown exception"}},
        {"given text of another exception", ThrowOther, "Panel", "Panel Destroy Error", {"Panel|Panel Destroy Error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports r;
        const bool ran = c.unknown ? NxGuard(c.fn, false, c.caption, c.unknown) : NxGuard(c.fn, false, c.caption);
        EXPECT_FALSE(ran);
        EXPECT_EQ(r.lines, c.expected);
    }
    Reports r;
    // On success the callable's result passes through. On failure the given fallback is returned,
    // or a value-initialised result, such as nullptr, when none is given. Calls without a caption
    // report nothing.
    EXPECT_TRUE(NxGuard([] {}, false, "TPart"));
    EXPECT_EQ(NxGuard([] { return 5; }, -1), 5);
    EXPECT_EQ(NxGuard([]() -> int { ThrowStd(); }, -1), -1);
    EXPECT_EQ(NxGuard([]() -> int* { ThrowOther(); }), nullptr);
    EXPECT_TRUE(r.lines.empty());
}

TEST(NxGuard, ThrowingReportHandlerDoesNotEscape) {
    // The handler itself throws, and NxGuard, NxReportNoThrow and TNxGuardOnce must each absorb
    // that.
    NxSetReportHandler([](const std::string&, const std::string&) { throw std::runtime_error("handler"); });
    EXPECT_FALSE(NxGuard(ThrowStd, false, "TPart"));
    NxReportNoThrow("TPart", "text");
    TNxGuardOnce once("TPart");
    EXPECT_FALSE(once.Run(ThrowStd));
    NxSetReportHandler({});
}

// A boundary that runs a failing handler over and over reports the first
// failure only, keeps counting, and still passes results through.
TEST(NxGuardOnce, ReportsTheFirstFailureOnly) {
    Reports r;
    TNxGuardOnce once("TDSoundThread");
    // Failures counts every failed run, including value-returning ones, but only the first reaches
    // the handler.
    EXPECT_TRUE(once.Run([] {}));
    EXPECT_EQ(once.Failures(), 0u);
    EXPECT_FALSE(once.Run(ThrowStd));
    EXPECT_FALSE(once.Run(ThrowOther));
    EXPECT_EQ(once.Run([]() -> int { ThrowStd(); }, -1), -1);
    EXPECT_EQ(once.Run([] { return 3; }, -1), 3);
    EXPECT_EQ(once.Failures(), 3u);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"TDSoundThread|disk gone"}));
}
