/*
 * Runs compiled scripts as a stack machine over one resident script file at a time. LoadSceneTable
 * must succeed first. StartScene then looks up a scene, loads its script, resets the run state in
 * st_, and copies the previous state into start_ for restarts. Run steps instructions through a
 * dispatch array built from the opcode table until the script ends, waits for a result, or yields
 * to the host. The text instruction only fills a pending buffer, which TextStep hands to the host
 * piece by piece; st_ keeps what a save needs.
 */
#include "script/script_engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/util/game_errors.h"
#include "engine/util/guard.h"
#include "persist/read_mes_table.h"
#include "persist/system_record.h"
#include "script/opcodes.h"

namespace {

// "Scene.tbl" load failures (Shift-JIS).
// "Scene.tbl cannot be opened."
const char kMsgOpen[] = "Scene.tbl\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "Scene.tbl is invalid."
const char kMsgInvalid[] = "Scene.tbl\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\x81\x42";
// "Could not get a buffer."
const char kMsgAlloc[] = "\x83\x6f\x83\x62\x83\x74\x83\x40\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "Reading the scenes of Scene.tbl failed."
const char kMsgRead[] =
    "Scene.tbl\x82\xcc\x83\x56\x81\x5b\x83\x93\x93\xc7\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\x81\x42";

constexpr size_t kMaxTableSize = 64u << 20;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A zero-length read succeeds without calling the stream.
bool ReadAll(TStream& s, void* buf, size_t n) { return n == 0 || s.Read(buf, int64_t(n)) == int64_t(n); }

// Full-width decimal digits, with a full-width minus for negative values.
void AppendWide(std::string& out, int64_t v) {
    if (v < 0) {
        out += "\x81\x7c";  // full-width minus
        v = -v;
    }
    char digits[24];
    int n = 0;
    // Digits are produced last first and emitted in reverse. For example, 305 is collected as 5,
    // 0, 3 and written as 3, 0, 5 in the two-byte form.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0) {
        out += '\x82';
        out += char(0x4F + (digits[--n] - '0'));  // full-width 0..9
    }
}

bool StartsWith(std::string_view s, const char* p) { return s.substr(0, std::strlen(p)) == p; }

// Position of the first "\<mark>" in Shift-JIS text, or npos.
size_t FindMark(std::string_view s, char mark) {
    // Two-byte Shift-JIS characters are skipped whole, so a trail byte equal to a backslash is
    // never taken for a mark.
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        if (SjisLead(c) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (c == '\\' && i + 1 < s.size() && s[i + 1] == mark) return i;
        ++i;
    }
    return std::string_view::npos;
}

// Keeps the low 32 bits, so jumps and variable steps wrap instead of overflowing. For example,
// 2147483647 + 1 becomes -2147483648.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Kept out of line so that the instruction loop stays small.
[[noreturn, gnu::cold, gnu::noinline]] void FatalAt(const char* what, int32_t pc) {
    throw EGameErr(std::string(what) + " at " + std::to_string(pc));
}
[[noreturn, gnu::cold, gnu::noinline]] void FatalUndefined(int op, int32_t pc) {
    throw EGameErr("undefined opcode " + std::to_string(op) + " at " + std::to_string(pc));
}

}  // namespace

// ---- dispatch ----

constexpr std::array<TScriptEngine::Dispatch, kOpSlots> TScriptEngine::BuildDispatch() {
    // Slots without a row keep a null handler and length 2, which Step rejects as undefined.
    std::array<Dispatch, kOpSlots> t{};
    for (auto& d : t) d = {nullptr, 2};
#define AL_OP_DISPATCH(num, id, mnemonic, args, strMask, imm) t[num] = {&TScriptEngine::Op##id, OpLength(num)};
    AL_SCRIPT_OPCODES(AL_OP_DISPATCH)
#undef AL_OP_DISPATCH
    return t;
}

const std::array<TScriptEngine::Dispatch, kOpSlots> TScriptEngine::dispatch_ = TScriptEngine::BuildDispatch();

bool TScriptEngine::Handles(int op) { return op >= 0 && op < kOpSlots && dispatch_[size_t(op)].handler; }

// ---- construction ----

TScriptEngine::TScriptEngine(ScriptState& state, ScriptState& sceneStart, TScriptFiles& files, TScriptHost& host,
                             TReadMesTable* readMes, TSystemRecord* system)
    : st_(state),
      start_(sceneStart),
      files_(files),
      host_(host),
      readMes_(readMes ? readMes : &ReadMesTable()),
      system_(system ? system : &SystemRecord()),
      names_(kMaxScenes) {}

TScriptEngine::~TScriptEngine() = default;

// ---- scene table ----

bool TScriptEngine::LoadSceneTable() {
    // The state is cleared first. A failed load, which throws, then leaves no half-filled table,
    // and FindScene refuses every lookup.
    tableLoaded_ = false;
    names_.AllClear();
    table_.clear();
    auto s = files_.Open("Scene.tbl");
    // Every failure throws a game error, so a return from this function always means success.
    if (!s) throw EGameErr(kMsgOpen);
    uint8_t head[8];
    if (!ReadAll(*s, head, 4) || !ReadAll(*s, head + 4, 4)) throw EGameErr(kMsgInvalid);
    const uint32_t dataSize = Get32(head);
    const uint32_t count = Get32(head + 4);
    const int64_t fileSize = s->Size();
    // A size the file cannot hold is a short read; refusing it up front keeps
    // a damaged header from asking for gigabytes.
    if (fileSize < 8 || dataSize > uint64_t(fileSize - 8)) throw EGameErr(kMsgRead);
    // A data block over 64 MiB is refused as an allocation failure. NxGuard reports an
    // out-of-memory during assign as the same failure.
    if (dataSize > kMaxTableSize) throw EGameErr(kMsgAlloc);
    if (!NxGuard([&] { table_.assign(dataSize, 0); })) throw EGameErr(kMsgAlloc);
    if (!ReadAll(*s, table_.data(), dataSize)) throw EGameErr(kMsgRead);
    size_t off = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Every record needs its fixed part and a terminated name inside the
        // data block; a record size that would not move on is a damaged table.
        if (off + kSceneEntryHeader + 1 > dataSize) throw EGameErr(kMsgInvalid);
        const uint16_t size = Get16(&table_[off]);
        if (size < kSceneEntryHeader + 1 || off + size > dataSize) throw EGameErr(kMsgInvalid);
        const char* name = reinterpret_cast<const char*>(&table_[off + kSceneEntryHeader]);
        const size_t len = strnlen(name, size - kSceneEntryHeader);
        // A name that fills its whole record area without a zero is rejected, so every indexed
        // name is terminated inside the table.
        if (len == size_t(size - kSceneEntryHeader)) throw EGameErr(kMsgInvalid);
        names_.AddData(std::string_view(name, len), uint32_t(off));  // beyond 1024 names: not indexed
        off += size;
    }
    tableLoaded_ = true;
    return true;
}

