// The script machine: a stack machine with 16-bit opcodes that runs the
// compiled scenario scripts. Every register lives in the ScriptState record
// (so a save captures a running script exactly); the engine object holds only
// what can be rebuilt from files: the scene table and the resident script.
//
// The engine never waits: Run executes instructions until one of them asks
// the presentation for something that takes time (yield), waits for a result
// from the player or another module (wait flag), or the script ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/hush_table.h"
#include "script/opcodes.h"
#include "script/script_files.h"
#include "script/script_format.h"
#include "script/script_host.h"
#include "script/script_state.h"

class TReadMesTable;
struct TSystemRecord;

// One record of "Scene.tbl" as the engine uses it.
struct SceneEntry {
    int32_t script;
    uint32_t start;
    uint16_t startDate, startTime, limitDate, limitTime;
    std::string name;
};

// Told after every executed instruction (tools and tests trace with it).
// `popped` holds the values the instruction took from the stack, in push
// order (at most 8 are kept).
class TScriptObserver {
public:
    virtual ~TScriptObserver() = default;
    virtual void AfterInstruction(int op, const int32_t* popped, int count) = 0;
};

class TScriptEngine {
public:
    // state and sceneStart are the two records the game keeps (and saves);
    // readMes and system default to the process-wide records when null.
    TScriptEngine(ScriptState& state, ScriptState& sceneStart, TScriptFiles& files, TScriptHost& host,
                  TReadMesTable* readMes = nullptr, TSystemRecord* system = nullptr);
    ~TScriptEngine();
    TScriptEngine(const TScriptEngine&) = delete;
    TScriptEngine& operator=(const TScriptEngine&) = delete;

    // ---- scene table and script files ----
    // Reads "Scene.tbl"; any failure raises EGameErr with the reason.
    bool LoadSceneTable();
    bool SceneTableLoaded() const { return tableLoaded_; }
    // The record of a scene, or false when the name is not in the table.
    bool FindScene(std::string_view name, SceneEntry& entry) const;
    int SceneCount() const;
    // Makes script n resident; false (and no script resident) on failure.
    bool LoadScript(int n);
    int ResidentScript() const { return resident_; }
    const ScriptHeader& Header() const { return header_; }
    // Revision stamp in the header of "scr%04d.anx", or -1 when the file is
    // missing, short, or names another script.
    int64_t ReadHeaderStamp(int n);
    // Resolves a string operand (0 empty, 1..count a text, bit 31 a string
    // variable); fatal above the text count or with no resident script.
    std::string Text(int32_t v) const;
    // Code offset of the named block's first instruction, or -1.
    int32_t FindBlock(std::string_view name) const;
    int TextCount() const { return int(index_.size()); }
    const std::vector<uint8_t>& Code() const { return code_; }

    // ---- running ----
    bool StartScene(std::string_view name);
    bool ResumeSaved();
    bool ContinueScene();
    // Runs until yield, wait or end; returns the end flag. Every error inside
    // becomes EGameErr.
    bool Run();
    void DeliverResult(int32_t value);
    // Makes the current Run return after the instruction in progress.
    void RequestYield() { yield_ = true; }

    // Text substitution of %r, %vN, %sN and removal of blanks.
    std::string Expand(std::string_view s) const;

    void SetObserver(TScriptObserver* observer) { observer_ = observer; }
    // Whether the engine runs opcode op (false for empty slots and numbers
    // outside the table).
    static bool Handles(int op);
    ScriptState& State() { return st_; }

    using Handler = void (TScriptEngine::*)();

private:
    void Step();
    void TextStep();
    void DropPending(size_t n);
    void MarkRead();
    void ReleaseScript();
    int32_t Pop();
    int32_t Operand() const;
    void Jump();
    void DoReturn();
    void CommitStage(int t);
    void CharactersOnly();
    void PutCharacter(int slot, int code, bool put);
    void ChooseRainSound();
    void RainChanged();
    void SetPending(int32_t id, const std::string& text);

    // Shared by paired opcodes.
    bool ScaleValue(int32_t& v);
    void PlayMusicOp(bool loop, bool fade, int32_t track);
    void StopMusicOp(bool fade);
    void PlayLoopSeOp(int32_t n, bool fade);
    void StopLoopSeOp(bool fade);
    void CommitBackground(int32_t bg);
    void ChangeCharacterAndShow(bool put);
    void SetDateTimeDisplay(bool date, bool on);
    void WaitForResult(uint8_t runMode);
    void SetRainLevelAndTell(int level);

    // One handler per opcode, named after its row in AL_SCRIPT_OPCODES.
#define AL_OP_DECLARE(num, id, mnemonic, args, strMask, imm) void Op##id();
    AL_SCRIPT_OPCODES(AL_OP_DECLARE)
#undef AL_OP_DECLARE

    struct Dispatch {
        Handler handler;  // null: an undefined opcode
        int32_t length;   // bytes of the instruction
    };
    static constexpr std::array<Dispatch, kOpSlots> BuildDispatch();
    static const std::array<Dispatch, kOpSlots> dispatch_;

    ScriptState& st_;
    ScriptState& start_;
    TScriptFiles& files_;
    TScriptHost& host_;
    TReadMesTable* readMes_;
    TSystemRecord* system_;
    TScriptObserver* observer_ = nullptr;

    bool tableLoaded_ = false;
    std::vector<uint8_t> table_;
    TNxHushTable names_;

    int resident_ = -1;
    ScriptHeader header_{};
    std::vector<uint8_t> code_;
    std::vector<uint8_t> text_;      // text area plus a closing zero
    std::vector<uint32_t> index_;

    int32_t nextPc_ = 0;
    bool yield_ = false;
    int32_t popped_[8] = {};
    int poppedCount_ = 0;
};
