/*
 * Turns parsed script units into the files the engine loads. AddSource parses each source into its
 * own unit and collects errors. Build runs only when no errors were recorded. It checks that
 * script numbers are unique, joins the two code sections and patches label jumps as offsets
 * relative to the jumping instruction. It then appends a length-prefixed text area, writes a
 * header with a hash stamp, and accumulates one record per scene. The scene table is written only
 * if every script and scene passed.
 */
#include "script/script_compiler.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "script/script_format.h"
#include "script/script_parser.h"
#include "script/text_codec.h"

namespace {

// Little-endian writers. Patch32 overwrites four bytes already emitted, so at+4 must lie inside v.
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

// An FNV-1a step over v, starting from h. Chaining two calls hashes the code and then the text as
// one stream.
uint32_t Fnv1a(uint32_t h, const std::vector<uint8_t>& v) {
    for (uint8_t b : v) h = (h ^ b) * 16777619u;
    return h;
}

}  // namespace

TScriptCompiler::TScriptCompiler() = default;

TScriptCompiler::~TScriptCompiler() = default;

// The unit is kept even when parsing fails. Build then refuses at its first check, because errors_
// is no longer empty.
bool TScriptCompiler::AddSource(const std::string& fileName, std::string_view text) {
    auto unit = std::make_unique<TScriptUnit>();
    unit->file = fileName;
    TScriptUnit& s = *unit;
    scripts_.push_back(std::move(unit));
    return ParseScript(s, text, errors_);
}

bool TScriptCompiler::Build(std::map<std::string, std::vector<uint8_t>>& files) {
    if (!errors_.empty()) return false;
    std::set<int> numbers;
    std::map<std::string, std::string> sceneWhere;
    std::vector<uint8_t> table;
    uint32_t sceneCount = 0;
    bool tooMany = false;
    for (const auto& s : scripts_) {
        // A second unit with the same number would overwrite the first one's scr file in files, so
        // it is reported and skipped.
        if (!numbers.insert(s->number).second) {
            errors_.push_back(s->file + ": script " + std::to_string(s->number) + " compiled twice");
            continue;
        }
        // Section 0 is laid out before section 1. The offsets that Final returns index this joined
        // code, as the patching below relies on.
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
            // The operand sits 2 bytes after the opcode and holds the target minus the
            // instruction's own offset, the way the engine's Jump reads it. For example, an
            // instruction at 0x40 with target 0x10 stores -0x30.
            Patch32(code, insn + 2, uint32_t(int64_t(target) - int64_t(insn)));
        }
        std::vector<uint8_t> textArea;
        for (const auto& t : s->texts) {
            // Each entry is a 16-bit length that counts itself, the bytes and the closing zero, so
            // a 5-byte text gives 8.
            Put16(textArea, uint16_t(t.size() + 3));
            textArea.insert(textArea.end(), t.begin(), t.end());
            textArea.push_back(0);
        }
        // The seed mixes the script number into the FNV offset basis, so the same bytes under
        // another number get a different stamp.
        uint32_t stamp = Fnv1a(Fnv1a(2166136261u ^ uint32_t(s->number), code), textArea);
        if (stamp == 0) stamp = 1;
        ScriptHeader h{};
        const uint8_t ident[8] = {'A', 'N', 'X', 0, 1, 0, 0, 0};
        std::memcpy(h.ident, ident, sizeof(ident));
        h.script = s->number;
        h.stamp = stamp;
        // The code follows the header directly and the text area follows the code, with no padding
        // between them.
        h.codeOffset = sizeof(ScriptHeader);
        h.codeSize = uint32_t(code.size());
        h.blockCount = s->blockCount;
        h.textOffset = uint32_t(sizeof(ScriptHeader) + code.size());
        h.textSize = uint32_t(textArea.size());
        h.textCount = uint32_t(s->texts.size());
        std::vector<uint8_t> file(sizeof(ScriptHeader));
        std::memcpy(file.data(), &h, sizeof(h));
        file.insert(file.end(), code.begin(), code.end());
        file.insert(file.end(), textArea.begin(), textArea.end());
        char name[16];
        std::snprintf(name, sizeof(name), "scr%04d.anx", s->number);
        files[name] = std::move(file);

        for (const auto& sc : s->scenes) {
            // Scene names are global across all scripts. The first definition wins, and later ones
            // are reported together with its location.
            if (sceneWhere.count(sc.name)) {
                errors_.push_back(sc.where + ": scene '" + SjisToUtf8(sc.name) + "' already defined at " +
                                  sceneWhere[sc.name]);
                continue;
            }
            sceneWhere[sc.name] = sc.where;
            // Only the first overflow is reported. Later excess scenes are skipped silently, since
            // the one error already makes Build fail.
            if (sceneCount >= uint32_t(kMaxScenes)) {
                if (!tooMany)
                    errors_.push_back(sc.where + ": scene '" + SjisToUtf8(sc.name) + "': more than " +
                                      std::to_string(kMaxScenes) + " scenes; the game finds only the first " +
                                      std::to_string(kMaxScenes));
                tooMany = true;
                continue;
            }
            const size_t start = table.size();
            // The record size is the fixed part, plus the name, plus a terminator, rounded up to a
            // multiple of 4. For example, 27 bytes become 28.
            const size_t size = (kSceneEntryHeader + sc.name.size() + 1 + 3) / 4 * 4;
            Put16(table, uint16_t(size));
            Put16(table, 0);
            Put32(table, uint32_t(s->number));
            Put32(table, s->Final(sc.section, sc.offset));
            Put16(table, sc.date);
            Put16(table, sc.time);
            Put16(table, sc.limitDate);
            Put16(table, sc.limitTime);
            table.insert(table.end(), sc.name.begin(), sc.name.end());
            // Pads the record with zeros up to its rounded size. This also supplies the name's
            // terminator.
            table.resize(start + size, 0);
            ++sceneCount;
        }
    }
    if (!errors_.empty()) return false;
    std::vector<uint8_t> tbl;
    // Scene.tbl is a data-size word, then a record count, then the records back to back.
    Put32(tbl, uint32_t(table.size()));
    Put32(tbl, sceneCount);
    tbl.insert(tbl.end(), table.begin(), table.end());
    files["Scene.tbl"] = std::move(tbl);
    return true;
}

// AddSource results are ignored, because Build fails on any recorded error. The errors are copied
// out whether or not Build succeeded.
bool CompileScripts(const std::vector<std::pair<std::string, std::string>>& sources,
                    std::map<std::string, std::vector<uint8_t>>& files, std::vector<std::string>& errors) {
    TScriptCompiler c;
    for (const auto& [name, text] : sources) c.AddSource(name, text);
    const bool ok = c.Build(files);
    errors = c.Errors();
    return ok;
}

