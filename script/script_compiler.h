// Compiler of the scenario source language (see docs/script-language.md)
// into the game's compiled form: one "scr%04d.anx" per source file and one
// "Scene.tbl" naming every scene of every source.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Compiled scripts are listed by the disassembler.
#include "script/script_disasm.h"

struct TScriptUnit;

class TScriptCompiler {
public:
    TScriptCompiler();
    ~TScriptCompiler();
    TScriptCompiler(const TScriptCompiler&) = delete;
    TScriptCompiler& operator=(const TScriptCompiler&) = delete;

    // Compiles one source file (UTF-8). fileName only names it in messages.
    // Returns false when it had errors; they are added to Errors().
    bool AddSource(const std::string& fileName, std::string_view text);
    // Lays out every compiled script and the scene table; false when any
    // source had errors or the scenes clash. Keys are the file names.
    bool Build(std::map<std::string, std::vector<uint8_t>>& files);
    // "file:line: message" lines.
    const std::vector<std::string>& Errors() const { return errors_; }

private:
    std::vector<std::unique_ptr<TScriptUnit>> scripts_;
    std::vector<std::string> errors_;
};

// Compiles sources held in memory; returns the files or fills errors.
bool CompileScripts(const std::vector<std::pair<std::string, std::string>>& sources,
                    std::map<std::string, std::vector<uint8_t>>& files, std::vector<std::string>& errors);

