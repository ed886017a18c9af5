#include "script/script_compiler.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "script/opcodes.h"
#include "script/script_format.h"
#include "script/text_codec.h"

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Patch32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum TokKind { tkIdent, tkNumber, tkString, tkPunct, tkEnd };

struct Token {
    TokKind kind = tkEnd;
    std::string text;   // identifier, punctuation, or the unescaped string (UTF-8)
    int64_t value = 0;  // numbers
};

// Splits one source line into tokens; false with a message on a lexical error.
bool Lex(std::string_view line, std::vector<Token>& out, std::string& err) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
        Token t;
        if (c == '"') {
            t.kind = tkString;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
                    t.text += '"';
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    t.text += line[i++];
                }
            }
            if (!closed) {
                err = "unterminated string";
                return false;
            }
        } else if (std::isdigit(uint8_t(c))) {
            t.kind = tkNumber;
            size_t j = i;
            int base = 10;
            if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                base = 16;
                j += 2;
            }
            const size_t digitsAt = j;
            uint64_t v = 0;
            while (j < line.size() && std::isxdigit(uint8_t(line[j]))) {
                const char d = line[j];
                const int dv = std::isdigit(uint8_t(d)) ? d - '0' : std::tolower(uint8_t(d)) - 'a' + 10;
                if (dv >= base) break;
                v = v * uint64_t(base) + uint64_t(dv);
                if (v > 0xFFFFFFFFull) {
                    err = "number too large";
                    return false;
                }
                ++j;
            }
            if (j == digitsAt || (j < line.size() && (std::isalnum(uint8_t(line[j])) || line[j] == '_'))) {
                err = "bad number";
                return false;
            }
            t.value = int64_t(v);
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else if (std::isalpha(uint8_t(c)) || c == '_') {
            t.kind = tkIdent;
            size_t j = i;
            while (j < line.size() && (std::isalnum(uint8_t(line[j])) || line[j] == '_' || line[j] == '.')) ++j;
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else {
            t.kind = tkPunct;
            static const char* two[] = {"==", "!=", "<=", ">=", "&&", "||"};
            for (const char* p : two)
                if (line.substr(i, 2) == p) t.text = p;
            if (t.text.empty()) {
                if (!std::strchr(",()+-*/%<>!=:", c)) {
                    err = std::string("unexpected character '") + c + "'";
                    return false;
                }
                t.text = std::string(1, c);
            }
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
    return true;
}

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

}  // namespace

struct TScriptCompiler::Scene {
    std::string name;  // Shift-JIS
    int section = 1;
    uint32_t offset = 0;
    uint16_t date = 0, time = 0, limitDate = 0, limitTime = 0;
    std::string where;
};

struct TScriptCompiler::Script {
    struct Label {
        int section;
        uint32_t offset;
    };
    struct Fix {
        int section;
        uint32_t insn;
        std::string label;
        std::string where;
    };

    std::string file;
    int number = -1;
    std::vector<uint8_t> sec[2];  // 0: the function blocks, 1: the other code
    int cur = 1;
    bool inBlock = false;
    size_t blockStart = 0;
    uint32_t blockCount = 0;
    std::set<std::string> blockNames;
    std::map<std::string, Label> labels;
    std::vector<Fix> fixes;
    std::vector<std::string> texts;  // Shift-JIS
    std::map<std::string, int> textIndex;
    std::vector<Scene> scenes;

    uint32_t Final(int section, uint32_t off) const {
        return section == 0 ? off : uint32_t(sec[0].size()) + off;
    }
};

namespace {

// Parses and emits one source file.
class TParser {
public:
    using Script = TScriptCompiler::Script;
    using Scene = TScriptCompiler::Scene;

    TParser(Script& s, std::vector<std::string>& errors) : s_(s), errors_(errors) {}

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
        if (s_.number < 0 && ok_) Error("missing 'script N' line");
        return ok_;
    }

private:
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

    const Token& Peek() const {
        static const Token end;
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
        const Token& t = Peek();
        if (t.kind != tkIdent && t.kind != tkString) {
            Error(std::string("expected ") + what);
            return false;
        }
        ++at_;
        return ToSjis(t.text, out);
    }

