// A script engine over private state, records and in-memory files, for
// tests, fuzz targets and benchmarks (header-only: it needs no test
// framework). Host is the presentation the engine drives.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "persist/read_mes_table.h"
#include "persist/system_record.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"

namespace altest {

template <class Host = TScriptRecorder>
struct TScriptSandboxOf {
    TScriptSandboxOf() {
        state_->ResetNewGame();
        *start_ = *state_;
        system_->Reset();
    }

    // Compiles named UTF-8 sources and installs the results in the files;
    // the first error, or "" when all compiled.
    std::string CompileNamed(const std::vector<std::pair<std::string, std::string>>& named) {
        std::map<std::string, std::vector<uint8_t>> out;
        std::vector<std::string> errors;
        if (!CompileScripts(named, out, errors)) return errors.empty() ? "compile failed" : errors[0];
        for (auto& [name, bytes] : out) {
            compiled_[name] = bytes;
            files_.Add(name, std::move(bytes));
        }
        return "";
    }

    // A fresh engine over the sandbox's state, replacing any earlier one (the
    // scene table is not loaded here).
    TScriptEngine& NewEngine() {
        engine_ = std::make_unique<TScriptEngine>(*state_, *start_, files_, host_, readMes_.get(), system_.get());
        return *engine_;
    }

    std::unique_ptr<ScriptState> state_ = std::make_unique<ScriptState>();
    std::unique_ptr<ScriptState> start_ = std::make_unique<ScriptState>();
    std::unique_ptr<TReadMesTable> readMes_ = std::make_unique<TReadMesTable>();
    std::unique_ptr<TSystemRecord> system_ = std::make_unique<TSystemRecord>();
    TScriptMemFiles files_;
    Host host_;
    std::unique_ptr<TScriptEngine> engine_;
    std::map<std::string, std::vector<uint8_t>> compiled_;
};

using TScriptSandbox = TScriptSandboxOf<>;

}  // namespace altest