bool TScriptEngine::FindScene(std::string_view name, SceneEntry& e) const {
    if (!tableLoaded_) return false;
    const int slot = names_.Search(name);
    if (slot < 0) return false;
    const uint32_t off = names_.GetParam(slot);
    // Reads the little-endian fields at fixed positions 4 through 19 of the record whose offset
    // was stored for this name.
    if (off + kSceneEntryHeader > table_.size()) return false;
    const uint8_t* r = &table_[off];
    e.script = int32_t(Get32(r + 4));
    e.start = Get32(r + 8);
    e.startDate = Get16(r + 12);
    e.startTime = Get16(r + 14);
    e.limitDate = Get16(r + 16);
    e.limitTime = Get16(r + 18);
    e.name.assign(name);
    return true;
}

// Counts only the names that names_ holds, which can be fewer than the records in the table.
int TScriptEngine::SceneCount() const {
    int n = 0;
    for (int i = 0; i < names_.GetSize(); ++i) n += names_.IsValid(i) ? 1 : 0;
    return n;
}

// ---- script files ----

void TScriptEngine::ReleaseScript() {
    // shrink_to_fit returns the memory, so a large script does not stay allocated after a switch.
    resident_ = -1;
    header_ = {};
    code_.clear();
    code_.shrink_to_fit();
    text_.clear();
    text_.shrink_to_fit();
    index_.clear();
    index_.shrink_to_fit();
}

bool TScriptEngine::LoadScript(int n) {
    // The resident script is reused without rereading it. Any other number releases the current
    // one first, so a failed load leaves no script resident.
    if (n >= 0 && n == resident_) return true;
    ReleaseScript();
    if (n < 0 || n > 9999) return false;
    char name[16];
    std::snprintf(name, sizeof(name), "scr%04d.anx", n);
    auto s = files_.Open(name);
    if (!s) return false;
    ScriptHeader h;
    if (!ReadAll(*s, &h, sizeof(h))) return false;
    // The stamp is registered as soon as the header is read, before the areas are checked.
    readMes_->RegisterScript(h.script, h.stamp);
    const int64_t size = s->Size();
    if (size < 0) return false;
    const uint64_t fsize = uint64_t(size);
    // Areas must lie inside the file; that also bounds every allocation.
    if (h.codeOffset > fsize || h.codeSize > fsize - h.codeOffset) return false;
    if (h.textSize != 0 && (h.textOffset > fsize || h.textSize > fsize - h.textOffset)) return false;
    // Each text takes at least its 2-byte length prefix, so a count above half the area cannot
    // fit.
    if (h.textSize != 0 && h.textCount > h.textSize / 2) return false;
    // Running out of memory fails the load like a damaged file does; the
    // script held before was released above.
    std::vector<uint8_t> code;
    if (!NxGuard([&] { code.resize(h.codeSize); })) return false;
    if (s->Seek(h.codeOffset, soBeginning) != int64_t(h.codeOffset)) return false;
    if (!ReadAll(*s, code.data(), code.size())) return false;
    std::vector<uint8_t> text;
    std::vector<uint32_t> index;
    if (h.textSize != 0) {
        // The closing zero keeps every text terminated.
        if (!NxGuard([&] { text.assign(size_t(h.textSize) + 1, 0); })) return false;
        if (s->Seek(h.textOffset, soBeginning) != int64_t(h.textOffset)) return false;
        if (!ReadAll(*s, text.data(), h.textSize)) return false;
        if (!NxGuard([&] { return BuildTextIndex(text.data(), h.textSize, h.textCount, index); })) return false;
    }
    // The members are set only after every read succeeded; until then resident_ stays -1 from
    // ReleaseScript.
    code_ = std::move(code);
    text_ = std::move(text);
    index_ = std::move(index);
    header_ = h;
    resident_ = n;
    return true;
}

// Reads only the header and leaves the resident script alone. A missing file, a short read or a
// different number gives -1, which never equals a stored stamp.
int64_t TScriptEngine::ReadHeaderStamp(int n) {
    if (n < 0 || n > 9999) return -1;
    char name[16];
    std::snprintf(name, sizeof(name), "scr%04d.anx", n);
    auto s = files_.Open(name);
    if (!s) return -1;
    ScriptHeader h;
    if (!ReadAll(*s, &h, sizeof(h))) return -1;
    if (h.script != n) return -1;
    return int64_t(h.stamp);
}

// Decodes a string operand. 0 is empty, negative values name a string variable by their low 31
// bits, and positive values are 1-based texts of the resident script. For example, -2147483645 has
// low bits 3 and reads string variable 3.
std::string TScriptEngine::Text(int32_t v) const {
    if (v == 0) return {};
    if (v < 0) {
        const int n = int(uint32_t(v) & 0x7FFFFFFFu);
        return n < ScriptState::kStrVars ? std::string(st_.Str(n)) : std::string();
    }
    if (resident_ < 0) throw EGameErr("string operand with no resident script");
    if (uint32_t(v) > index_.size())
        throw EGameErr("string operand " + std::to_string(v) + " above the text count " +
                       std::to_string(index_.size()));
    const uint32_t off = index_[size_t(v - 1)];
    const char* p = reinterpret_cast<const char*>(text_.data()) + off;
    // text_ carries one extra zero past the area, and strnlen is bounded by the buffer, so the
    // read stays inside it.
    return std::string(p, strnlen(p, text_.size() - off));
}

// Walks the block chain the way the disassembler does. Returns the offset of the first instruction
// after the matching block's name area, or -1 when the chain breaks or ends first.
int32_t TScriptEngine::FindBlock(std::string_view name) const {
    const size_t size = code_.size();
    size_t off = 0;
    for (uint32_t i = 0; i < header_.blockCount; ++i) {
        if (off + kBlockHeader > size) return -1;
        const int32_t total = int32_t(Get32(&code_[off]));
        const uint16_t nameArea = Get16(&code_[off + 4]);
        const char* p = reinterpret_cast<const char*>(&code_[off + kBlockHeader]);
        const size_t len = strnlen(p, std::min<size_t>(nameArea, size - off - kBlockHeader));
        if (std::string_view(p, len) == name) return int32_t(off + kBlockHeader + nameArea);
        if (total <= 0) return -1;
        off += size_t(total);
    }
    return -1;
}

// ---- running ----

