/*
 * Compiles one scenario source file into a TScriptUnit, one line at a time: each line is lexed,
 * then handled by its first word as a statement or compiled as an instruction. Code is appended to
 * section s_.cur, which BlockLine switches to 0 and EndBlockLine back to 1. Labels, scenes and
 * jump fix-ups record a section and offset, and the fix-ups are left unresolved here. Expressions
 * are compiled by recursive descent into stack code, operands first and the operator's opcode
 * last. Errors carry file and line, and every line is still parsed after one fails, so a single
 * run reports them all.
 */
#include "script/script_parser.h"

#include <cctype>
#include <cstring>

#include "script/opcodes.h"
#include "script/script_format.h"
#include "script/script_lexer.h"
#include "script/text_codec.h"

namespace {

// Low byte first, the little-endian order the script format assumes.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
// Overwrites four bytes that were already emitted; at + 4 must not pass the end.
void Patch32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// Accepts the prefix followed by decimal digits only: "v12" gives 12, while "v", "v1a" and values
// above max fail. Stopping once n exceeds 1000000 keeps n * 10 from overflowing on long digit
// runs; n may be left partly built when false is returned.
bool ParseIndexName(const std::string& id, const char* prefix, int max, int& n) {
    const size_t len = std::strlen(prefix);
    if (id.size() <= len || id.compare(0, len, prefix) != 0) return false;
    n = 0;
    for (size_t i = len; i < id.size(); ++i) {
        if (!std::isdigit(uint8_t(id[i]))) return false;
        n = n * 10 + (id[i] - '0');
        if (n > 1000000) return false;
    }
    return n <= max;
}

// Parses and emits one source file.
class TParser {
public:
    using Script = TScriptUnit;
    using Scene = TScriptScene;

    TParser(Script& s, std::vector<std::string>& errors) : s_(s), errors_(errors) {}