    bool Number(int64_t& v, const char* what) {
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
        if (!Lex(text, toks_, err)) {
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
        at_ = 1;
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
        while (!AtEnd() && ok_) {
            const Token& t = Peek();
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
        if (haveTime && sc.date == 0) Error("a scene time needs a date");
        sc.section = s_.cur;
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
        if (name.empty() || !s_.blockNames.insert(name).second) {
            Error("block name empty or used twice");
            return;
        }
        s_.inBlock = true;
        s_.cur = 0;
        auto& out = Out();
        s_.blockStart = out.size();
        const size_t area = (name.size() + 1 + 3) / 4 * 4;
        Put32(out, 0);
        Put16(out, uint16_t(area));
        out.insert(out.end(), 6, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), area - name.size(), 0);
    }

    void EndBlockLine() {
        if (!s_.inBlock) {
            Error("endblock without block");
            return;
        }
        Patch32(s_.sec[0], s_.blockStart, uint32_t(s_.sec[0].size() - s_.blockStart));
        s_.inBlock = false;
        s_.cur = 1;
        ++s_.blockCount;
    }

    void SetLine() {
        const Token t = Peek();
        int n = 0;
        if (t.kind != tkIdent) {
            Error("expected v<N>, f<N>, sf<N>, s<N> or r after 'set'");
            return;
        }
        ++at_;
        int op;
        if (t.text == "r")
            op = 42;
        else if (ParseIndexName(t.text, "v", 1000000, n))
            op = 36;
        else if (ParseIndexName(t.text, "sf", 1000000, n))
            op = 34;
        else if (ParseIndexName(t.text, "f", 1000000, n))
            op = 32;
        else if (ParseIndexName(t.text, "s", 1000000, n))
            op = 40;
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
            if (op != 42) {
                EmitImm(opPush, n);
                Emit(9);  // swap
            }
            Emit(op);
            return;
        }
        if (op != 42) EmitImm(opPush, n);
        Expr();
        Emit(op);
    }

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
        if (want >= 0 && n != want)
            Error("expected " + std::to_string(want) + " operand(s), got " + std::to_string(n));
    }

    void Instruction(const std::string& word) {
        const int op = OpByName(word);
        if (op < 0) {
            Error("unknown instruction '" + word + "'");
            return;
        }
        const TOpInfo& info = OpInfo(op);
        if (op == opPush) {
            if (Peek().kind == tkString) {
                EmitImm(opPush, TextId(toks_[at_++].text));
                return;
            }
            int64_t v;
            if (Number(v, "a number")) EmitImm(opPush, int32_t(uint32_t(uint64_t(v))));
            return;
        }
        if (info.imm) {
            if (Peek().kind != tkIdent) {
                Error("expected a label");
                return;
            }
            const std::string label = toks_[at_++].text;
            if ((op == opJz || op == opJnz) && Accept(",")) Expr();
            s_.fixes.push_back({s_.cur, uint32_t(Out().size()), label, Where()});
            EmitImm(op, 0);
            return;
        }
        if (!AtEnd()) Args(info.args);
        Emit(op);
    }

    // ---- expressions ----
    bool Expr() {
        if (depth_ >= kMaxDepth) {
            Error("expression nested too deeply");
            return false;
        }
        ++depth_;
        const bool ok = Or();
        --depth_;
        return ok;
    }
    bool Or() {
        if (!And()) return false;
        while (Accept("||")) {
            if (!And()) return false;
            Emit(31);
        }
        return true;
    }
    bool And() {
        if (!Cmp()) return false;
        while (Accept("&&")) {
            if (!Cmp()) return false;
            Emit(30);
        }
        return true;
    }
    bool Cmp() {
        if (!Add()) return false;
        for (;;) {
            static const std::pair<const char*, int> ops[] = {{"==", 28}, {"!=", 29}, {"<=", 25},
                                                               {">=", 27}, {"<", 24},  {">", 26}};
            int op = -1;
            for (auto& [p, o] : ops)
                if (op < 0 && Accept(p)) op = o;
            if (op < 0) return true;
            if (!Add()) return false;
            Emit(op);
        }
    }
    bool Add() {
        if (!Mul()) return false;
        for (;;) {
            const int op = Accept("+") ? 22 : Accept("-") ? 23 : -1;
            if (op < 0) return true;
            if (!Mul()) return false;
            Emit(op);
        }
    }
    bool Mul() {
        if (!Unary()) return false;
        for (;;) {
            const int op = Accept("*") ? 19 : Accept("/") ? 20 : Accept("%") ? 21 : -1;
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
                EmitImm(opPush, int32_t(uint32_t(0u - uint32_t(toks_[at_++].value))));
                return true;
            }
            EmitImm(opPush, 0);
            ++depth_;
            const bool ok = Unary();
            --depth_;
            if (ok) Emit(23);
            return ok;
        }
        if (Accept("!")) {
            ++depth_;
            const bool ok = Unary();
            --depth_;
            if (ok) Emit(16);
            return ok;
        }
        return Primary();
    }
    bool Primary() {
        const Token t = Peek();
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
            Emit(opGetR);
        } else if (ParseIndexName(t.text, "v", 1000000, n)) {
            EmitImm(opPush, n);
            Emit(opGetVar);
        } else if (ParseIndexName(t.text, "sf", 1000000, n)) {
            EmitImm(opPush, n);
            Emit(35);
        } else if (ParseIndexName(t.text, "f", 1000000, n)) {
            EmitImm(opPush, n);
            Emit(opGetFlag);
        } else if (ParseIndexName(t.text, "s", 1000000, n)) {
            EmitImm(opPush, int32_t(0x80000000u | uint32_t(n)));
        } else {
            Error("unknown name '" + t.text + "'");
            return false;
        }
        return true;
    }

    Script& s_;
    std::vector<std::string>& errors_;
    std::vector<Token> toks_;
    static constexpr int kMaxDepth = 200;
    size_t at_ = 0;
    int line_ = 0;
    int depth_ = 0;
    bool ok_ = true;
};

