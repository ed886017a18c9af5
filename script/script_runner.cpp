/*
 * Runs one scene with no presentation and writes a JSON trace, one line per event. RunSceneTrace
 * builds its own fresh state, start copy, read-message table and system record, loads the scene
 * table and installs a TTracer as the engine's observer. The tracer counts every instruction and
 * writes a line for each opcode from opText up, then asks the engine to yield once the step budget
 * is used. The driving loop answers each wait with the next value from options.deliver and writes
 * a "deliver" line for it. WriteEnd closes the trace with one "end" line that dumps the machine
 * state.
 */
#include "script/script_runner.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/util/game_errors.h"
#include "persist/read_mes_table.h"
#include "persist/system_record.h"
#include "script/opcodes.h"
#include "script/script_engine.h"
#include "script/text_codec.h"

namespace {

class TTracer : public TScriptObserver {
public:
    TTracer(TScriptEngine& engine, std::ostream& out, int64_t maxSteps)
        : engine_(engine), out_(out), maxSteps_(maxSteps) {}

    // popped holds the count operands the instruction just executed took from the stack; steps_
    // counts every instruction, traced or not.
    void AfterInstruction(int op, const int32_t* popped, int count) override {
        ++steps_;
        if (op >= opText) {  // text, window, sound, stage and flow: what the presentation sees
            // line_ is reused for each event, so its buffer is emptied first; the finished line
            // then goes to out_ in one write.
            line_.str("");
            line_ << "{\"op\": " << op << ", \"args\": [";
            for (int i = 0; i < count; ++i) line_ << (i ? ", " : "") << popped[i];
            line_ << "]";
            const ScriptState& st = engine_.State();
            if (op == opText) {
                // pending is a fixed field that may lack a terminating zero, so the length is
                // bounded by kPendingMax.
                line_ << ", \"text\": "
                      << JsonQuote(SjisToUtf8(std::string_view(st.pending, strnlen(st.pending, ScriptState::kPendingMax))));
            } else if (op == opChoice) {
                line_ << ", \"texts\": [";
                // All four choice slots are written, so unused ones appear as empty strings.
                for (int i = 0; i < 4; ++i) line_ << (i ? ", " : "") << JsonQuote(SjisToUtf8(st.Choice(i)));
                line_ << "]";
            }
            line_ << "}\n";
            out_ << line_.str();
        }
        // The run is not stopped here: Run returns after the yield, and RunSceneTrace compares
        // Steps() against the same budget.
        if (steps_ >= maxSteps_) engine_.RequestYield();
    }

    int64_t Steps() const { return steps_; }

private:
    TScriptEngine& engine_;
    std::ostream& out_;
    int64_t maxSteps_;
    int64_t steps_ = 0;
    std::ostringstream line_;
};

void WriteEnd(std::ostream& out, const char* how, const std::string& cause, const ScriptState& st) {
    out << "{\"end\": \"" << how << "\"";
    // The error key is present whenever there is a cause, and always for "fatal" even with an
    // empty cause.
    if (!cause.empty() || std::string(how) == "fatal") out << ", \"error\": " << JsonQuote(SjisToUtf8(cause));
    out << ", \"script\": " << st.script << ", \"pc\": " << st.pc << ", \"r\": " << st.frameReg << ", \"stack\": [";
    // A stackPointer outside 0..kStack is clamped before indexing; for example, -3 prints an empty
    // stack and 300 prints all 256 slots.
    const int sp = std::clamp(st.stackPointer, 0, ScriptState::kStack);
    for (int i = 0; i < sp; ++i) out << (i ? ", " : "") << st.stack[i];
    out << "], \"vars\": [";
    for (int i = 0; i < ScriptState::kVars; ++i) out << (i ? ", " : "") << st.vars[i];
    out << "], \"flags\": [";
    bool first = true;
    // Flags are listed as the indices of set bits rather than as 512 booleans.
    for (int i = 0; i < ScriptState::kFlags; ++i)
        if (st.Flag(i)) {
            out << (first ? "" : ", ") << i;
            first = false;
        }
    out << "], \"strs\": [";
    for (int i = 0; i < ScriptState::kStrVars; ++i) out << (i ? ", " : "") << JsonQuote(SjisToUtf8(st.Str(i)));
    out << "], \"date\": " << st.Date() << ", \"time\": " << st.Time() << "}\n";
}

}  // namespace

bool RunSceneTrace(TScriptFiles& files, const std::string& scene, const TTraceOptions& options, std::ostream& out,
                   std::string& error) {
    // The run has records of its own: it must not touch the game's.
    auto state = std::make_unique<ScriptState>();
    auto start = std::make_unique<ScriptState>();
    auto readMes = std::make_unique<TReadMesTable>();
    auto system = std::make_unique<TSystemRecord>();
    // start is copied after the reset, so the scene-start snapshot is a new-game state.
    state->ResetNewGame();
    *start = *state;
    system->Reset();
    TScriptHost host;
    TScriptEngine engine(*state, *start, files, host, readMes.get(), system.get());
    try {
        engine.LoadSceneTable();
    } catch (const EGameErr& e) {
        // A table the game could not load is the run's error, not a crash of the tool.
        error = SjisToUtf8(e.Cause());
        return false;
    }
    SceneEntry entry;
    if (!engine.FindScene(scene, entry)) {
        error = "scene '" + scene + "' is not in Scene.tbl";
        return false;
    }
    // A negative budget is given to the tracer as 0.
    TTracer tracer(engine, out, std::max<int64_t>(options.maxSteps, 0));
    engine.SetObserver(&tracer);
    size_t nextDeliver = 0;
    try {
        // A budget of 0 or less ends the trace before the scene starts, reporting the reset state.
        if (options.maxSteps <= 0) {
            WriteEnd(out, "limit", "", *state);
            return true;
        }
        if (!engine.StartScene(scene)) {
            // The scene's script cannot be loaded: the script never runs.
            state->endFlag = 1;
            WriteEnd(out, "stop", "", *state);
            return true;
        }
        for (;;) {
            const bool ended = engine.Run();
            if (ended) {
                WriteEnd(out, "stop", "", *state);
                return true;
            }
            // Run returned without ending, either from the tracer's yield or at a wait. The limit
            // is checked first, so a wait reached on the last allowed step ends with "limit" and
            // gets no delivery.
            if (tracer.Steps() >= options.maxSteps) {
                WriteEnd(out, "limit", "", *state);
                return true;
            }
            if (state->waitFlag) {
                // With deliver {2, 5}, the first wait gets 2, the second gets 5, and every later
                // wait gets 0.
                const int32_t v = nextDeliver < options.deliver.size() ? options.deliver[nextDeliver++] : 0;
                engine.DeliverResult(v);
                out << "{\"deliver\": " << v << "}\n";
            }
        }
    } catch (const EGameErr& e) {
        // The game would close here; the trace ends with the cause instead.
        WriteEnd(out, "fatal", e.Cause().empty() ? std::string("GameErr") : e.Cause(), *state);
    }
    return true;
}
