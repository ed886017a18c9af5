// The parser of the scenario source language: reads one source file and
// emits its code, labels, texts and scenes into a TScriptUnit; the compiler
// (script_compiler.cpp) lays the units out as files.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A scene entry point as written in the source.
struct TScriptScene {
    std::string name;  // Shift-JIS
    int section = 1;
    uint32_t offset = 0;
    uint16_t date = 0, time = 0, limitDate = 0, limitTime = 0;
    std::string where;
};

// One source file as parsed: its two code sections, labels and the jumps
// that wait for them, texts and scenes.
struct TScriptUnit {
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
    std::vector<TScriptScene> scenes;

    uint32_t Final(int section, uint32_t off) const {
        return section == 0 ? off : uint32_t(sec[0].size()) + off;
    }
};

// Parses one source file (UTF-8) into unit; unit.file names it in messages
// ("file:line: message", appended to errors). False when it had errors.
bool ParseScript(TScriptUnit& unit, std::string_view text, std::vector<std::string>& errors);