    // Splits on '\n' only; the '\r' of a CRLF line is skipped by the lexer as a blank. Because the
    // loop runs while pos <= size, text ending in a newline still yields one empty last line, and
    // empty text yields one line.
    bool Run(std::string_view text) {
        size_t pos = 0;
        int lineNo = 0;
        while (pos <= text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos) nl = text.size();
            ++lineNo;
            line_ = lineNo;
            Line(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        if (s_.inBlock) Error("block not closed by endblock");
        // Reported only when nothing else failed, since each statement before a script line
        // already raised the first-statement error.
        if (s_.number < 0 && ok_) Error("missing 'script N' line");
        return ok_;
    }

private:
    // Marks the whole parse failed; callers return right after, and later lines are still parsed.
    void Error(const std::string& msg) {
        errors_.push_back(s_.file + ":" + std::to_string(line_) + ": " + msg);
        ok_ = false;
    }
    std::string Where() const { return s_.file + ":" + std::to_string(line_); }

    std::vector<uint8_t>& Out() { return s_.sec[s_.cur]; }
    void Emit(int op) { Put16(Out(), uint16_t(op)); }
    void EmitImm(int op, int32_t imm) {
        Emit(op);
        Put32(Out(), uint32_t(imm));
    }

    // Past the last token a default token of kind tkEnd is returned, so lookahead never indexes
    // out of range.
    const TScriptToken& Peek() const {
        static const TScriptToken end;
        return at_ < toks_.size() ? toks_[at_] : end;
    }
    bool IsPunct(const char* p) const { return Peek().kind == tkPunct && Peek().text == p; }
    bool Accept(const char* p) {
        if (!IsPunct(p)) return false;
        ++at_;
        return true;
    }
    bool AtEnd() const { return at_ >= toks_.size(); }

    bool ToSjis(const std::string& utf8, std::string& out) {
        if (!Utf8ToSjis(utf8, out)) {
            Error("text has characters with no Shift-JIS form: \"" + utf8 + "\"");
            return false;
        }
        return true;
    }

    // Texts are numbered from 1 in order of first use and shared by their Shift-JIS bytes, so the
    // same string used twice is one entry. 0 stands for the empty text and is also what comes back
    // after an error.
    int TextId(const std::string& utf8) {
        std::string sj;
        if (!ToSjis(utf8, sj)) return 0;
        if (sj.empty()) return 0;
        if (sj.size() > 65000) {
            Error("text too long");
            return 0;
        }
        auto it = s_.textIndex.find(sj);
        if (it != s_.textIndex.end()) return it->second;
        s_.texts.push_back(sj);
        const int id = int(s_.texts.size());
        s_.textIndex[sj] = id;
        return id;
    }

    // A name given as identifier or string literal, in Shift-JIS.
    bool Name(std::string& out, const char* what) {
        const TScriptToken& t = Peek();
        if (t.kind != tkIdent && t.kind != tkString) {
            Error(std::string("expected ") + what);
            return false;
        }
        // The token is consumed even when its conversion fails; the error has been recorded by
        // then.
        ++at_;
        return ToSjis(t.text, out);
    }

    bool Number(int64_t& v, const char* what) {
        // A leading '-' negates the literal, so "- 5" gives -5; the lexer itself never produces
        // negative numbers.
        bool neg = Accept("-");
        if (Peek().kind != tkNumber) {
            Error(std::string("expected ") + what);
            return false;
        }
        v = neg ? -toks_[at_].value : toks_[at_].value;
        ++at_;
        return true;
    }

    void Line(std::string_view text) {
        toks_.clear();
        at_ = 0;
        std::string err;
        if (!LexScriptLine(text, toks_, err)) {
            Error(err);
            return;
        }
        if (toks_.empty()) return;
        // label:
        if (toks_.size() == 2 && toks_[0].kind == tkIdent && toks_[1].kind == tkPunct && toks_[1].text == ":") {
            if (s_.labels.count(toks_[0].text)) {
                Error("label '" + toks_[0].text + "' defined twice");
                return;
            }
            s_.labels[toks_[0].text] = {s_.cur, uint32_t(Out().size())};
            return;
        }
        if (toks_[0].kind != tkIdent) {
            Error("expected a statement");
            return;
        }
        const std::string word = toks_[0].text;
        // Handlers read from the token after the keyword.
        at_ = 1;
        // 'script' is taken at any time; every other statement is refused until a script number
        // has been set.
        if (word == "script")
            ScriptLine();
        else if (s_.number < 0)
            Error("the first statement must be 'script N'");
        else if (word == "scene")
            SceneLine();
        else if (word == "block")
            BlockLine();
        else if (word == "endblock")
            EndBlockLine();
        else if (word == "set")
            SetLine();
        else if (word == "op")
            RawOpLine();
        else if (word == "dd")
            RawWordLine();
        else
            Instruction(word);
        // Leftover tokens are an error only while no error has been recorded, so after the first
        // failure in a file this check is skipped for all later lines.
        if (ok_ && !AtEnd()) Error("unexpected '" + Peek().text + "'");
    }

    void ScriptLine() {
        int64_t n;
        if (s_.number >= 0) {
            Error("'script' given twice");
            return;
        }
        if (!Number(n, "a script number")) return;
        if (n < 0 || n > 9999) {
            Error("script number must be 0..9999");
            return;
        }
        s_.number = int(n);
    }

    // Time is HHMM from 0000 to 2359; date is MMDD with month 1..12 and day 1..31, not checked
    // against the month, so 0231 passes. For time 1405: 14 <= 23 and 5 <= 59.
    bool DateArg(int64_t& v, bool time, const char* what) {
        if (!Number(v, what)) return false;
        const bool good = time ? (v / 100 <= 23 && v % 100 <= 59 && v >= 0)
                               : (v / 100 >= 1 && v / 100 <= 12 && v % 100 >= 1 && v % 100 <= 31);
        if (!good) Error(std::string("bad ") + what);
        return good;
    }

    void SceneLine() {
        Scene sc;
        if (!Name(sc.name, "a scene name")) return;
        if (sc.name.size() >= 64) {
            Error("scene name of 64 bytes or more");
            return;
        }
        bool haveTime = false;
        // Options may come in any order and may repeat; the last one given wins. The first token
        // that is not an identifier ends the options and is then reported as unexpected.
        while (!AtEnd() && ok_) {
            const TScriptToken& t = Peek();
            if (t.kind != tkIdent) break;
            int64_t a, b;
            ++at_;
            if (t.text == "date") {
                if (DateArg(a, false, "date (MMDD)")) sc.date = uint16_t(a);
            } else if (t.text == "time") {
                if (DateArg(a, true, "time (HHMM)")) sc.time = uint16_t(a);
                haveTime = true;
            } else if (t.text == "limit") {
                if (DateArg(a, false, "limit date (MMDD)") && DateArg(b, true, "limit time (HHMM)")) {
                    sc.limitDate = uint16_t(a);
                    sc.limitTime = uint16_t(b);
                }
            } else {
                Error("unknown scene option '" + t.text + "'");
            }
        }
        // A time is refused unless a date option has set a nonzero date.
        if (haveTime && sc.date == 0) Error("a scene time needs a date");
        sc.section = s_.cur;
        // The scene starts at the current end of the current section, at the next instruction
        // emitted.
        sc.offset = uint32_t(Out().size());
        sc.where = Where();
        s_.scenes.push_back(std::move(sc));
    }

    void BlockLine() {
        if (s_.inBlock) {
            Error("blocks do not nest");
            return;
        }
        std::string name;
        if (!Name(name, "a block name")) return;
        // Names are compared after conversion to Shift-JIS, across the whole file.
        if (name.empty() || !s_.blockNames.insert(name).second) {
            Error("block name empty or used twice");
            return;
        }
        s_.inBlock = true;
        s_.cur = 0;
        auto& out = Out();
        s_.blockStart = out.size();
        // The name area holds the name and its closing zero rounded up to 4 bytes: a 5-byte name
        // gives (5 + 1 + 3) / 4 * 4 = 8, so 3 zero bytes follow it.
        const size_t area = (name.size() + 1 + 3) / 4 * 4;
        FunctionBlockHeader head{};  // the size is patched in at endblock
        head.nameArea = uint16_t(area);
        // The head is copied as it lies in memory, relying on the little-endian static_assert in
        // script_format.h.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&head);
        out.insert(out.end(), bytes, bytes + sizeof(head));
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), area - name.size(), 0);
    }

