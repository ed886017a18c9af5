// Arbitrary scene-table and script bytes through the script engine for a
// bounded number of instructions, plus the disassembler on the script bytes.
//
// Input: byte 0 selects the layout. Bit 0 set: a u16 length L, L bytes of
// "Scene.tbl", the rest is the script. Bit 0 clear: the rest is the script and
// the scene table is made here with scene "s" at the code offset given by
// bytes 1..2. The script is served as both scr0001.anx and scr0002.anx, so
// calls across scripts run too. Bits 1..7 seed the results handed to waits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/game_errors.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "tests/support/script_sandbox.h"

namespace {

class TStepLimit : public TScriptObserver {
public:
    explicit TStepLimit(TScriptEngine& e) : engine_(e) {}
    void AfterInstruction(int, const int32_t*, int) override {
        if (++steps >= kMax) engine_.RequestYield();
    }
    static constexpr int kMax = 3000;
    int steps = 0;

private:
    TScriptEngine& engine_;
};

std::vector<uint8_t> MakeTable(uint32_t start) {
    std::vector<uint8_t> t = {24, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) t.push_back(uint8_t(start >> (8 * i)));
    t.insert(t.end(), {0x01, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 's', 0, 0, 0});
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> table, script;
    if (mode & 1) {
        const size_t len = size_t(data[1] | data[2] << 8);
        if (3 + len > size) return 0;
        table.assign(data + 3, data + 3 + len);
        script.assign(data + 3 + len, data + size);
    } else {
        table = MakeTable(uint32_t(data[1] | data[2] << 8));
        script.assign(data + 3, data + size);
    }

    std::string listing;
    DisassembleScript(script, listing);

    altest::TScriptSandbox sandbox;
    sandbox.files_.Add("Scene.tbl", table);
    sandbox.files_.Add("scr0001.anx", script);
    sandbox.files_.Add("scr0002.anx", script);
    auto& state = sandbox.state_;
    TScriptRecorder& host = sandbox.host_;
    TScriptEngine& engine = sandbox.NewEngine();
    TStepLimit limit(engine);
    engine.SetObserver(&limit);
    try {
        engine.LoadSceneTable();
        if (!engine.StartScene("s") && !engine.StartScene("")) return 0;
        int32_t result = mode >> 1;
        for (int calls = 0; calls < 1000 && limit.steps < TStepLimit::kMax; ++calls) {
            if (engine.Run()) break;
            if (state->waitFlag) engine.DeliverResult(result++ % 5);
            if (host.calls.size() > 256) host.calls.clear();
        }
        // A save taken now and resumed must be handled as well.
        engine.ResumeSaved();
        for (int calls = 0; calls < 50 && limit.steps < 2 * TStepLimit::kMax; ++calls) {
            if (engine.Run()) break;
            if (state->waitFlag) engine.DeliverResult(0);
            if (host.calls.size() > 256) host.calls.clear();
        }
    } catch (const EGameErr&) {
    }
    return 0;
}
