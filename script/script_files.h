// Where the script engine reads "Scene.tbl" and "scr%04d.anx" from. The game
// hands it the script file manager (the pack "Script.pak" or the directory
// "Script_pak"); tools and tests use a plain directory or files held in
// memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/stream.h"

class TScriptFiles {
public:
    virtual ~TScriptFiles() = default;
    // A stream positioned at the start of the named file, or null when it is
    // missing or cannot be opened.
    virtual std::unique_ptr<TStream> Open(const std::string& name) = 0;
};

// Files of a host directory; names are matched per component without regard
// to case.
class TScriptDirFiles : public TScriptFiles {
public:
    explicit TScriptDirFiles(std::string dir) : dir_(std::move(dir)) {}
    std::unique_ptr<TStream> Open(const std::string& name) override;

private:
    std::string dir_;
};

class TFileMan;

// Files of the game's script file manager (pack or directory).
class TScriptFileManFiles : public TScriptFiles {
public:
    explicit TScriptFileManFiles(TFileMan& man) : man_(man) {}
    std::unique_ptr<TStream> Open(const std::string& name) override;

private:
    TFileMan& man_;
};

// Files held in memory, by name without regard to case.
class TScriptMemFiles : public TScriptFiles {
public:
    void Add(const std::string& name, std::vector<uint8_t> bytes);
    void Remove(const std::string& name);
    std::unique_ptr<TStream> Open(const std::string& name) override;

private:
    std::map<std::string, std::vector<uint8_t>> files_;
};