    void EndBlockLine() {
        if (!s_.inBlock) {
            Error("endblock without block");
            return;
        }
        // The size spans head, name area and code from blockStart to the current end: 12 + 8 + 30
        // code bytes gives 50.
        Patch32(s_.sec[0], s_.blockStart, uint32_t(s_.sec[0].size() - s_.blockStart));
        s_.inBlock = false;
        s_.cur = 1;
        ++s_.blockCount;
    }

    void SetLine() {
        // Handles "set X = expr": for anything but r the index is pushed first and the value after
        // it, leaving the value above the index when the set opcode runs.
        const TScriptToken t = Peek();
        int n = 0;
        if (t.kind != tkIdent) {
            Error("expected v<N>, f<N>, sf<N>, s<N> or r after 'set'");
            return;
        }
        ++at_;
        int op;
        if (t.text == "r")
            op = opSetR;
        else if (ParseIndexName(t.text, "v", 1000000, n))
            op = opSetVar;
        else if (ParseIndexName(t.text, "sf", 1000000, n))
            op = opSetSysFlag;
        else if (ParseIndexName(t.text, "f", 1000000, n))
            op = opSetFlag;
        else if (ParseIndexName(t.text, "s", 1000000, n))
            op = opSetStr;
        else {
            Error("cannot set '" + t.text + "'");
            return;
        }
        if (!Accept("=")) {
            Error("expected '='");
            return;
        }
        if (Peek().kind == tkIdent && Peek().text == "_" && at_ + 1 == toks_.size()) {
            // The value is already on the stack: slide the index under it.
            ++at_;
            // Push then swap turns the stack's [value] into [index, value], the same layout the
            // normal path builds.
            if (op != opSetR) {
                EmitImm(opPush, n);
                Emit(opSwap);
            }
            Emit(op);
            return;
        }
        if (op != opSetR) EmitImm(opPush, n);
        Expr();
        Emit(op);
    }

    // Operands, if any, are compiled before the opcode, so "op 300, 1, 2" pushes 1 and 2 and then
    // emits 300 with no immediate.
    void RawOpLine() {
        int64_t n;
        if (!Number(n, "an opcode number")) return;
        if (n < 0 || n > 0xFFFF) {
            Error("opcode must be 0..65535");
            return;
        }
        if (Accept(",")) Args(-1);
        Emit(int(n));
    }