uint32_t Fnv1a(uint32_t h, const std::vector<uint8_t>& v) {
    for (uint8_t b : v) h = (h ^ b) * 16777619u;
    return h;
}

}  // namespace

TScriptCompiler::TScriptCompiler() = default;

TScriptCompiler::~TScriptCompiler() {
    for (Script* s : scripts_) delete s;
}

bool TScriptCompiler::AddSource(const std::string& fileName, std::string_view text) {
    auto* s = new Script;
    s->file = fileName;
    scripts_.push_back(s);
    TParser parser(*s, errors_);
    return parser.Run(text);
}

bool TScriptCompiler::Build(std::map<std::string, std::vector<uint8_t>>& files) {
    if (!errors_.empty()) return false;
    std::set<int> numbers;
    std::map<std::string, std::string> sceneWhere;
    std::vector<uint8_t> table;
    uint32_t sceneCount = 0;
    bool tooMany = false;
    for (Script* s : scripts_) {
        if (!numbers.insert(s->number).second) {
            errors_.push_back(s->file + ": script " + std::to_string(s->number) + " compiled twice");
            continue;
        }
        std::vector<uint8_t> code = s->sec[0];
        code.insert(code.end(), s->sec[1].begin(), s->sec[1].end());
        for (const auto& f : s->fixes) {
            auto it = s->labels.find(f.label);
            if (it == s->labels.end()) {
                errors_.push_back(f.where + ": unknown label '" + f.label + "'");
                continue;
            }
            const uint32_t insn = s->Final(f.section, f.insn);
            const uint32_t target = s->Final(it->second.section, it->second.offset);
            Patch32(code, insn + 2, uint32_t(int64_t(target) - int64_t(insn)));
        }
        std::vector<uint8_t> textArea;
        for (const auto& t : s->texts) {
            Put16(textArea, uint16_t(t.size() + 3));
            textArea.insert(textArea.end(), t.begin(), t.end());
            textArea.push_back(0);
        }
        uint32_t stamp = Fnv1a(Fnv1a(2166136261u ^ uint32_t(s->number), code), textArea);
        if (stamp == 0) stamp = 1;
        std::vector<uint8_t> file;
        const char ident[8] = {'A', 'N', 'X', 0, 1, 0, 0, 0};
        file.insert(file.end(), ident, ident + 8);
        Put32(file, uint32_t(s->number));
        Put32(file, stamp);
        file.insert(file.end(), 12, 0);
        Put32(file, 52);
        Put32(file, uint32_t(code.size()));
        Put32(file, s->blockCount);
        Put32(file, uint32_t(52 + code.size()));
        Put32(file, uint32_t(textArea.size()));
        Put32(file, uint32_t(s->texts.size()));
        file.insert(file.end(), code.begin(), code.end());
        file.insert(file.end(), textArea.begin(), textArea.end());
        char name[16];
        std::snprintf(name, sizeof(name), "scr%04d.anx", s->number);
        files[name] = std::move(file);

        for (const auto& sc : s->scenes) {
            if (sceneWhere.count(sc.name)) {
                errors_.push_back(sc.where + ": scene '" + SjisToUtf8(sc.name) + "' already defined at " +
                                  sceneWhere[sc.name]);
                continue;
            }
            sceneWhere[sc.name] = sc.where;
            if (sceneCount >= uint32_t(kMaxScenes)) {
                if (!tooMany)
                    errors_.push_back(sc.where + ": scene '" + SjisToUtf8(sc.name) + "': more than " +
                                      std::to_string(kMaxScenes) + " scenes; the game finds only the first " +
                                      std::to_string(kMaxScenes));
                tooMany = true;
                continue;
            }
            const size_t start = table.size();
            const size_t size = (20 + sc.name.size() + 1 + 3) / 4 * 4;
            Put16(table, uint16_t(size));
            Put16(table, 0);
            Put32(table, uint32_t(s->number));
            Put32(table, s->Final(sc.section, sc.offset));
            Put16(table, sc.date);
            Put16(table, sc.time);
            Put16(table, sc.limitDate);
            Put16(table, sc.limitTime);
            table.insert(table.end(), sc.name.begin(), sc.name.end());
            table.resize(start + size, 0);
            ++sceneCount;
        }
    }
    if (!errors_.empty()) return false;
    std::vector<uint8_t> tbl;
    Put32(tbl, uint32_t(table.size()));
    Put32(tbl, sceneCount);
    tbl.insert(tbl.end(), table.begin(), table.end());
    files["Scene.tbl"] = std::move(tbl);
    return true;
}

