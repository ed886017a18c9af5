// Shared set-up for the script tests: sources compiled in-process into files
// held in memory, an engine over private state and records, and a recording
// presentation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/util/game_errors.h"
#include "tests/support/script_sandbox.h"

class ScriptFixture : public ::testing::Test, protected altest::TScriptSandbox {
protected:
    // Compiles the sources (UTF-8) and installs the results; fails the test on
    // compile errors.
    void Compile(const std::vector<std::string>& sources) {
        std::vector<std::pair<std::string, std::string>> named;
        for (size_t i = 0; i < sources.size(); ++i) named.push_back({"src" + std::to_string(i) + ".als", sources[i]});
        const std::string error = CompileNamed(named);
        ASSERT_EQ(error, "");
    }

    TScriptEngine& Engine() {
        if (!engine_) NewEngine().LoadSceneTable();
        return *engine_;
    }

    // Starts the scene and runs it, delivering the given results to waits, until
    // it ends (or 10000 Run calls pass).
    void RunScene(const std::string& scene, std::vector<int32_t> deliver = {}) {
        ASSERT_TRUE(Engine().StartScene(scene));
        RunOn(deliver);
    }

    void RunOn(std::vector<int32_t> deliver = {}) {
        size_t next = 0;
        for (int i = 0; i < 10000; ++i) {
            if (Engine().Run()) return;
            if (state_->waitFlag) Engine().DeliverResult(next < deliver.size() ? deliver[next++] : 0);
        }
        FAIL() << "scene did not end";
    }

    // The cause of the fatal error the scene raises, or "" when it ends normally.
    std::string FatalCause(const std::string& scene) {
        try {
            RunScene(scene);
        } catch (const EGameErr& e) {
            return e.Cause().empty() ? "GameErr" : e.Cause();
        }
        return "";
    }

    ScriptState& St() { return *state_; }
};

// Little-endian patching of compiled bytes.
inline void Poke32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
inline uint32_t Peek32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