bool TScriptEngine::StartScene(std::string_view name) {
    if (!tableLoaded_) return false;
    // The state before the scene is copied first, so ResumeSaved can restart from it. The copy is
    // made even when the lookup below fails.
    start_ = st_;
    SceneEntry e;
    if (!FindScene(name, e)) return false;
    if (!LoadScript(e.script)) return false;
    st_.NewPage();
    // A new backlog line is opened only when the last one holds text, so starting a scene adds no
    // empty line.
    if (!st_.BacklogLine(st_.BacklogCount() - 1).empty()) st_.OpenBacklogLine();
    st_.ResetScene();
    st_.SetSceneName(name);
    st_.script = resident_;
    st_.stamp = header_.stamp;
    st_.pc = int32_t(e.start);
    st_.endFlag = 0;
    st_.waitFlag = 0;
    // A zero start date leaves the clock as it is; otherwise both the date and the time come from
    // the table.
    if (e.startDate != 0) {
        st_.SetDate(e.startDate);
        st_.SetTime(e.startTime);
    }
    if (e.limitDate != 0)
        st_.SetLimit(e.limitDate, e.limitTime);
    else
        st_.ClearLimit();
    // The stack and call frames are emptied, so a scene always begins at call depth 0.
    std::memset(st_.stack, 0, sizeof(st_.stack));
    st_.stackFloor = 0;
    st_.stackPointer = 0;
    st_.callDepth = 0;
    st_.frameReg = 0;
    st_.runMode = 0;
    return true;
}

bool TScriptEngine::ResumeSaved() {
    if (!tableLoaded_) return false;
    // A save is continued only when the current script and every script on its call stack still
    // carry the stamps recorded in it. Otherwise the scene restarts.
    bool same = ReadHeaderStamp(st_.script) == int64_t(st_.stamp);
    // Clamped so a damaged depth cannot index past the frame array.
    const int depth = std::clamp(st_.callDepth, 0, ScriptState::kFrames);
    for (int i = 0; same && i < depth; ++i)
        same = ReadHeaderStamp(st_.frames[i].script) == int64_t(st_.frames[i].stamp);
    if (same) return ContinueScene();
    const std::string name(st_.SceneName());
    // The restart begins from the state captured when the scene was started.
    st_ = start_;
    return StartScene(name);
}

bool TScriptEngine::ContinueScene() {
    if (!tableLoaded_ || st_.endFlag) return false;
    return LoadScript(st_.script);
}

// Only a pending wait takes a result. The value is pushed for the waiting script to pop, and a
// second delivery is ignored.
void TScriptEngine::DeliverResult(int32_t value) {
    if (!st_.waitFlag) return;
    st_.Push(value);
    st_.waitFlag = 0;
}

bool TScriptEngine::Run() {
    // Nothing runs until DeliverResult clears the wait.
    if (st_.waitFlag) return false;
    st_.runMode = 0;
    yield_ = false;
    try {
        // Pending text is consumed before the next instruction, one piece per pass. A text is
        // marked read once its buffer empties, or when the script ends.
        while (!st_.endFlag && !st_.waitFlag && !yield_) {
            if (st_.pending[0] == 0) {
                Step();
                if (st_.endFlag) MarkRead();
            } else {
                TextStep();
                if (st_.pending[0] == 0) MarkRead();
            }
        }
    } catch (const EGameErr&) {
        throw;  // already a game error: the game thread's outer level closes the game
    } catch (const EGameEnd&) {
        throw;  // the orderly quit: the game thread's outer level saves on its way out
    } catch (const std::exception& e) {
        // Anything else a step throws is a broken script: a game error with its text.
        throw EGameErr(std::string("script error: ") + e.what());
    }
    return st_.endFlag != 0;
}

void TScriptEngine::Step() {
    if (st_.endFlag || st_.waitFlag) return;
    const int32_t pc = st_.pc;
    // Running off the code, a negative pc, or having no resident script ends the script quietly
    // instead of raising an error.
    if (resident_ < 0 || pc < 0 || size_t(pc) >= code_.size()) {
        st_.endFlag = 1;
        return;
    }
    if (size_t(pc) + 2 > code_.size()) FatalAt("opcode read past the end of the code", pc);
    const int op = Get16(&code_[size_t(pc)]);
    if (op >= kOpSlots || !dispatch_[size_t(op)].handler)
        FatalUndefined(op, pc);
    const Dispatch& d = dispatch_[size_t(op)];
    // nextPc_ defaults to the following instruction, and jumps, calls and returns overwrite it.
    // Handlers still see st_.pc as their own offset.
    nextPc_ = pc + d.length;
    poppedCount_ = 0;
    (this->*d.handler)();
    st_.pc = nextPc_;
    if (observer_) {
        int32_t args[8];
        const int n = std::min(poppedCount_, 8);
        // popped_ holds values in pop order, and reversing it gives push order. For example, swap
        // pops y then x and reports x, y.
        for (int i = 0; i < n; ++i) args[i] = popped_[n - 1 - i];
        observer_->AfterInstruction(op, args, n);
    }
}

int32_t TScriptEngine::Pop() {
    const int32_t v = st_.Pop();
    // Only the first eight pops are recorded, but the count keeps rising.
    if (poppedCount_ < 8) popped_[poppedCount_] = v;
    ++poppedCount_;
    return v;
}

int32_t TScriptEngine::Operand() const {
    // The immediate is the i32 two bytes after the current instruction's opcode.
    const int64_t at = int64_t(st_.pc) + 2;
    if (at < 0 || at + 4 > int64_t(code_.size()))
        FatalAt("operand read past the end of the code", st_.pc);
    return int32_t(Get32(&code_[size_t(at)]));
}

void TScriptEngine::Jump() { nextPc_ = Wrap(int64_t(st_.pc) + Operand()); }

// ---- text ----

std::string TScriptEngine::Expand(std::string_view s) const {
    // Expands %r (the frame register), %vN (variable N) and %sN (string variable N), and drops
    // ASCII spaces, tabs and line ends. For example, with variable 12 holding 305, "a %v12 b"
    // gives a, then 305 in full-width digits, then b. Two-byte characters pass through whole.
    std::string out;
    out.reserve(s.size() + 16);
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = uint8_t(s[i]);
        if (SjisLead(c) && i + 1 < s.size()) {
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '%') {
            if (i + 1 >= s.size()) break;  // a closing "%" is dropped
            const char k = s[i + 1];
            if (k == 'r') {
                AppendWide(out, st_.frameReg);
                i += 2;
                continue;
            }
            if (k == 'v' || k == 's') {
                if (i + 2 >= s.size()) {  // "%v" ends the text: only "%" goes
                    ++i;
                    continue;
                }
                size_t j = i + 2;
                int64_t n = 0;
                while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
                    // Digits beyond the cap are consumed but ignored, so an overlong number cannot
                    // overflow.
                    if (n < 1000000) n = n * 10 + (s[j] - '0');
                    ++j;
                }
                // A %v or %s with no digits produces no output.
                if (j > i + 2) {
                    if (k == 'v')
                        AppendWide(out, st_.Var(int(n)));
                    else
                        out.append(st_.Str(int(n)));
                }
                i = j;
                continue;
            }
            // "%" before anything else is dropped and the character after it
            // kept as it is, so "%%" gives one "%".
            ++i;
            // A two-byte character after % is kept whole.
            const size_t n = SjisLead(uint8_t(k)) && i + 1 < s.size() ? 2 : 1;
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        out += char(c);
        ++i;
    }
    return out;
}