    void RawWordLine() {
        int64_t n;
        if (!Number(n, "a value")) return;
        // Values are reduced to 32 bits, so -1 is stored as 0xFFFFFFFF.
        Put32(Out(), uint32_t(n));
    }

    // Comma-separated operands, each compiled to code that pushes it; want < 0:
    // any number.
    void Args(int want) {
        int n = 0;
        do {
            if (n > 0 && Peek().kind == tkIdent && Peek().text == "_") {
                Error("'_' (the value already on the stack) can only be the first operand");
                return;
            }
            if (!Expr()) return;
            ++n;
        } while (Accept(","));
        // Counts top-level operands only; a function call among them checks its own count.
        if (want >= 0 && n != want)
            Error("expected " + std::to_string(want) + " operand(s), got " + std::to_string(n));
    }

    void Instruction(const std::string& word) {
        // Three forms: push takes one literal, an opcode with an immediate takes a label and
        // leaves a fix-up, and any other opcode compiles its operands and then itself.
        const int op = OpByName(word);
        if (op < 0) {
            Error("unknown instruction '" + word + "'");
            return;
        }
        const TOpInfo& info = OpInfo(op);
        if (op == opPush) {
            if (Peek().kind == tkString) {
                // A string literal pushes its text number rather than the text.
                EmitImm(opPush, TextId(toks_[at_++].text));
                return;
            }
            int64_t v;
            // Numbers are reduced to 32 bits: 4294967295 and -1 both push 0xFFFFFFFF.
            if (Number(v, "a number")) EmitImm(opPush, int32_t(uint32_t(uint64_t(v))));
            return;
        }
        if (info.imm) {
            if (Peek().kind != tkIdent) {
                Error("expected a label");
                return;
            }
            const std::string label = toks_[at_++].text;
            // jz and jnz may take a condition, compiled before the jump so it is on the stack when
            // the jump runs.
            if ((op == opJz || op == opJnz) && Accept(",")) Expr();
            // The fix-up points at the opcode's first byte; the immediate is written as 0 to be
            // filled in later.
            s_.fixes.push_back({s_.cur, uint32_t(Out().size()), label, Where()});
            EmitImm(op, 0);
            return;
        }
        // With nothing after the instruction no operands are compiled and the opcode takes what is
        // already on the stack; otherwise the operand count must match the table.
        if (!AtEnd()) Args(info.args);
        Emit(op);
    }