bool CompileScripts(const std::vector<std::pair<std::string, std::string>>& sources,
                    std::map<std::string, std::vector<uint8_t>>& files, std::vector<std::string>& errors) {
    TScriptCompiler c;
    for (const auto& [name, text] : sources) c.AddSource(name, text);
    const bool ok = c.Build(files);
    errors = c.Errors();
    return ok;
}

// ---- disassembly ----

bool DisassembleScript(const std::vector<uint8_t>& file, std::string& out) {
    out.clear();
    if (file.size() < 52) {
        out = "file shorter than the 52-byte header";
        return false;
    }
    const uint8_t* h = file.data();
    const int32_t number = int32_t(Get32(h + 8));
    const uint32_t stamp = Get32(h + 12), codeOff = Get32(h + 28), codeSize = Get32(h + 32),
                   blockCount = Get32(h + 36), textOff = Get32(h + 40), textSize = Get32(h + 44),
                   textCount = Get32(h + 48);
    if (codeOff > file.size() || codeSize > file.size() - codeOff) {
        out = "code area outside the file";
        return false;
    }
    if (textSize != 0 && (textOff > file.size() || textSize > file.size() - textOff)) {
        out = "text area outside the file";
        return false;
    }
    const uint8_t* code = h + codeOff;
    // The texts exactly as the engine indexes them.
    std::vector<std::string> texts;
    bool textsUsable = true;
    if (textSize != 0) {
        const uint8_t* t = h + textOff;
        std::vector<uint32_t> index;
        textsUsable = BuildTextIndex(t, textSize, textCount, index);
        for (uint32_t at : index) {
            const char* s = reinterpret_cast<const char*>(t + at);
            texts.push_back(SjisToUtf8(std::string_view(s, at < textSize ? strnlen(s, textSize - at) : 0)));
        }
    }
    char buf[256];
    std::snprintf(buf, sizeof(buf), "; script %d  stamp 0x%08x  code %u bytes  blocks %u  texts %u\n", number, stamp,
                  codeSize, blockCount, textCount);
    out += buf;
    if (!textsUsable) out += "; the text area does not hold that many texts: the game refuses this script\n";

    struct Block {
        uint32_t at, code, end;
        std::string name;
    };
    std::vector<Block> blocks;
    std::map<uint32_t, std::string> blockAt;  // code offset of a block's first instruction -> name
    {
        uint32_t off = 0;
        for (uint32_t i = 0; i < blockCount && uint64_t(off) + 12 <= codeSize; ++i) {
            const int32_t total = int32_t(Get32(code + off));
            const uint16_t area = Get16(code + off + 4);
            const char* p = reinterpret_cast<const char*>(code + off + 12);
            const std::string name = SjisToUtf8(std::string_view(p, strnlen(p, std::min<size_t>(area, codeSize - off - 12))));
            blocks.push_back({off, off + 12 + area, total > 0 ? off + uint32_t(total) : off, name});
            blockAt[off + 12 + area] = name;
            if (total <= 0) break;
            off += uint32_t(total);
        }
    }

    struct Insn {
        uint32_t at;
        int op;
        int32_t imm;
        bool hasImm;
        std::string note;
    };
    std::vector<Insn> insns;
    std::map<uint32_t, std::string> headers;  // offset -> "block NAME" line
    size_t nextBlock = 0;
    uint32_t pc = 0;
    while (pc < codeSize) {
        if (nextBlock < blocks.size() && blocks[nextBlock].at == pc && blocks[nextBlock].code <= codeSize) {
            headers[pc] = "\nblock " + blocks[nextBlock].name + ":";
            pc = blocks[nextBlock].code;
            ++nextBlock;
            if (nextBlock == blocks.size() && blocks.back().end > pc && blocks.back().end < codeSize)
                headers[blocks.back().end] = "\n; code outside the blocks";
            continue;
        }
        if (pc + 2 > codeSize) {
            insns.push_back({pc, -1, 0, false, "truncated opcode"});
            break;
        }
        Insn in{pc, Get16(code + pc), 0, false, ""};
        if (OpLength(in.op) == 6) {
            if (pc + 6 > codeSize) {
                in.note = "truncated operand";
                insns.push_back(in);
                break;
            }
            in.imm = int32_t(Get32(code + pc + 2));
            in.hasImm = true;
        }
        insns.push_back(in);
        pc += uint32_t(OpLength(in.op));
    }
    // Texts behind the pushes that feed string operands.
    for (size_t i = 0; i < insns.size(); ++i) {
        const TOpInfo& info = OpInfo(insns[i].op);
        if (!info.name || info.strMask == 0) continue;
        for (int j = 0; j < info.args; ++j) {
            if (!((info.strMask >> j) & 1)) continue;
            const size_t back = size_t(info.args - j);
            if (back > i) continue;
            Insn& p = insns[i - back];
            bool allPush = true;
            for (size_t k = i - back; k < i; ++k) allPush = allPush && insns[k].op == opPush;
            if (!allPush) continue;
            if (p.imm > 0 && uint32_t(p.imm) <= texts.size())
                p.note = JsonQuote(texts[size_t(p.imm - 1)]);
            else if (p.imm < 0)
                p.note = "s" + std::to_string(uint32_t(p.imm) & 0x7FFFFFFFu);
            else if (p.imm == 0)
                p.note = "\"\"";
        }
    }
    for (const Insn& in : insns) {
        for (auto it = headers.begin(); it != headers.end();) {
            if (it->first <= in.at) {
                out += it->second + "\n";
                it = headers.erase(it);
            } else {
                break;
            }
        }
        const TOpInfo& info = OpInfo(in.op);
        std::string line;
        std::snprintf(buf, sizeof(buf), "  %06x  ", in.at);
        line = buf;
        if (in.op < 0) {
            line += "; " + in.note;
        } else if (!info.name) {
            std::snprintf(buf, sizeof(buf), "op %d", in.op);
            line += buf;
            line += "    ; undefined opcode";
        } else {
            line += info.name;
            if (in.hasImm) {
                if (in.op == opPush) {
                    line += " " + std::to_string(in.imm);
                } else {
                    const int64_t target = int64_t(in.at) + in.imm;
                    std::snprintf(buf, sizeof(buf), " %+d    ; -> %06llx", in.imm, (long long)target);
                    line += buf;
                    if (target >= 0 && blockAt.count(uint32_t(target))) line += " " + blockAt[uint32_t(target)];
                }
            } else if (!in.note.empty()) {
                line += "    ; " + in.note;
            }
            if (in.op == opPush && !in.note.empty()) line += "    ; " + in.note;
        }
        out += line + "\n";
    }
    if (!texts.empty()) {
        out += "\ntexts:\n";
        for (size_t k = 0; k < texts.size(); ++k) out += "  " + std::to_string(k + 1) + "  " + JsonQuote(texts[k]) + "\n";
    }
    return true;
}