void TScriptEngine::SetPending(int32_t id, const std::string& text) {
    // The buffer is zeroed first, so a shorter text leaves no tail of the previous one.
    std::memset(st_.pending, 0, sizeof(st_.pending));
    std::memcpy(st_.pending, text.data(), SjisCut(text, ScriptState::kPendingMax));
    st_.textId = id;
    const int script = st_.script;
    // Read state is keyed by script * 65536 + text id, so both must fit in 16 bits. For example,
    // script 12 with text 7 gives 786439.
    st_.textRead = id >= 1 && id <= 65535 && script >= 0 && script <= 65535 &&
                   readMes_->IsRead(uint32_t(script) * 65536u + uint32_t(id));
}

void TScriptEngine::DropPending(size_t n) {
    // Shifts the remaining text to the front and zero-fills the freed tail. The last byte is
    // forced to zero so the buffer stays terminated.
    std::memmove(st_.pending, st_.pending + n, sizeof(st_.pending) - n);
    std::memset(st_.pending + sizeof(st_.pending) - n, 0, n);
    st_.pending[ScriptState::kPendingMax] = 0;
}

void TScriptEngine::TextStep() {
    std::string_view p(st_.pending, strnlen(st_.pending, ScriptState::kPendingMax));
    std::string piece;
    // A leading line or page mark is handled in a pass of its own, without yielding, so breaks
    // fall between typed pieces.
    if (StartsWith(p, "\\n")) {
        DropPending(2);
        st_.NewLine();
        host_.WindowNewLine();
        return;
    }
    if (StartsWith(p, "\\p")) {
        DropPending(2);
        st_.NewPage();
        host_.WindowClear();
        return;
    }
    // The piece runs up to the next line or page mark, or to the end. For example, "ab\ncd" types
    // "ab" now and takes the break on the next pass.
    const size_t cut = std::min({FindMark(p, 'n'), FindMark(p, 'p'), p.size()});
    piece.assign(p.substr(0, cut));
    DropPending(cut);
    st_.AppendText(piece);
    int perChar = 0;
    // The delay per character is 30000 / clockSpeed, so speed 1000 gives 30. A speed of 0, or a
    // piece starting with that bracket, types at once.
    if (!StartsWith(piece, "\x81\x79") && st_.clockSpeed > 0) perChar = 30000 / st_.clockSpeed;  // "【"
    host_.TypeText(piece, perChar);
    st_.windowShown = 1;
    // The clock advances by the delay for every two bytes. For example, 10 bytes at delay 30
    // advance it by 150 ms.
    if (perChar > 0) st_.AdvanceMs(int(int64_t(perChar) * int64_t(piece.size() / 2)));
    // Each piece yields, so the host shows it before the next one.
    yield_ = true;
}

void TScriptEngine::MarkRead() {
    const int32_t id = st_.textId;
    const int script = st_.script;
    // A text already read when it was set is not written again. Setting textId to -1 stops a
    // second mark.
    if (!st_.textRead && id > 0 && id <= 65535 && script >= 0 && script <= 65535)
        readMes_->MarkRead(uint32_t(script) * 65536u + uint32_t(id));
    st_.textId = -1;
}

// ---- control and stack ----

void TScriptEngine::OpNop() {}
void TScriptEngine::OpPush() { st_.Push(Operand()); }
void TScriptEngine::OpDrop() { Pop(); }
void TScriptEngine::OpJmp() { Jump(); }
void TScriptEngine::OpJz() {
    const int32_t imm = Operand();
    // Relative to this instruction's offset, like Jump.
    if (Pop() == 0) nextPc_ = Wrap(int64_t(st_.pc) + imm);
}
void TScriptEngine::OpJnz() {
    const int32_t imm = Operand();
    if (Pop() != 0) nextPc_ = Wrap(int64_t(st_.pc) + imm);
}

void TScriptEngine::OpCall() {
    const int32_t imm = Operand();
    // The frame stores the return pc, the caller's stack floor, stack pointer and frame register,
    // and the script and stamp, so DoReturn can restore them.
    st_.PushFrame({st_.script, header_.stamp, nextPc_, st_.stackFloor, st_.stackPointer, st_.frameReg});
    st_.frameReg = 0;
    nextPc_ = Wrap(int64_t(st_.pc) + imm);
}

void TScriptEngine::OpCallName() {
    const std::string name = Text(Pop());
    st_.PushFrame({st_.script, header_.stamp, nextPc_, st_.stackFloor, st_.stackPointer, st_.frameReg});
    st_.frameReg = 0;
    std::string_view block = name;
    // A name like "scr0012::main" loads scr0012.anx and then looks up block main. A prefix that is
    // not "scr" followed by four digits ends the script, and an empty prefix stays in the current
    // script.
    const size_t sep = block.find("::");
    if (sep != std::string_view::npos) {
        const std::string_view prefix = block.substr(0, sep);
        block = block.substr(sep + 2);
        if (!prefix.empty()) {
            bool ok = prefix.size() >= 7;
            for (size_t i = 0; ok && i < 3; ++i) ok = std::tolower(uint8_t(prefix[i])) == "scr"[i];
            int n = 0;
            for (size_t i = 3; ok && i < 7; ++i) {
                ok = prefix[i] >= '0' && prefix[i] <= '9';
                n = n * 10 + (prefix[i] - '0');
            }
            // The frame is already pushed when this fails, and ending the script stops execution
            // here.
            if (!ok || !LoadScript(n)) {
                st_.endFlag = 1;
                return;
            }
            st_.script = n;
        }
    }
    // The block's first instruction becomes the next pc, in whichever script is now resident.
    const int32_t at = FindBlock(block);
    if (at < 0) {
        st_.endFlag = 1;
        return;
    }
    nextPc_ = at;
}

void TScriptEngine::OpDup() { st_.Push(st_.Peek()); }

void TScriptEngine::OpSwap() {
    const int32_t y = Pop(), x = Pop();
    st_.Push(y);
    st_.Push(x);
}

void TScriptEngine::OpDupUnder() {
    // Duplicates the value under the top: x y becomes x x y.
    const int32_t y = Pop(), x = Pop();
    st_.Push(x);
    st_.Push(x);
    st_.Push(y);
}

void TScriptEngine::OpSwapUnder() {
    // Exchanges the two values below the top: x y z becomes y x z.
    const int32_t z = Pop(), y = Pop(), x = Pop();
    st_.Push(y);
    st_.Push(x);
    st_.Push(z);
}

