// The game's file services: the memory manager and the four file managers
// (data, music, song, script) the main window makes at creation and frees
// last.
#pragma once

#include <array>
#include <memory>
#include <string>

class TFileMan;
class TMemMan;

class TGameFiles {
public:
    TGameFiles();
    ~TGameFiles();
    TGameFiles(const TGameFiles&) = delete;
    TGameFiles& operator=(const TGameFiles&) = delete;

    // Data: the pack baseName + ".pak", else the folder baseName + "_Pak";
    // music: the folder "BGM"; script: the pack "Script.pak", else (and
    // always when embedded) the folder "Script_pak". The song manager is
    // opened by the performance.
    void Open(const std::string& baseName, bool embedded);
    void Close();

    TFileMan* Data() const { return FFiles[0].get(); }
    TFileMan* Music() const { return FFiles[1].get(); }
    TFileMan* Song() const { return FFiles[2].get(); }
    TFileMan* Script() const { return FFiles[3].get(); }

private:
    std::unique_ptr<TMemMan> FMemMan;
    std::array<std::unique_ptr<TFileMan>, 4> FFiles;
};