    // ---- expressions ----
    bool Expr() {
        // Depth is counted here and in Unary, so deep parentheses or long runs of '-' and '!' stop
        // at 200 with an error instead of recursing on.
        if (depth_ >= kMaxDepth) {
            Error("expression nested too deeply");
            return false;
        }
        ++depth_;
        // Precedence from loosest: ||, &&, comparisons, + and -, * / and %, then unary. Each level
        // is left-associative, so "1 - 2 - 3" compiles to push 1, push 2, sub, push 3, sub.
        const bool ok = Or();
        --depth_;
        return ok;
    }
    bool Or() {
        if (!And()) return false;
        while (Accept("||")) {
            if (!And()) return false;
            // Both sides are always compiled and run; no jumps are emitted, so there is no short
            // circuit.
            Emit(opOr);
        }
        return true;
    }
    bool And() {
        if (!Cmp()) return false;
        while (Accept("&&")) {
            if (!Cmp()) return false;
            Emit(opAnd);
        }
        return true;
    }
    bool Cmp() {
        if (!Add()) return false;
        for (;;) {
            static const std::pair<const char*, int> ops[] = {{"==", opEq}, {"!=", opNe}, {"<=", opLe},
                                                               {">=", opGe}, {"<", opLt},  {">", opGt}};
            int op = -1;
            for (auto& [p, o] : ops)
                if (op < 0 && Accept(p)) op = o;
            if (op < 0) return true;
            if (!Add()) return false;
            // Comparisons chain left to right, so "a < b < c" compares the result of a < b with c.
            Emit(op);
        }
    }
    bool Add() {
        if (!Mul()) return false;
        for (;;) {
            const int op = Accept("+") ? opAdd : Accept("-") ? opSub : -1;
            if (op < 0) return true;
            if (!Mul()) return false;
            Emit(op);
        }
    }
    bool Mul() {
        if (!Unary()) return false;
        for (;;) {
            const int op = Accept("*") ? opMul : Accept("/") ? opDiv : Accept("%") ? opMod : -1;
            if (op < 0) return true;
            if (!Unary()) return false;
            Emit(op);
        }
    }
    bool Unary() {
        if (depth_ >= kMaxDepth) {
            Error("expression nested too deeply");
            return false;
        }
        if (Accept("-")) {
            if (Peek().kind == tkNumber) {
                // A negative literal folds into one push of its two's complement: "-5" pushes
                // 0xFFFFFFFB.
                EmitImm(opPush, int32_t(uint32_t(0u - uint32_t(toks_[at_++].value))));
                return true;
            }
            // Any other operand is compiled as 0 minus it, pushing 0 first so that sub runs in
            // that order.
            EmitImm(opPush, 0);
            ++depth_;
            const bool ok = Unary();
            --depth_;
            if (ok) Emit(opSub);
            return ok;
        }
        if (Accept("!")) {
            ++depth_;
            const bool ok = Unary();
            --depth_;
            if (ok) Emit(opNot);
            return ok;
        }
        return Primary();
    }
    bool Primary() {
        const TScriptToken t = Peek();
        if (t.kind == tkNumber) {
            ++at_;
            EmitImm(opPush, int32_t(uint32_t(t.value)));
            return true;
        }
        if (t.kind == tkString) {
            ++at_;
            EmitImm(opPush, TextId(t.text));
            return true;
        }
        if (Accept("(")) {
            if (!Expr()) return false;
            if (!Accept(")")) {
                Error("expected ')'");
                return false;
            }
            return true;
        }
        if (t.kind != tkIdent) {
            Error("expected an operand");
            return false;
        }
        ++at_;
        int n = 0;
        if (IsPunct("(")) {  // an instruction used as a function: its operands, then the instruction
            const int op = OpByName(t.text);
            // Opcodes that take an immediate, such as jumps, cannot be used as functions.
            if (op < 0 || OpInfo(op).imm) {
                Error("unknown function '" + t.text + "'");
                return false;
            }
            ++at_;
            if (!Accept(")")) {
                Args(OpInfo(op).args);
                if (!Accept(")")) {
                    Error("expected ')'");
                    return false;
                }
            } else if (OpInfo(op).args != 0) {
                Error("'" + t.text + "' takes " + std::to_string(OpInfo(op).args) + " operand(s)");
            }
            Emit(op);
            return true;
        }
        if (t.text == "_") return true;  // the value is already on the stack
        if (t.text == "r") {
            // r has no index; the numbered names below push their index and then the get opcode of
            // their kind.
            Emit(opGetR);
        } else if (ParseIndexName(t.text, "v", 1000000, n)) {
            EmitImm(opPush, n);
            Emit(opGetVar);
        } else if (ParseIndexName(t.text, "sf", 1000000, n)) {
            EmitImm(opPush, n);
            Emit(opGetSysFlag);
        } else if (ParseIndexName(t.text, "f", 1000000, n)) {
            EmitImm(opPush, n);
            Emit(opGetFlag);
        } else if (ParseIndexName(t.text, "s", 1000000, n)) {
            // A string variable is not read here: its number is pushed with bit 31 set as a string
            // operand, so s5 pushes 0x80000005.
            EmitImm(opPush, int32_t(0x80000000u | uint32_t(n)));
        } else {
            Error("unknown name '" + t.text + "'");
            return false;
        }
        return true;
    }

    Script& s_;
    std::vector<std::string>& errors_;
    std::vector<TScriptToken> toks_;
    static constexpr int kMaxDepth = 200;
    // Next unread token of the current line.
    size_t at_ = 0;
    int line_ = 0;
    int depth_ = 0;
    // Once false it stays false for the rest of the file.
    bool ok_ = true;
};
}  // namespace

// Fills unit in place; messages are appended to errors and never cleared, so one list can gather
// the messages of several files.
bool ParseScript(TScriptUnit& unit, std::string_view text, std::vector<std::string>& errors) {
    TParser parser(unit, errors);
    return parser.Run(text);
}