void TScriptEngine::OpRet() { DoReturn(); }

void TScriptEngine::DoReturn() {
    if (st_.callDepth == 0) {
        st_.endFlag = 1;
        return;
    }
    const ScriptFrame f = st_.PopFrame();
    // Returns a value only if the callee left something above the caller's saved stack pointer;
    // otherwise 0 is pushed. Everything else the callee left is discarded by restoring the
    // pointer.
    const int32_t ret = st_.stackPointer > f.stackPointer ? st_.Pop() : 0;
    st_.script = f.script;
    LoadScript(f.script);  // a failure leaves no resident script: the next fetch ends the script
    nextPc_ = f.returnPc;
    st_.stackFloor = f.stackFloor;
    st_.stackPointer = f.stackPointer;
    st_.frameReg = f.frameReg;
    st_.Push(ret);
}

void TScriptEngine::OpEnd() { st_.endFlag = 1; }
// Pushes 1 for zero and 0 for anything else.
void TScriptEngine::OpNot() { st_.Push(Pop() == 0); }

// ---- arithmetic and comparison (signed 32-bit, wrapping) ----

// Pops y, then x, and pushes expr.
#define AL_BINARY_OP(id, expr)           \
    void TScriptEngine::Op##id() {       \
        const int32_t y = Pop(), x = Pop(); \
        st_.Push(int32_t(expr));         \
    }

// Arithmetic runs on unsigned values, so overflow wraps instead of being undefined. Comparisons
// and logic push 1 or 0.
AL_BINARY_OP(Mul, uint32_t(x) * uint32_t(y))
AL_BINARY_OP(Add, uint32_t(x) + uint32_t(y))
AL_BINARY_OP(Sub, uint32_t(x) - uint32_t(y))
AL_BINARY_OP(Lt, x < y)
AL_BINARY_OP(Le, x <= y)
AL_BINARY_OP(Gt, x > y)
AL_BINARY_OP(Ge, x >= y)
AL_BINARY_OP(Eq, x == y)
AL_BINARY_OP(Ne, x != y)
AL_BINARY_OP(And, x != 0 && y != 0)
AL_BINARY_OP(Or, x != 0 || y != 0)
#undef AL_BINARY_OP

void TScriptEngine::OpDiv() {
    const int32_t y = Pop(), x = Pop();
    int32_t r;
    // Division by zero gives -1 for x >= 0 and 0 for negative x, so 7 / 0 is -1 and -7 / 0 is 0.
    // Dividing by -1 negates, so the smallest value wraps to itself instead of trapping.
    if (y == 0)
        r = x >= 0 ? -1 : 0;
    else if (y == -1)
        r = int32_t(0u - uint32_t(x));  // wraps for the smallest value
    else
        r = x / y;
    st_.Push(r);
}

void TScriptEngine::OpMod() {
    const int32_t y = Pop(), x = Pop();
    // A divisor of 0 or -1 gives 0; for -1 that is also the true remainder. Otherwise the result
    // keeps the sign of x, so -7 % 3 is -1.
    st_.Push((y == 0 || y == -1) ? 0 : x % y);
}

// ---- memory ----

void TScriptEngine::OpSetFlag() {
    const int32_t v = Pop(), n = Pop();
    // Any nonzero value sets the flag.
    st_.SetFlag(n, v != 0);
}
void TScriptEngine::OpGetFlag() { st_.Push(st_.Flag(Pop())); }
void TScriptEngine::OpSetSysFlag() {
    const int32_t v = Pop(), n = Pop();
    system_->SetStoryFlag(n, v != 0);
}
void TScriptEngine::OpGetSysFlag() { st_.Push(system_->StoryFlag(Pop())); }
void TScriptEngine::OpSetVar() {
    const int32_t v = Pop(), n = Pop();
    st_.SetVar(n, v);
}
void TScriptEngine::OpIncVar() {
    const int32_t n = Pop();
    // Wraps, so 2147483647 becomes -2147483648.
    st_.SetVar(n, Wrap(int64_t(st_.Var(n)) + 1));
}
void TScriptEngine::OpDecVar() {
    const int32_t n = Pop();
    st_.SetVar(n, Wrap(int64_t(st_.Var(n)) - 1));
}
void TScriptEngine::OpGetVar() { st_.Push(st_.Var(Pop())); }
void TScriptEngine::OpSetStr() {
    const int32_t s = Pop(), n = Pop();
    // Resolved before storing, so a negative s copies another string variable.
    const std::string text = Text(s);
    st_.SetStr(n, text);
}
// Pushes -2147483648 for negative values and 0 otherwise, not 1.
void TScriptEngine::OpSignBit() { st_.Push(int32_t(uint32_t(Pop()) & 0x80000000u)); }
void TScriptEngine::OpSetR() { st_.frameReg = Pop(); }
void TScriptEngine::OpGetR() { st_.Push(st_.frameReg); }

void TScriptEngine::OpGotoScene() {
    const std::string name = Text(Pop());
    // On success the host rebuilds from the new state and execution continues at the scene's
    // start, possibly in another script. A missing scene ends the script.
    if (StartScene(name)) {
        host_.RebuildFromState();
        nextPc_ = st_.pc;
    } else {
        st_.endFlag = 1;
    }
}

// ---- text and window ----

void TScriptEngine::OpText() {
    const int32_t a = Pop();
    // The text id is also the read-state id, so texts taken from string variables, whose ids are
    // negative, are never marked read.
    SetPending(a, Expand(Text(a)));
    if (!st_.windowShown) {
        st_.windowShown = 1;
        host_.ShowWindow();
        // Showing the window yields before any text is typed.
        yield_ = true;
    }
}

void TScriptEngine::OpNewLine() {
    st_.NewLine();
    host_.WindowNewLine();
}

void TScriptEngine::OpNewPage() {
    st_.NewPage();
    host_.WindowClear();
}

void TScriptEngine::OpShowWin() {
    if (st_.windowShown) return;
    // The window is toggled, and the engine yields, only when its state actually changes.
    st_.windowShown = 1;
    host_.ShowWindow();
    yield_ = true;
}

void TScriptEngine::OpHideWin() {
    if (!st_.windowShown) return;
    st_.windowShown = 0;
    host_.HideWindow();
    yield_ = true;
}

void TScriptEngine::OpTextSpeed() {
    const int32_t v = Pop();
    // Values outside 0..3000 leave the speed unchanged.
    if (v >= 0 && v <= 3000) st_.clockSpeed = v;
}

void TScriptEngine::OpNovel() {
    const bool on = Pop() != 0;
    // Setting the current mode again does nothing. A real change starts a new page and yields.
    if (on == (st_.novelMode != 0)) return;
    st_.NewPage();
    st_.novelMode = on;
    host_.SwapNovel(on);
    yield_ = true;
}

