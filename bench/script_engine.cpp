// Script engine throughput: instructions per second for an arithmetic loop
// and for a text-heavy scene. The baseline is a minimal switch-dispatched
// stack machine running the same arithmetic loop in the same process; the
// engine benchmarks report their time per instruction as a ratio to it
// ("vs_baseline": 1.0 = as fast as the bare loop).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "tests/support/script_sandbox.h"

namespace {

// This must equal the 20000 in the kArithmetic script, since BareLoop compares against kLoops as
// its bound.
constexpr int kLoops = 20000;

const char kArithmetic[] = R"(script 1
scene loop
    set v0 = 0
    set v1 = 0
again:
    set v1 = v1 + v0 * 3 % 7
    incvar 0
    jnz again, v0 < 20000
    end
)";

// The scene builds 200 repetitions of two text lines and an incvar, ending with a single end.
std::string TextScene() {
    std::string s = "script 1\nscene talk\n textspeed 0\n";
    for (int i = 0; i < 200; ++i)
        s += " text \"【ミナ】\"\n text \"雨の音が　聞こえる。%v0日目、\\n%s0は窓の外を見ていた。\"\n incvar 0\n";
    s += " end\n";
    return s;
}

class TCounter : public TScriptObserver {
public:
    // The counter is incremented once per executed instruction. RunScene returns this count.
    void AfterInstruction(int, const int32_t*, int) override { ++n; }
    int64_t n = 0;
};

// These reference members alias the sandbox's members. They are declared after sandbox, so it is
// constructed first.
struct Rig {
    altest::TScriptSandboxOf<TScriptHost> sandbox;
    std::unique_ptr<ScriptState>& state = sandbox.state_;
    std::unique_ptr<TReadMesTable>& readMes = sandbox.readMes_;
    std::unique_ptr<TScriptEngine>& engine = sandbox.engine_;

    explicit Rig(const std::string& src) {
        // A non-empty result from CompileNamed counts as failure, and the benchmark aborts.
        if (!sandbox.CompileNamed({{"bench.als", src}}).empty()) std::abort();
        sandbox.NewEngine().LoadSceneTable();
    }

    // Runs the scene to its end; returns the instructions executed.
    int64_t RunScene(const char* scene) {
        TCounter c;
        // The observer is a local variable, so it is detached before the function returns.
        engine->SetObserver(&c);
        engine->StartScene(scene);
        // Run returns false until the scene ends. The loop just keeps calling it.
        while (!engine->Run()) {
        }
        engine->SetObserver(nullptr);
        return c.n;
    }
};

// The bare loop: v1 = v1 + v0 * 3 % 7; v0++; while v0 < kLoops, on a stack
// machine with the same instruction count per round as the compiled script.
int64_t BareLoop(int32_t* vars) {
    enum Op : uint8_t { kPushV0, kPushV1, kPushImm, kMul, kMod, kAdd, kStoreV1, kInc, kLt, kJnz };
    // Thirteen ops make one round. imm is indexed by the same pc, and only the kPushImm slots are
    // read.
    static const uint8_t code[] = {kPushV1, kPushV0, kPushImm, kMul, kPushImm, kMod, kAdd, kStoreV1, kInc, kPushV0,
                                   kPushImm, kLt, kJnz};
    static const int32_t imm[] = {0, 0, 3, 0, 7, 0, 0, 0, 0, 0, kLoops, 0, 0};
    int32_t stack[16];
    int sp = 0;
    int64_t n = 0;
    // n counts every op executed. One call runs 20000 rounds of 13 ops, which is 260000.
    for (size_t pc = 0; pc < sizeof(code); ++pc, ++n) {
        switch (code[pc]) {
        case kPushV0: stack[sp++] = vars[0]; break;
        case kPushV1: stack[sp++] = vars[1]; break;
        case kPushImm: stack[sp++] = imm[pc]; break;
        // A binary op pops the right operand and stores the result over the left operand.
        case kMul: --sp; stack[sp - 1] *= stack[sp]; break;
        case kMod: --sp; stack[sp - 1] %= stack[sp]; break;
        case kAdd: --sp; stack[sp - 1] += stack[sp]; break;
        case kStoreV1: vars[1] = stack[--sp]; break;
        case kInc: ++vars[0]; break;
        case kLt: --sp; stack[sp - 1] = stack[sp - 1] < stack[sp]; break;
        // Setting pc to size_t(-1) makes the loop's ++pc wrap it to 0, restarting the round.
        case kJnz: if (stack[--sp]) pc = size_t(-1); break;
        }
    }
    return n;
}

double BaselineNsPerInstruction() {
    // This value is computed once per process. 50 runs give 13000000 ops, and their total time is
    // divided by that count.
    static const double ns = [] {
        int64_t n = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 50; ++rep) {
            int32_t vars[2] = {0, 0};
            n += BareLoop(vars);
            benchmark::DoNotOptimize(vars);
        }
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
    }();
    return ns;
}

void Report(benchmark::State& state, int64_t instructions, double seconds) {
    state.SetItemsProcessed(instructions);
    state.counters["instructions_per_second"] =
        benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
    if (instructions > 0 && seconds > 0)
        state.counters["vs_baseline"] = (seconds * 1e9 / double(instructions)) / BaselineNsPerInstruction();
}

void BM_Baseline_BareLoop(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        int32_t vars[2] = {0, 0};
        n += BareLoop(vars);
        benchmark::DoNotOptimize(vars);
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_Baseline_BareLoop);

void BM_ArithmeticLoop(benchmark::State& state) {
    Rig rig(kArithmetic);
    int64_t n = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Only RunScene is timed. Rig construction and compilation sit outside the loop.
        const auto t0 = std::chrono::steady_clock::now();
        n += rig.RunScene("loop");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Report(state, n, seconds);
}
BENCHMARK(BM_ArithmeticLoop);

void BM_TextScene(benchmark::State& state) {
    Rig rig(TextScene());
    rig.state->SetStr(0, "\x83\x7e\x83\x69");  // "Mina"
    int64_t n = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        n += rig.RunScene("talk");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The table is cleared outside the timed span, so each run starts from a cleared table.
        rig.readMes->Clear();
    }
    Report(state, n, seconds);
}
BENCHMARK(BM_TextScene);

}  // namespace

BENCHMARK_MAIN();