void TScriptEngine::OpCursor() {
    // Pops the line and then the column, so a script pushes the column first. A line outside
    // 0..kPageLines-1 or a column outside 0..25 is ignored.
    const int32_t line = Pop(), column = Pop();
    if (line < 0 || line >= ScriptState::kPageLines || column < 0 || column > 25) return;
    st_.SetCursor(column, line);
    host_.RedrawPage();
}

void TScriptEngine::OpWait() {
    const int32_t ms = Pop();
    st_.AdvanceMs(ms);  // a negative wait turns the clock back
    int frames = 1;
    // Milliseconds become frames at 30 per second, at least one, so 500 ms waits 15 frames. While
    // skipping, only one frame is waited, but the clock still advances.
    if (!host_.IsSkipping()) frames = int(std::clamp<int64_t>(int64_t(ms) * 30 / 1000, 1, INT32_MAX));
    host_.WaitFrames(frames);
    yield_ = true;
}

void TScriptEngine::OpClick() {
    st_.noSkip = 0;
    // runMode 1 stays set until the next Run call resets it to 0.
    st_.runMode = 1;
    host_.ClickWait();
    yield_ = true;
}

void TScriptEngine::OpNoSkip() { st_.noSkip = Pop() != 0; }

// ---- sound ----

// Pops a scale; true when it is a percentage 0..100 (other values are ignored).
bool TScriptEngine::ScaleValue(int32_t& v) {
    // The value is popped even when it is out of range.
    v = Pop();
    return v >= 0 && v <= 100;
}

void TScriptEngine::PlayMusicOp(bool loop, bool fade, int32_t track) {
    host_.PlayMusic(track, loop, fade);
    st_.musicTrack = loop && track >= 0 ? track : -1;  // a track played once is not remembered
}

void TScriptEngine::StopMusicOp(bool fade) {
    host_.StopMusic(fade);
    st_.musicTrack = -1;
}

void TScriptEngine::PlayLoopSeOp(int32_t n, bool fade) {
    // The position set by loopsepos is consumed: it is kept as the loop's position and cleared for
    // the next start.
    host_.PlayLoopSe(n, fade, st_.loopSePending[0], st_.loopSePending[1]);
    st_.loopSe = n;
    st_.loopSePos[0] = st_.loopSePending[0];
    st_.loopSePos[1] = st_.loopSePending[1];
    st_.loopSePending[0] = st_.loopSePending[1] = 0;
}

void TScriptEngine::StopLoopSeOp(bool fade) {
    host_.StopLoopSe(fade);
    st_.loopSe = -1;
}

void TScriptEngine::OpVoice() {
    const int32_t code = Pop();
    // While skipping, no voice plays and the queued position stays for the next voice.
    if (host_.IsSkipping()) return;
    host_.PlayVoice(code, st_.voicePos[0], st_.voicePos[1]);
    st_.voicePos[0] = st_.voicePos[1] = 0;
}

void TScriptEngine::OpVoiceVol() {
    int32_t v;
    if (!ScaleValue(v)) return;
    st_.voiceScale = v;
    host_.SetVoiceScale(v);
}

void TScriptEngine::OpVoicePos() {
    // Pops z and then x. The pair is used only by the next voice.
    const int32_t z = Pop(), x = Pop();
    st_.voicePos[0] = x;
    st_.voicePos[1] = z;
}

void TScriptEngine::OpBgm() {
    // Pops fade and then track, so a script pushes the track first.
    const int32_t fade = Pop(), track = Pop();
    PlayMusicOp(true, fade != 0, track);
}
void TScriptEngine::OpBgmOnce() {
    const int32_t fade = Pop(), track = Pop();
    PlayMusicOp(false, fade != 0, track);
}
void TScriptEngine::OpBgmFade() { PlayMusicOp(true, true, Pop()); }
void TScriptEngine::OpBgmOnceFade() { PlayMusicOp(false, true, Pop()); }
void TScriptEngine::OpBgmStop() { StopMusicOp(Pop() != 0); }
void TScriptEngine::OpBgmStop2() { StopMusicOp(Pop() != 0); }
void TScriptEngine::OpBgmFadeOut() { StopMusicOp(true); }
void TScriptEngine::OpBgmFadeOut2() { StopMusicOp(true); }

void TScriptEngine::OpBgmVol() {
    int32_t v;
    if (!ScaleValue(v)) return;
    st_.musicScale = v;
    host_.SetMusicScale(v);
}
// Behaves exactly as bgmvol.
void TScriptEngine::OpBgmVol2() { OpBgmVol(); }

void TScriptEngine::OpSe() {
    const int32_t n = Pop();
    if (host_.IsSkipping()) return;
    // Like voice: skipping keeps the queued position for the next effect.
    host_.PlaySe(n, st_.sePos[0], st_.sePos[1]);
    st_.sePos[0] = st_.sePos[1] = 0;
}

void TScriptEngine::OpSeStop() { host_.StopSe(); }

void TScriptEngine::OpSeVol() {
    int32_t v;
    if (!ScaleValue(v)) return;
    st_.seScale = v;
    host_.SetSeScale(v);
}

void TScriptEngine::OpSePos() {
    const int32_t z = Pop(), x = Pop();
    st_.sePos[0] = x;
    st_.sePos[1] = z;
}

void TScriptEngine::OpLoopSe() {
    const int32_t fade = Pop(), n = Pop();
    PlayLoopSeOp(n, fade != 0);
}
void TScriptEngine::OpLoopSeNoFade() { PlayLoopSeOp(Pop(), false); }
void TScriptEngine::OpLoopSeStop() { StopLoopSeOp(Pop() != 0); }
void TScriptEngine::OpLoopSeFadeOut() { StopLoopSeOp(true); }

void TScriptEngine::OpLoopSeVol() {
    int32_t v;
    if (!ScaleValue(v)) return;
    st_.loopSeScale = v;
    host_.SetLoopSeScale(v);
}

void TScriptEngine::OpLoopSePos() {
    const int32_t z = Pop(), x = Pop();
    st_.loopSePending[0] = x;
    st_.loopSePending[1] = z;
}

// ---- stage ----

void TScriptEngine::CommitStage(int t) {
    st_.bgShown = st_.bgRequested;
    std::memcpy(st_.chrShown, st_.chrRequested, sizeof(st_.chrShown));
    // Showing backgrounds 500 through 627 also sets system picture flags 0 through 127.
    if (st_.bgShown >= 500 && st_.bgShown <= 627) system_->SetPictureFlag(st_.bgShown - 500);
    // While skipping, the transition is always 0.
    host_.CommitStage(host_.IsSkipping() ? 0 : t);
    st_.slideKind = 0;
    // The rain sound depends on the shown background, so it is chosen again after every commit.
    ChooseRainSound();
    yield_ = true;
}

void TScriptEngine::CharactersOnly() {
    std::memcpy(st_.chrShown, st_.chrRequested, sizeof(st_.chrShown));
    host_.ApplyCharacters(host_.IsSkipping());
    st_.slideKind = 0;
    yield_ = true;
}

// Puts a character into a slot (put) or empties it. When one
// side character joins or leaves a lone centre character, the others shift
// so that the stage stays balanced, and the slide kind follows the move.
void TScriptEngine::PutCharacter(int slot, int code, bool put) {
    int32_t* s = st_.chrRequested;
    int32_t& k = st_.slideKind;
    // For example, with only a centre character, putting one on the left moves the centre one to
    // the right slot and empties the centre.
    const bool l = s[0] != -1, c = s[1] != -1, r = s[2] != -1;
    if (put && slot == 0 && !l && c && !r) {
        s[2] = s[1];
        s[1] = -1;
        s[0] = code;
        k = k == 0 ? 2 : k == 1 ? 0 : k;
    } else if (put && slot == 2 && !l && c && !r) {
        s[0] = s[1];
        s[1] = -1;
        s[2] = code;
        k = k == 0 ? 1 : k == 2 ? 0 : k;
    } else if (!put && slot == 0 && l && !c && r) {
        s[1] = s[2];
        s[0] = s[2] = -1;
        k = k == 0 ? 1 : k == 2 ? 0 : k;
    } else if (!put && slot == 2 && l && !c && r) {
        s[1] = s[0];
        s[0] = s[2] = -1;
        k = k == 0 ? 2 : k == 1 ? 0 : k;
    } else {
        // Every other change writes the slot directly and resets the slide kind.
        s[slot] = put ? code : -1;
        k = 0;
    }
}

void TScriptEngine::OpBg() { st_.bgRequested = Pop(); }
void TScriptEngine::OpBgWhite() { st_.bgRequested = ScriptState::kWhite; }
void TScriptEngine::OpBgBlack() { st_.bgRequested = ScriptState::kBlack; }

void TScriptEngine::OpChr() {
    // Pops the slot and then the code. Slots outside 0..2 are ignored.
    const int32_t slot = Pop(), code = Pop();
    if (slot >= 0 && slot <= 2) PutCharacter(slot, code, true);
}

void TScriptEngine::OpChrOff() {
    const int32_t slot = Pop();
    if (slot >= 0 && slot <= 2) PutCharacter(slot, -1, false);
}

void TScriptEngine::OpCommit() { CommitStage(Pop()); }

void TScriptEngine::OpBgCommit() {
    const int32_t t = Pop();
    // Pops the transition and then the background.
    st_.bgRequested = Pop();
    CommitStage(t);
}

// Commits with a plain background (white or black) requested.
void TScriptEngine::CommitBackground(int32_t bg) {
    const int32_t t = Pop();
    st_.bgRequested = bg;
    CommitStage(t);
}
void TScriptEngine::OpWhiteCommit() { CommitBackground(ScriptState::kWhite); }
void TScriptEngine::OpBlackCommit() { CommitBackground(ScriptState::kBlack); }

// Puts (or removes) a character, then shows the stage: transition 0 commits
// at once, 1 commits with transition 2, anything else slides the characters.
void TScriptEngine::ChangeCharacterAndShow(bool put) {
    // Pops the transition, the slot and, when putting, the code. All of them are popped even when
    // the slot is invalid.
    const int32_t t = Pop(), slot = Pop();
    const int32_t code = put ? Pop() : -1;
    if (slot < 0 || slot > 2) return;
    PutCharacter(slot, code, put);
    if (t == 0)
        CommitStage(0);
    else if (t == 1)
        CommitStage(2);
    else
        CharactersOnly();
}
void TScriptEngine::OpChrShow() { ChangeCharacterAndShow(true); }
void TScriptEngine::OpChrOffShow() { ChangeCharacterAndShow(false); }

void TScriptEngine::OpChrSlide() {
    st_.slideKind = 3;
    CharactersOnly();
}

void TScriptEngine::OpChrClear() {
    // Both the requested and the shown slots are emptied, so no commit is needed.
    for (int i = 0; i < 3; ++i) st_.chrRequested[i] = st_.chrShown[i] = -1;
    st_.slideKind = 4;
    CharactersOnly();
}

void TScriptEngine::OpEffect() {
    const int32_t e = Pop();
    // Effects outside 0..4, and any effect while skipping, do nothing and do not yield.
    if (e < 0 || e > 4 || host_.IsSkipping()) return;
    host_.StageEffect(e);
    yield_ = true;
}

void TScriptEngine::OpShiftRight() {
    int32_t* s = st_.chrRequested;
    // The right slot's character is dropped and the left slot becomes empty.
    s[2] = s[1];
    s[1] = s[0];
    s[0] = -1;
    st_.slideKind = 2;
    CharactersOnly();
}

void TScriptEngine::OpShiftLeft() {
    int32_t* s = st_.chrRequested;
    s[0] = s[1];
    s[1] = s[2];
    s[2] = -1;
    st_.slideKind = 1;
    CharactersOnly();
}

// ---- clock and displays ----

void TScriptEngine::OpCursorOn() {
    if (st_.cursorWanted) return;
    // The host hears only about real changes.
    st_.cursorWanted = 1;
    host_.SetCursorWanted(true);
}

void TScriptEngine::OpCursorOff() {
    if (!st_.cursorWanted) return;
    st_.cursorWanted = 0;
    host_.SetCursorWanted(false);
}

void TScriptEngine::OpPlace() {
    st_.place = Pop();
    host_.ShowPlace(st_.place);
}

void TScriptEngine::OpSetDate() {
    st_.SetDate(Pop());
    host_.ClockChanged();
}
void TScriptEngine::OpDate() { st_.Push(st_.Date()); }
void TScriptEngine::OpMonth() { st_.Push(st_.month); }
void TScriptEngine::OpDay() { st_.Push(st_.day); }
void TScriptEngine::OpWeekday() { st_.Push(st_.Weekday()); }

void TScriptEngine::OpSetTime() {
    st_.SetTime(Pop());
    host_.ClockChanged();
}
void TScriptEngine::OpTime() { st_.Push(st_.Time()); }
void TScriptEngine::OpHour() { st_.Push(st_.hour); }
void TScriptEngine::OpMinute() { st_.Push(st_.minute); }

void TScriptEngine::OpAddDays() {
    st_.AdvanceDays(Pop());
    host_.ClockChanged();
}

void TScriptEngine::OpAddMinutes() {
    st_.AdvanceMinutes(Pop());
    host_.ClockChanged();
}

// Pops "now" and turns the date (or time) display on or off when that is a
// change.
void TScriptEngine::SetDateTimeDisplay(bool date, bool on) {
    // now is popped even when the display already has the wanted state.
    const bool now = Pop() != 0;
    uint8_t& wanted = date ? st_.dateWanted : st_.timeWanted;
    if ((wanted != 0) == on) return;
    wanted = on;
    if (date)
        host_.SetDateDisplay(on, now);
    else
        host_.SetTimeDisplay(on, now);
}
void TScriptEngine::OpDateOn() { SetDateTimeDisplay(true, true); }
void TScriptEngine::OpDateOff() { SetDateTimeDisplay(true, false); }
void TScriptEngine::OpTimeOn() { SetDateTimeDisplay(false, true); }
void TScriptEngine::OpTimeOff() { SetDateTimeDisplay(false, false); }

// ---- story flow and map ----

// The script waits for a result the game delivers (choice, map, performance).
void TScriptEngine::WaitForResult(uint8_t runMode) {
    st_.runMode = runMode;
    st_.waitFlag = 1;
    yield_ = true;
}

void TScriptEngine::OpSetKind() {
    const int32_t kind = Pop();
    if (kind >= 0 && kind <= 5) st_.sceneKind = kind;
}
void TScriptEngine::OpKind() { st_.Push(st_.sceneKind); }

void TScriptEngine::OpChoice() {
    int32_t ids[4];
    // Popped in reverse, so ids[0] is the first choice that was pushed.
    for (int i = 3; i >= 0; --i) ids[i] = Pop();
    // Each choice is expanded like text, but it does not go through the pending buffer or the read
    // marks.
    for (int i = 0; i < 4; ++i) st_.SetChoice(i, Expand(Text(ids[i])));
    host_.OpenChoice();
    WaitForResult(2);
}

void TScriptEngine::OpOpening() {
    host_.Leave(TAdventureExit::Movie);
    yield_ = true;
}

void TScriptEngine::OpEnding() {
    st_.handOut = Pop();
    host_.Leave(TAdventureExit::Ending);
    yield_ = true;
}

void TScriptEngine::OpStop() { st_.endFlag = 1; }

void TScriptEngine::OpPerform() {
    st_.handOut = Pop();
    host_.Leave(TAdventureExit::Performance);
    // The script both leaves to the host and waits, so it resumes with the delivered result on the
    // stack.
    WaitForResult(4);
}

void TScriptEngine::OpUnlockSong() { system_->SetFreePlayUnlocked(Pop(), true); }

void TScriptEngine::OpMapAllOff() { st_.SetAllMapDest(false); }
void TScriptEngine::OpMapAllOn() { st_.SetAllMapDest(true); }

void TScriptEngine::OpMapDest() {
    const int32_t b = Pop(), n = Pop();
    // Pops the on/off value and then the destination number.
    st_.SetMapDest(n, b != 0);
}

void TScriptEngine::OpMap() {
    host_.OpenMap();
    WaitForResult(3);
}

// ---- rain ----

void TScriptEngine::ChooseRainSound() {
    int track = -1;
    // Only scene kind 2 has a rain sound. The track is the rain stage, plus 5 when the
    // background's thousands digit is 1, so bg 1203 at stage 2 gives 7. On white or black, the
    // current variant (above 4 means +5) is kept at the new stage.
    if (st_.sceneKind == 2) {
        const int bg = st_.bgShown;
        if (bg != ScriptState::kWhite && bg != ScriptState::kBlack)
            track = st_.RainStage() + ((bg / 1000) % 10 == 1 ? 5 : 0);
        else if (st_.rainSound >= 0)
            track = st_.RainStage() + (st_.rainSound > 4 ? 5 : 0);
    }
    // The host is told only when the track changes.
    if (track == st_.rainSound) return;
    host_.PlayRain(track);
    st_.rainSound = track;
}

// Every change of the rain level redraws the bar and re-chooses the sound.
void TScriptEngine::SetRainLevelAndTell(int level) {
    st_.SetRainLevel(level);
    host_.RainChanged();
    ChooseRainSound();
}

namespace {
int ClampedRain(const ScriptState& st) { return std::clamp(st.rainLevel, 0, 255); }
// Stages are 50 levels wide and capped at 4, so 0..49 is stage 0 and 200..255 is stage 4.
int RainStageOf(int level) { return std::min(level / 50, 4); }
}  // namespace

void TScriptEngine::OpRainVol() {
    int32_t v;
    if (!ScaleValue(v)) return;
    st_.rainScale = v;
    host_.SetRainScale(v);
}

void TScriptEngine::OpSetRain() { SetRainLevelAndTell(std::clamp<int32_t>(Pop(), 0, 255)); }
void TScriptEngine::OpRain() { st_.Push(st_.rainLevel); }

void TScriptEngine::OpSetRainStage() {
    const int32_t s = Pop();
    if (s < 0 || s > 3) return;
    // Stage s maps to its first level, so 2 gives 100. Stage 4 cannot be set here.
    SetRainLevelAndTell(50 * s);
}

void TScriptEngine::OpRainStage() { st_.Push(st_.RainStage()); }

void TScriptEngine::OpAddRain() {
    const int level = ClampedRain(st_);
    // The sum is computed in 64 bits and then clamped, so a large pop cannot overflow.
    SetRainLevelAndTell(int(std::clamp<int64_t>(int64_t(level) + Pop(), 0, 255)));
}

void TScriptEngine::OpSubRain() {
    const int level = ClampedRain(st_);
    SetRainLevelAndTell(int(std::clamp<int64_t>(int64_t(level) - Pop(), 0, 255)));
}

// Raises the level into the next stage: by v, or to the stage's first level
// when v does not reach it.
void TScriptEngine::OpRainUp() {
    const int level = ClampedRain(st_);
    const int32_t v = Pop();
    if (v < 0) return;
    const int stage = RainStageOf(level);
    int next = 255;
    if (stage < 4) {
        next = int(std::min<int64_t>(int64_t(level) + v, 255));
        // For example, level 60 (stage 1) plus 10 gives 70, still in stage 1, so the level becomes
        // 100. Plus 60 gives 120 directly, which can skip a stage. At stage 4 the level goes to
        // 255.
        if (RainStageOf(next) == stage) next = 50 * stage + 50;
    }
    SetRainLevelAndTell(next);
}

// Lowers the level into the previous stage: by v, or to that stage's last
// level when v does not reach it.
void TScriptEngine::OpRainDown() {
    const int level = ClampedRain(st_);
    const int32_t v = Pop();
    if (v < 0) return;
    const int stage = RainStageOf(level);
    int next = 0;
    if (stage > 0) {
        next = int(std::max<int64_t>(int64_t(level) - v, 0));
        // For example, level 120 (stage 2) minus 10 stays in stage 2, so the level becomes 99. At
        // stage 0 the level goes to 0.
        if (RainStageOf(next) == stage) next = 50 * stage - 1;
    }
    SetRainLevelAndTell(next);
}
